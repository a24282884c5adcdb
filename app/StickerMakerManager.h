#pragma once

/// Stand-in for the sticker maker's cache handling until the creation subsystem exists.
/// Any queue.
class StickerMakerManager {
public:
    /// Deletes the temporary sticker-frame cache (tmp/StickerGIF).
    static void clearDiskCachePath();
};
