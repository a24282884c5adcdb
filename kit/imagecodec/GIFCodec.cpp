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

/// One pass over a GIF's records, composing each frame on the canvas the way the format's
/// disposal modes say and keeping it shrunk by one factor for all frames. A frame the budget
/// or the frame limit leaves out ends the pass.
class GifFrameReader {
public:
    GifFrameReader(GifFileType* file, bool firstOnly, int64_t maxPixels, int64_t framePixels)
        : m_file(file)
        , m_width(file->SWidth)
        , m_height(file->SHeight)
        , m_canvasPixels(size_t(m_width) * size_t(m_height))
        , m_firstOnly(firstOnly)
        , m_maxPixels(maxPixels)
        // Every frame is kept shrunk by the same factor, as it is composed.
        , m_factor(framePixels > 0 ? shrinkFactor(m_width, m_height, framePixels) : 1)
        , m_scale(m_factor > 1 ? double((m_width + m_factor - 1) / m_factor) / double(m_width) : 1)
        , m_keptPixels(
              int64_t((m_width + m_factor - 1) / m_factor) * ((m_height + m_factor - 1) / m_factor)) { }

    Result<std::vector<GifFrame>> readAll() {
        m_canvas = canvasCopy(nullptr);
        if (!m_canvas) return refuse("gif: out of memory");
        if (m_factor > 1) {
            m_shrunk = std::make_unique<ShrunkCanvas>(m_width, m_height, m_factor);
            if (!m_shrunk->ready()) return refuse("gif: out of memory");
        }
        for (;;) {
            GifRecordType record;
            if (DGifGetRecordType(m_file, &record) == GIF_ERROR) break; // a truncated tail ends the file
            if (record == TERMINATE_RECORD_TYPE) break;
            if (record == EXTENSION_RECORD_TYPE) {
                if (!readExtension()) break;
                continue;
            }
            if (record != IMAGE_DESC_RECORD_TYPE) continue;
            auto next = readImage();
            if (!next) return next.error();
            if (*next == Next::Stop) break;
        }
        if (m_frames.empty()) return refuse("gif: no image");
        return std::move(m_frames);
    }

private:
    enum class Next { Continue, Stop };

    /// Room for the canvas and copies of it, cleared where a GIF's transparent start needs it.
    LargeBuffer<uint32_t> canvasCopy(const uint32_t* from) const {
        LargeBuffer<uint32_t> copy = makeLargeBuffer<uint32_t>(m_canvasPixels);
        if (copy && from) std::copy(from, from + m_canvasPixels, copy.get());
        if (copy && !from) std::fill(copy.get(), copy.get() + m_canvasPixels, 0u);
        return copy;
    }

