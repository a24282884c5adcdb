/*
 * Deletes the sandbox's tmp/StickerGIF folder and discards the removal's result, so a failure goes
 * unreported.
 */
#include "app/StickerMakerManager.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Sandbox.h"

void StickerMakerManager::clearDiskCachePath() {
    (void)FileUtil::removeItem(Sandbox::tmp() / "StickerGIF");
}
