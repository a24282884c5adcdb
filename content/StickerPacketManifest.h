#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <filesystem>
#include <string_view>

/// The packet manifest "StickerPacket.plist": one dictionary in a packet folder, an array of
/// them in the bundle. Manifests of downloaded packets come from a server, so every file name
/// they hold must be a plain name inside the packet folder; a manifest that names anything
/// else is refused as a whole. Any queue: pure functions over files.
class StickerPacketManifest {
public:
    static constexpr const char* kFileName = "StickerPacket.plist";

    /// A single path component: not empty, no "/" or "\", no "..", no NUL.
    static bool isPlainName(std::string_view name);

    /// Checks a packet dictionary: "ImageA", "ImageB", "ImageLock" (when present) and each
    /// sticker's "File" must be plain names; "Stickers", when present, an array of dictionaries.
    [[nodiscard]] static Result<void> validate(const Value& manifest);

    /// The manifest of a packet folder, checked; an error when missing, unreadable, not a
    /// dictionary or naming files outside the folder.
    [[nodiscard]] static Result<Value> readPacketFolder(const std::filesystem::path& folder);
    /// The check of a packet before it is installed: readPacketFolder, and every sticker's
    /// template present as a regular file that can be read.
    [[nodiscard]] static Result<Value> readUnpackedPacketFolder(const std::filesystem::path& folder);

    /// The bundle's built-in manifests, each with "Path" set to the bundle's resource folder;
    /// entries that fail the check are left out. Empty when the bundle has none.
    static Value::Array builtInManifests();
};
