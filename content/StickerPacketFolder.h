#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <string>

/// Where a downloaded packet lives: Documents/StickerPacket/<packet id>/. Packet ids come from
/// the shop document, so only plain names become folders. Any queue.
class StickerPacketFolder {
public:
    /// "Documents/StickerPacket": the packets' folder relative to the home folder.
    static constexpr const char* kRelativeRoot = "Documents/StickerPacket";

    /// Documents/StickerPacket as an absolute path.
    static std::filesystem::path root();
    /// The packet's folder, or an error for an id that is not a plain name.
    [[nodiscard]] static Result<std::filesystem::path> path(const std::string& packetId);
    /// "Documents/StickerPacket/<id>", the form the local packet store keeps.
    static std::string relativePath(const std::string& packetId);
};
