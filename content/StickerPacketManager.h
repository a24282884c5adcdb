#pragma once

/// Start-up care of the packet folders: the one-time move of the legacy packet folder
/// Documents/StickerPacket/th01 into the registered packet "1", and the sweep of what an
/// install cut short left. Main queue, after the Core Data store is open.
class StickerPacketManager {
public:
    static void migrateLegacyPacketFolder();
    /// Removes staging folders and puts back a packet folder set aside by an interrupted swap.
    static void cleanUpInterruptedInstalls();

    StickerPacketManager() = delete;
};
