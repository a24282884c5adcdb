/*
 * Writes animated GIFs and makes opaque copies of them. GifSaveUIImage checks that every image has
 * the screen's size, then gives saveFrames a source that copies each image's pixels into the
 * pipeline's reusable frame slot. saveFrames builds the header, with a grey global table and the
 * looping extension, in a byte buffer. GifFramePipeline quantises and encodes frames on worker
 * threads, and saveFrames flushes each finished frame to a temporary file in frame order before
 * renaming that file over the target. GIFWithBackground and its data variant run
 * CPXGIFTransparentConversion between working files and read the output back.
 */
#include "engine/PXGIF.h"

#include "engine/CPXGIFTransparentConversion.h"
#include "engine/GifFramePipeline.h"
#include "engine/GifFrameQuantizer.h"
#include "engine/TemporaryFile.h"
#include "engine/UIImage+ImageData.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sched.h>
#include <thread>

namespace {

// The largest side that a GIF's 16-bit size fields hold.
constexpr int kMaxSide = 65535;
constexpr size_t kMaxEncodingThreads = 8;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Little-endian, as GIF stores every size; e.g. 300 gives the bytes 2C 01.
void put16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void writeHeader(std::vector<uint8_t>& out, int width, int height) {
    const char signature[] = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    put16(out, width);
    put16(out, height);
    out.push_back(0xE7); // global table, 7 bits per primary, 256 entries
    // The background index is the transparent index and the aspect byte is 0; then come 256 greys,
    // entry i being (i, i, i).
    out.push_back(engine::GifFrameQuantizer::kTransparentIndex);
    out.push_back(0);
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), 3, static_cast<uint8_t>(i));
    const uint8_t looping[]
        = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    out.insert(out.end(), std::begin(looping), std::end(looping));
}

// The CPUs this process may run on (a CPU set narrower than the machine counts), at least 1.
size_t usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the CPUs in this process's affinity set; if that call fails, the hardware thread
    // count is used, which may be 0 and is therefore raised to 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The buffer is emptied even when the write falls short, so it never carries stale bytes into the
// next frame.
bool flush(std::FILE* file, std::vector<uint8_t>& bytes) {
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bytes.clear();
    return written;
}

} // namespace

bool PXGIF::GifSaveUIImage(
    const std::vector<std::shared_ptr<UIImage>>& frames, const std::string& path, int delay, CGSize size) {
    if (frames.empty()) return false;
    // Every frame must have the screen's pixel size; checked before anything is written.
    const double width = std::trunc(size.width), height = std::trunc(size.height);
    // Example: a size of 240.7 x 240.2 requires every frame to be exactly 240 x 240 pixels.
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& frame = frames[i];
        if (!frame || !frame->cgImage() || frame->cgImage()->width() != width
            || frame->cgImage()->height() != height) {
            logError("gif", "frame " + std::to_string(i) + " differs in size from the screen");
            return false;
        }
    }
    return saveFrames(
        frames.size(),
        [&frames](size_t i, PXGIFFrame& frame) {
            // Into the slot's own buffer, which the frames before it left allocated.
            UIImageImageData::PNGImageDataInto(*frames[i], frame.argb);
            frame.width = frames[i]->cgImage()->width();
            frame.height = frames[i]->cgImage()->height();
            return true;
        },
        path, delay, width, height);
}

