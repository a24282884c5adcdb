/*
 * decodeGif opens a GIF with giflib and reads the whole file at once with DGifSlurp. It copies the
 * screen size into plain structs, and for every frame its palette indexes, its own colour table
 * and its graphics-control fields. readBytes returns the raw bytes of a file.
 */
#pragma once

// Test-side GIF decoding through giflib, so the writer is checked by an independent reader.

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

struct DecodedGifFrame {
    std::vector<uint8_t> indexes;
    std::vector<std::array<uint8_t, 3>> colors;
    // -1 marks a field that no graphics control block supplied.
    int delay {-1};
    int transparentIndex {-1};
    int disposal {-1};
};

struct DecodedGif {
    // Stays false when the file cannot be opened or DGifSlurp fails; width, height and frames are
    // then left empty.
    bool ok {false};
    int width {0};
    int height {0};
    std::vector<DecodedGifFrame> frames;
};

inline DecodedGif decodeGif(const std::filesystem::path& path) {
    DecodedGif result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return result;
    if (DGifSlurp(gif) == GIF_OK) {
        result.ok = true;
        result.width = gif->SWidth;
        result.height = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            DecodedGifFrame frame;
            // Uses the frame's own width and height, which can be smaller than the screen size.
            size_t count = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
            frame.indexes.assign(image.RasterBits, image.RasterBits + count);
            // Only a frame-local colour map is copied, so a frame drawn with the global map has
            // empty colors.
            if (const ColorMapObject* map = image.ImageDesc.ColorMap)
                for (int c = 0; c < map->ColorCount; ++c)
                    frame.colors.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
            GraphicsControlBlock control;
            if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
                frame.delay = control.DelayTime;
                frame.transparentIndex = control.TransparentColor;
                frame.disposal = control.DisposalMode;
            }
            result.frames.push_back(std::move(frame));
        }
    }
    // Also reached after a failed slurp, so the handle is closed on that path too.
    DGifCloseFile(gif, &error);
    return result;
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
