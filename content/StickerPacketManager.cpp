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

namespace {

// A file the folder already holds is its own and stays; so a second try copies only what the
// first did not.
Result<void> copyUnlessPresent(const std::optional<std::string>& from, const fs::path& to) {
    if (!from || FileUtil::fileExists(to)) return {};
    return FileUtil::copyItem(*from, to);
}

// The bundle's icons and manifest go into the legacy folder before it moves, so that the move
// is the one step that makes packet "1".
Result<void> completeLegacyFolder(const fs::path& legacy) {
    auto bundle = NSBundle::mainBundle();
    for (const char* icon : {"th01_a.png", "th01_a@2x.png", "th01_b.png", "th01_b@2x.png"})
        if (auto copied = copyUnlessPresent(bundle->pathForResource(icon, ""), legacy / icon); !copied)
            return copied;
    return copyUnlessPresent(
        bundle->pathForResource("th01_StickerPacket", "plist"), legacy / StickerPacketManifest::kFileName);
}

} // namespace

void StickerPacketManager::migrateLegacyPacketFolder() {
    fs::path legacy = StickerPacketFolder::root() / "th01";
    fs::path target = StickerPacketFolder::root() / "1";
    if (!FileUtil::isDirectory(legacy)) return;
    // A packet "1" already in place wins; the legacy folder stays for a person to look at.
    if (FileUtil::fileExists(target)) {
        logWarning("packets", "packet 1 exists; the legacy packet folder was left as it is");
        return;
    }
    // Until the move has happened the legacy folder stays, and the next launch tries again.
    auto moved = completeLegacyFolder(legacy);
    if (moved) moved = FileUtil::moveItem(legacy, target);
    if (!moved) {
        logWarning("packets",
            "the legacy packet folder was not moved (tried again at the next launch): "
                + moved.error().message);
        return;
    }
    std::string imageUrl;
    if (auto icon = NSBundle::mainBundle()->pathForResource("th01", "png"))
        imageUrl = NSURL::fileURLWithPath(*icon).absoluteString();
    LocalStickerPacketManager().saveStickerPacketWithId(
        "1", "西游记", imageUrl, StickerPacketFolder::relativePath("1"));
}

void StickerPacketManager::cleanUpInterruptedInstalls() {
    StagedFolder::cleanUpLeftovers(StickerPacketFolder::root());
}
