/*
 * Maps packet ids to their folders under Documents. Only path checks the id, refusing names such
 * as "../x" or "a/b", while root and relativePath build their paths from whatever they are given.
 */
#include "content/StickerPacketFolder.h"

#include "content/StickerPacketManifest.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

std::filesystem::path StickerPacketFolder::root() {
    return Sandbox::documents() / "StickerPacket";
}

Result<std::filesystem::path> StickerPacketFolder::path(const std::string& packetId) {
    if (!StickerPacketManifest::isPlainName(packetId)) {
        logWarning("packet", "refused packet id \"" + packetId + "\"");
        return makeError("packet", "packet id is not a plain name");
    }
    return root() / packetId;
}

std::string StickerPacketFolder::relativePath(const std::string& packetId) {
    return std::string(kRelativeRoot) + "/" + packetId;
}