bool PXGIF::saveFrames(size_t frameCount, const FrameSource& frameAt, const std::string& path, int delay,
    double width, double height) {
    if (frameCount == 0) return false;
    // Written so that NaN fails as well; 65535.5 passes and is cast to 65535.
    if (!(width >= 1 && width < kMaxSide + 1 && height >= 1 && height < kMaxSide + 1)) {
        logError("gif", "logical screen size out of range");
        return false;
    }
    const int screenWidth = static_cast<int>(width);
    const int screenHeight = static_cast<int>(height);
    // Written aside and renamed into place: a kill midway leaves no cut GIF under the name,
    // only a temporary file that the next launch sweeps away.
    const auto temporary = FileUtil::temporaryPathBeside(path);
    // The "x" flag makes fopen fail when the temporary path already exists, so no existing file is
    // opened and overwritten.
    File file(std::fopen(temporary.c_str(), "wbx"));
    if (!file) {
        logError("gif", "cannot create " + path);
        return false;
    }
    // Every failure after the file is created closes and deletes the temporary file, leaving the
    // target name untouched.
    auto refuse = [&](const std::string& why) {
        logError("gif", why);
        file.reset();
        std::remove(temporary.c_str());
        return false;
    };

    // The GIF delay field holds 16 bits.
    delay = std::clamp(delay, 0, 0xFFFF);
    std::vector<uint8_t> bytes;
    bytes.reserve(64 * 1024);
    writeHeader(bytes, screenWidth, screenHeight);

    // Frames are fetched here in order, quantised and encoded on the pipeline's workers, and
    // written here in order; the pipeline holds a bounded number at once.
    const size_t workers = std::min<size_t>({frameCount, usableCpus(), kMaxEncodingThreads});
    // There is at least one worker, because frameCount is at least 1 here and usableCpus never
    // answers 0.
    engine::GifFramePipeline pipeline(workers, delay);
    const size_t pixelBytes = static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight) * 4;
    size_t written = 0;
    auto writeNext = [&] {
        pipeline.take(written++, bytes);
        return flush(file.get(), bytes);
    };
    for (size_t i = 0; i < frameCount; ++i) {
        // Once as many frames are in flight as the pipeline holds, the oldest is written before
        // frame i is fetched, which frees its slot; e.g. with capacity 4, frame 4 waits until
        // frame 0 is written.
        if (i >= pipeline.capacity() && !writeNext()) return refuse("cannot write " + path);
        PXGIFFrame& frame = pipeline.frameBuffer(i);
        if (!frameAt(i, frame)) return refuse("frame " + std::to_string(i) + " has no pixels");
        // The byte count is checked as well as the sides, because the reused buffer may still hold
        // an earlier frame of another length.
        if (frame.width != screenWidth || frame.height != screenHeight || frame.argb.size() != pixelBytes)
            return refuse("frame " + std::to_string(i) + " differs in size from the screen");
        pipeline.submit(i);
    }
    while (written < frameCount)
        if (!writeNext()) return refuse("cannot write " + path);
    // After the remaining frames are drained in order, the trailer byte ends the stream.
    bytes.push_back(0x3B);
    if (!flush(file.get(), bytes)) return refuse("cannot write " + path);
    // fclose can report a failed write of buffered data, so its result counts too; release hands
    // the pointer over so the closer does not close it a second time.
    if (std::fclose(file.release()) != 0) {
        std::remove(temporary.c_str());
        logError("gif", "cannot write " + path);
        return false;
    }
    // Only now does the finished file take the target's name.
    if (auto placed = FileUtil::replaceWithTemporary(temporary, path); !placed) {
        logError("gif", placed.error().message);
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> PXGIF::GIFWithBackground2(
    std::span<const uint8_t> gif, const std::filesystem::path& tmpDir) {
    // The working copy lives until this call returns, so it outlasts the conversion that reads it
    // by path.
    engine::TemporaryFile source(tmpDir, "temp_src_gif");
    if (!source.isOpen() || !source.write(gif)) {
        logError("gif", "cannot write a working copy in " + tmpDir.string());
        return std::nullopt;
    }
    return GIFWithBackground(source.path().string(), tmpDir);
}

std::optional<std::vector<uint8_t>> PXGIF::GIFWithBackground(
    const std::string& path, const std::filesystem::path& tmpDir) {
    engine::TemporaryFile output(tmpDir, "temp_background_gif");
    if (!output.isOpen()) {
        logError("gif", "cannot make a working file in " + tmpDir.string());
        return std::nullopt;
    }
    // Closed so that the conversion can open the file by path; readAll answers whatever the
    // conversion wrote there.
    output.close();
    CPXGIFTransparentConversion conversion;
    conversion.convert(path.c_str(), output.path().c_str());
    return output.readAll();
}
