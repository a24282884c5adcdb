#pragma once

/// The one-time move of the legacy packet folder Documents/StickerPacket/th01 into the
/// registered packet "1" at start-up. Main queue, after the Core Data store is open.
class StickerPacketManager {
public:
    static void migrateLegacyPacketFolder();

    StickerPacketManager() = delete;
};
