#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

/// Where the stand-in SDKs put what the app sends to other apps: the sandbox's "Outbox"
/// folder, one JSON file per message ("<n>-<app>.json") and, beside it, the message's image or
/// GIF ("<n>-<app>.<ext>") named in the JSON under "attachment". Any queue: a lock orders the
/// numbering.
class SDKOutbox {
public:
    static std::filesystem::path folder();
    /// Writes the message (a dictionary) and its attachment; returns the JSON file's path.
    [[nodiscard]] static Result<std::filesystem::path> write(std::string_view app, Value message,
        std::span<const uint8_t> attachment = {}, std::string_view attachmentExtension = {});
};
