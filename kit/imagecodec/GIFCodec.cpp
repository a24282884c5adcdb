#include "kit/imagecodec/ImageFormats.h"

#include "kit/coregraphics/LargeBuffer.h"
#include "kit/imagecodec/Shrinker.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <memory>

namespace ImageCodec::formats {

namespace {

struct GifSource {
    std::span<const uint8_t> bytes;
    size_t offset {0};
};

extern "C" int gifRead(GifFileType* file, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(file->UserData);
    size_t available = source->bytes.size() - source->offset;
    size_t count = std::min(available, size_t(std::max(length, 0)));
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return int(count);
}

struct GifCloser {
    void operator()(GifFileType* file) const {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};

} // namespace

Result<std::vector<GifFrame>> decodeGIF(
    std::span<const uint8_t> bytes, bool firstOnly, int64_t maxPixels, int64_t framePixels) {
    GifSource source {bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, gifRead, &error));
    if (!file) return refuse(std::string("gif: ") + GifErrorString(error));
    int width = file->SWidth, height = file->SHeight;
    if (!CGImage::sizeIsAcceptable(width, height)) return refuse("gif: bad screen size");

    const size_t canvasPixels = size_t(width) * size_t(height);
    // Room for the canvas and copies of it, cleared where a GIF's transparent start needs it.
    auto canvasCopy = [canvasPixels](const uint32_t* from) {
        LargeBuffer<uint32_t> copy = makeLargeBuffer<uint32_t>(canvasPixels);
        if (copy && from) std::copy(from, from + canvasPixels, copy.get());
        if (copy && !from) std::fill(copy.get(), copy.get() + canvasPixels, 0u);
        return copy;
    };
    LargeBuffer<uint32_t> canvas = canvasCopy(nullptr);
    if (!canvas) return refuse("gif: out of memory");
    // Every frame is kept shrunk by the same factor, as it is composed.
    const int factor = framePixels > 0 ? shrinkFactor(width, height, framePixels) : 1;
    const double scale = factor > 1 ? double((width + factor - 1) / factor) / double(width) : 1;
    const int64_t keptPixels = int64_t((width + factor - 1) / factor) * ((height + factor - 1) / factor);
    std::vector<GifFrame> frames;
    GraphicsControlBlock control {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    // Every row of a frame is written before it is read, so the raster is not cleared.
    LargeBuffer<GifByteType> raster;
    size_t rasterRoom = 0;
    int64_t decodedPixels = 0;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(file.get(), &record) == GIF_ERROR) break; // a truncated tail ends the file
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(file.get(), &code, &block) == GIF_ERROR) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &control);
            while (block) {
                if (DGifGetExtensionNext(file.get(), &block) == GIF_ERROR) {
                    block = nullptr;
                    break;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(file.get()) == GIF_ERROR) break;
        const GifImageDesc& desc = file->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || !CGImage::sizeIsAcceptable(desc.Width, desc.Height))
            return refuse("gif: bad frame size");
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : file->SColorMap;
        if (!colors) return refuse("gif: no colour table");
        // Frames may be larger than the canvas, so their own pixels count as well.
        decodedPixels += int64_t(desc.Width) * desc.Height;
        if (frames.size() >= kMaxGifFrames || decodedPixels > maxPixels) {
            logWarning(kDomain, "gif: too many frames; the rest are dropped");
            break;
        }
        if (const size_t needed = size_t(desc.Width) * size_t(desc.Height); needed > rasterRoom) {
            raster = makeLargeBuffer<GifByteType>(needed);
            rasterRoom = raster ? needed : 0;
            if (!raster) return refuse("gif: out of memory");
        }
        bool complete = true;
        if (desc.Interlace) {
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && complete; ++pass)
                for (int y = kStart[pass]; y < desc.Height && complete; y += kStep[pass])
                    complete = DGifGetLine(file.get(), raster.get() + size_t(y) * desc.Width, desc.Width)
                        != GIF_ERROR;
        } else {
            for (int y = 0; y < desc.Height && complete; ++y)
                complete
                    = DGifGetLine(file.get(), raster.get() + size_t(y) * desc.Width, desc.Width) != GIF_ERROR;
        }
        if (!complete && frames.empty()) return refuse("gif: truncated image data");
        if (!complete) break;

        LargeBuffer<uint32_t> previous;
        if (control.DisposalMode == DISPOSE_PREVIOUS && !firstOnly) {
            previous = canvasCopy(canvas.get());
            if (!previous) return refuse("gif: out of memory");
        }
        for (int y = 0; y < desc.Height; ++y) {
            int cy = desc.Top + y;
            if (cy < 0 || cy >= height) continue;
            for (int x = 0; x < desc.Width; ++x) {
                int cx = desc.Left + x;
                if (cx < 0 || cx >= width) continue;
                int index = raster[size_t(y) * desc.Width + x];
                if (index == control.TransparentColor || index >= colors->ColorCount) continue;
                const GifColorType& c = colors->Colors[index];
                canvas[size_t(cy) * width + cx] = packARGB(255, c.Red, c.Green, c.Blue);
            }
        }
        if (int64_t(frames.size() + 1) * keptPixels > maxPixels) {
            if (frames.empty()) return refuseForCost("gif: canvas larger than allowed");
            logWarning(kDomain, "gif: too many frames; the rest are dropped");
            break;
        }
        const double delay = control.DelayTime / 100.0;
        if (factor > 1) {
            frames.push_back({shrunk(canvas.get(), width, height, factor), delay, scale});
            if (firstOnly) break;
        } else if (firstOnly) {
            // Nothing follows: the canvas becomes the bitmap rather than being copied into one.
            frames.push_back({CGImage::createWithWrittenPixels(std::move(canvas), width, height), delay});
            break;
        } else {
            LargeBuffer<uint32_t> copy = canvasCopy(canvas.get());
            if (!copy) return refuse("gif: out of memory");
            frames.push_back({CGImage::createWithWrittenPixels(std::move(copy), width, height), delay});
        }
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(height, desc.Top + desc.Height); ++y)
                for (int x = std::max(0, desc.Left); x < std::min(width, desc.Left + desc.Width); ++x)
                    canvas[size_t(y) * width + x] = 0;
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(previous);
        }
        control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (frames.empty()) return refuse("gif: no image");
    return frames;
}

} // namespace ImageCodec::formats
