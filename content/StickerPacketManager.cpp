#include "content/StickerPacketManager.h"

#include "content/LocalStickerPacketManager.h"
#include "content/StagedFolder.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManifest.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSURL.h"

namespace fs = std::filesystem;

void StickerPacketManager::migrateLegacyPacketFolder() {
    fs::path legacy = StickerPacketFolder::root() / "th01";
    fs::path target = StickerPacketFolder::root() / "1";
    if (!FileUtil::isDirectory(legacy)) return;
    // A packet "1" already in place wins; the legacy folder stays for a person to look at.
    if (FileUtil::fileExists(target)) {
        logWarning("packets", "packet 1 exists; the legacy packet folder was left as it is");
        return;
    }
    (void)FileUtil::moveItem(legacy, target);

    auto bundle = NSBundle::mainBundle();
    for (const char* icon : {"th01_a.png", "th01_a@2x.png", "th01_b.png", "th01_b@2x.png"})
        if (auto path = bundle->pathForResource(icon, "")) (void)FileUtil::copyItem(*path, target / icon);
    if (auto path = bundle->pathForResource("th01_StickerPacket", "plist")) {
        (void)FileUtil::copyItem(*path, target / "th01_StickerPacket.plist");
        (void)FileUtil::moveItem(
            target / "th01_StickerPacket.plist", target / StickerPacketManifest::kFileName);
    }
    std::string imageUrl;
    if (auto icon = bundle->pathForResource("th01", "png"))
        imageUrl = NSURL::fileURLWithPath(*icon).absoluteString();
    LocalStickerPacketManager().saveStickerPacketWithId(
        "1", "西游记", imageUrl, StickerPacketFolder::relativePath("1"));
}

void StickerPacketManager::cleanUpInterruptedInstalls() {
    StagedFolder::cleanUpLeftovers(StickerPacketFolder::root());
}
