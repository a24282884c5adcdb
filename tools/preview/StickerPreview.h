#pragma once

#include "kit/foundation/Result.h"
#include "tools/preview/PreviewPhoto.h"

#include <filesystem>
#include <string>
#include <vector>

/// One sticker to preview: its packet's name and its template.
struct PreviewSticker {
    std::string packet;
    std::filesystem::path templatePath;
};

/// What the preview made of one sticker.
struct PreviewOutcome {
    PreviewSticker sticker;
    bool templateRead {false}; // false: the template could not be opened or was refused
    int frames {0};
    int delay {0};
    std::filesystem::path gif; // empty when no GIF was written
    int gifFrames {0}; // frames read back from the written GIF
};

/// Renders stickers for one face photo through the engine (interpreter and GIF writer), writes
/// each as a GIF and all of them into one contact sheet whose first row shows the photo and its
/// face images. Any queue; one preview at a time.
class StickerPreview {
public:
    StickerPreview(PreviewPhoto photo, std::filesystem::path headMaskPath);

    /// The stickers of a packet source: a bundle's StickerPacket.plist (array) or a packet folder
    /// (its StickerPacket.plist dictionary), or a folder of efc templates (an activity pack's
    /// material).
    [[nodiscard]] static Result<std::vector<PreviewSticker>> stickersIn(const std::filesystem::path& source);

    /// Writes <outDir>/<n>_<template name>.gif for each sticker and <outDir>/contact_sheet.png.
    [[nodiscard]] Result<std::vector<PreviewOutcome>> render(
        const std::vector<PreviewSticker>& stickers, const std::filesystem::path& outDir) const;

private:
    PreviewPhoto m_photo;
    std::filesystem::path m_headMaskPath;
};