    /// Takes the graphics control block (delay, disposal, transparency) for the next frame and
    /// skips every other extension. False only when its first block cannot be read; a file that
    /// ends among its later blocks gives true, and the next record, which cannot be read either,
    /// ends the pass.
    bool readExtension() {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(m_file, &code, &block) == GIF_ERROR) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            DGifExtensionToGCB(block[0], block + 1, &m_control);
        while (block) {
            if (DGifGetExtensionNext(m_file, &block) == GIF_ERROR) return true;
        }
        return true;
    }

    Result<Next> readImage() {
        if (DGifGetImageDesc(m_file) == GIF_ERROR) return Next::Stop;
        const GifImageDesc& desc = m_file->Image;
        auto colors = frameColors(desc);
        if (!colors) return colors.error();
        if (!fitsTheBudget(desc)) return Next::Stop;
        auto complete = readRaster(desc);
        if (!complete) return complete.error();
        if (!*complete) {
            if (m_frames.empty()) return refuse("gif: truncated image data");
            return Next::Stop;
        }
        return compose(desc, **colors);
    }

    /// The frame's own colour table, else the file's.
    Result<const ColorMapObject*> frameColors(const GifImageDesc& desc) const {
        if (desc.Width <= 0 || desc.Height <= 0 || !CGImage::sizeIsAcceptable(desc.Width, desc.Height))
            return refuse("gif: bad frame size");
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : m_file->SColorMap;
        if (!colors) return refuse("gif: no colour table");
        return colors;
    }

    /// Whether the frame is one more the limits allow; logs the frames left out when not.
    bool fitsTheBudget(const GifImageDesc& desc) {
        // Frames may be larger than the canvas, so their own pixels count as well.
        m_decodedPixels += int64_t(desc.Width) * desc.Height;
        if (m_frames.size() < kMaxGifFrames && m_decodedPixels <= m_maxPixels) return true;
        logWarning(kDomain, "gif: too many frames; the rest are dropped");
        return false;
    }

    /// The frame's colour indexes, de-interlaced; false when its data ends early.
    Result<bool> readRaster(const GifImageDesc& desc) {
        if (const size_t needed = size_t(desc.Width) * size_t(desc.Height); needed > m_rasterRoom) {
            m_raster = makeLargeBuffer<GifByteType>(needed);
            m_rasterRoom = m_raster ? needed : 0;
            if (!m_raster) return refuse("gif: out of memory");
        }
        // Every row of a frame is written before it is read, so the raster is not cleared.
        const auto readLine = [&](int y) {
            return DGifGetLine(m_file, m_raster.get() + size_t(y) * desc.Width, desc.Width) != GIF_ERROR;
        };
        if (!desc.Interlace) {
            for (int y = 0; y < desc.Height; ++y)
                if (!readLine(y)) return false;
            return true;
        }
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                if (!readLine(y)) return false;
        return true;
    }

    /// The frame painted over the canvas becomes a frame of the animation; then the canvas is
    /// left as the frame's disposal says.
    Result<Next> compose(const GifImageDesc& desc, const ColorMapObject& colors) {
        LargeBuffer<uint32_t> previous;
        if (m_control.DisposalMode == DISPOSE_PREVIOUS && !m_firstOnly) {
            previous = areaCopy(desc);
            if (!previous) return refuse("gif: out of memory");
        }
        paint(desc, colors);
        shrinkArea(desc);
        if (int64_t(m_frames.size() + 1) * m_keptPixels > m_maxPixels) {
            if (m_frames.empty()) return refuseForCost("gif: canvas larger than allowed");
            logWarning(kDomain, "gif: too many frames; the rest are dropped");
            return Next::Stop;
        }
        auto kept = keepFrame();
        if (!kept) return kept.error();
        if (*kept == Next::Stop) return Next::Stop;
        dispose(desc, std::move(previous));
        m_control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        return Next::Continue;
    }

    /// The frame's opaque pixels onto the canvas, clipped to it.
    void paint(const GifImageDesc& desc, const ColorMapObject& colors) {
        for (int y = 0; y < desc.Height; ++y) {
            int cy = desc.Top + y;
            if (cy < 0 || cy >= m_height) continue;
            for (int x = 0; x < desc.Width; ++x) {
                int cx = desc.Left + x;
                if (cx < 0 || cx >= m_width) continue;
                int index = m_raster[size_t(y) * desc.Width + x];
                if (index == m_control.TransparentColor || index >= colors.ColorCount) continue;
                const GifColorType& c = colors.Colors[index];
                m_canvas[size_t(cy) * m_width + cx] = packARGB(255, c.Red, c.Green, c.Blue);
            }
        }
    }

    /// The canvas as a frame of the animation: shrunk, or itself when nothing follows, or a copy.
    Result<Next> keepFrame() {
        const double delay = m_control.DelayTime / 100.0;
        if (m_shrunk) {
            auto bitmap = m_shrunk->image();
            if (!bitmap) return refuse("gif: out of memory");
            m_frames.push_back({std::move(bitmap), delay, m_scale});
            return m_firstOnly ? Next::Stop : Next::Continue;
        }
        if (m_firstOnly) {
            // Nothing follows: the canvas becomes the bitmap rather than being copied into one.
            m_frames.push_back(
                {CGImage::createWithWrittenPixels(std::move(m_canvas), m_width, m_height), delay});
            return Next::Stop;
        }
        LargeBuffer<uint32_t> copy = canvasCopy(m_canvas.get());
        if (!copy) return refuse("gif: out of memory");
        m_frames.push_back({CGImage::createWithWrittenPixels(std::move(copy), m_width, m_height), delay});
        return Next::Continue;
    }

    /// What the frame leaves for the next one: its area cleared, as it was before, or itself.
    void dispose(const GifImageDesc& desc, LargeBuffer<uint32_t> previous) {
        const Area area = areaOf(desc);
        if (m_control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = area.top; y < area.bottom; ++y)
                std::fill(&m_canvas[size_t(y) * m_width + area.left],
                    &m_canvas[size_t(y) * m_width + area.right], 0u);
        } else if (m_control.DisposalMode == DISPOSE_PREVIOUS) {
            for (int y = area.top; y < area.bottom; ++y)
                std::copy(&previous[size_t(y - area.top) * area.width()],
                    &previous[size_t(y - area.top + 1) * area.width()],
                    &m_canvas[size_t(y) * m_width + area.left]);
        } else {
            return;
        }
        shrinkArea(desc);
    }

    // The part of the canvas a frame covers. Composing a frame costs its own pixels only: the
    // canvas is changed, copied and shrunk there alone.
    struct Area {
        int left, top, right, bottom;
        int width() const { return right - left; }
        size_t count() const {
            return right > left && bottom > top ? size_t(right - left) * size_t(bottom - top) : 0;
        }
    };
    Area areaOf(const GifImageDesc& desc) const {
        Area area {std::max(0, desc.Left), std::max(0, desc.Top), std::min(m_width, desc.Left + desc.Width),
            std::min(m_height, desc.Top + desc.Height)};
        if (area.count() == 0) area = {0, 0, 0, 0};
        return area;
    }

    /// The canvas under the frame, for a frame that puts it back.
    LargeBuffer<uint32_t> areaCopy(const GifImageDesc& desc) const {
        const Area area = areaOf(desc);
        LargeBuffer<uint32_t> copy = makeLargeBuffer<uint32_t>(std::max<size_t>(area.count(), 1));
        if (!copy) return copy;
        for (int y = area.top; y < area.bottom; ++y)
            std::copy(&m_canvas[size_t(y) * m_width + area.left], &m_canvas[size_t(y) * m_width + area.right],
                &copy[size_t(y - area.top) * area.width()]);
        return copy;
    }

    /// The shrunk canvas follows what changed under the frame.
    void shrinkArea(const GifImageDesc& desc) {
        if (!m_shrunk) return;
        const Area area = areaOf(desc);
        m_shrunk->update(m_canvas.get(), area.left, area.top, area.right, area.bottom);
    }

    GifFileType* m_file;
    const int m_width;
    const int m_height;
    const size_t m_canvasPixels;
    const bool m_firstOnly;
    const int64_t m_maxPixels;
    const int m_factor;
    const double m_scale;
    const int64_t m_keptPixels;
    LargeBuffer<uint32_t> m_canvas;
    std::unique_ptr<ShrunkCanvas> m_shrunk; // the canvas as frames keep it, when they keep it shrunk
    std::vector<GifFrame> m_frames;
    GraphicsControlBlock m_control {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    LargeBuffer<GifByteType> m_raster;
    size_t m_rasterRoom {0};
    int64_t m_decodedPixels {0};
};

} // namespace

Result<std::vector<GifFrame>> decodeGIF(
    std::span<const uint8_t> bytes, bool firstOnly, int64_t maxPixels, int64_t framePixels) {
    GifSource source {bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, gifRead, &error));
    if (!file) return refuse(std::string("gif: ") + GifErrorString(error));
    if (!CGImage::sizeIsAcceptable(file->SWidth, file->SHeight)) return refuse("gif: bad screen size");
    return GifFrameReader(file.get(), firstOnly, maxPixels, framePixels).readAll();
}

} // namespace ImageCodec::formats
