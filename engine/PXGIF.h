#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIImage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// One frame handed to the GIF writer: straight-alpha ARGB bytes, width x height pixels.
struct PXGIFFrame {
    std::vector<uint8_t> argb;
    int width {0};
    int height {0};
};

/// Writes a sticker as an animated GIF (every frame with its own 256-colour table, transparent
/// index 127, disposal to background, looping forever) and makes opaque copies of such files.
/// Holds no state: a write keeps everything on its own stack, so two writes to different files
/// may run at once on any queues.
class PXGIF {
public:
    /// Fills frame with frame i (its buffer is reused from frame to frame and still holds an
    /// earlier frame's pixels); false when there is no such frame.
    using FrameSource = std::function<bool(size_t index, PXGIFFrame& frame)>;

    /// Writes the frames, each of the given size in pixels (truncated), with the delay in
    /// hundredths of a second; NO for no frames, a missing frame or one of another size (nothing is
    /// written then) or a file that cannot be created.
    bool GifSaveUIImage(
        const std::vector<std::shared_ptr<UIImage>>& frames, const std::string& path, int delay, CGSize size);

    /// Writes frameCount frames of width x height (the given size truncated) to path, whole: the
    /// file appears under its name only once every byte is written. NO for no frames, a size
    /// outside 1..65535, a frame of another size (nothing is left) or a file that cannot be
    /// created.
    bool saveFrames(size_t frameCount, const FrameSource& frameAt, const std::string& path, int delay,
        double width, double height);

    /// The opaque copy of GIF data, made through working files of the given folder (callers pass
    /// the app's tmp folder) that no other call shares; nullopt when they cannot be made.
    static std::optional<std::vector<uint8_t>> GIFWithBackground2(
        std::span<const uint8_t> gif, const std::filesystem::path& tmpDir);
    /// The opaque copy of the GIF file at path: everything copied, or on a broken file what was
    /// copied before the stop.
    static std::optional<std::vector<uint8_t>> GIFWithBackground(
        const std::string& path, const std::filesystem::path& tmpDir);
};
