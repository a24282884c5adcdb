// gifwrite [-d delay] -o out.gif frame.png...
// Writes the frames (all of the first frame's size) as an animated sticker GIF: a 256-colour
// table per frame, transparent index 127, looping forever; delay in hundredths of a second,
// a whole number from 0 to 65535.

#include "engine/PXGIF.h"
#include "kit/foundation/FileUtil.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/uikit/UIImage.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr long long kMaxDelay = 65535; // a GIF's delay field holds 16 bits

int usage() {
    std::fprintf(stderr, "usage: gifwrite [-d delay] -o out.gif frame.png...\n");
    return 2;
}

// The whole text as a delay, or nothing: no sign, no trailing characters, nothing past the
// field's range.
std::optional<int> parseDelay(const std::string& text) {
    long long value = -1;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end || value < 0 || value > kMaxDelay)
        return std::nullopt;
    return static_cast<int>(value);
}

// The frame, or the reason it cannot be one: only a regular file under the picture cap is
// read, then the decoder says what is wrong with it.
std::shared_ptr<UIImage> readFrame(const std::string& path) {
    auto bytes = FileUtil::readRegularFile(path, UIImage::kMaxFileBytes);
    if (!bytes) {
        std::fprintf(stderr, "gifwrite: %s\n", bytes.error().message.c_str());
        return nullptr;
    }
    auto image = UIImage::imageWithData(*bytes);
    if (image && image->cgImage()) return image;
    auto decoded = ImageCodec::decode(*bytes);
    std::fprintf(stderr, "gifwrite: %s: %s\n", path.c_str(),
        decoded ? "not a picture" : decoded.error().message.c_str());
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    int delay = 8;
    std::string output;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-d" && i + 1 < argc) {
            const std::string text = argv[++i];
            auto parsed = parseDelay(text);
            if (!parsed) {
                std::fprintf(stderr, "gifwrite: delay \"%s\" is not a whole number from 0 to %lld\n",
                    text.c_str(), kMaxDelay);
                return 2;
            }
            delay = *parsed;
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            inputs.push_back(arg);
        }
    }
    if (output.empty() || inputs.empty()) return usage();

    std::vector<std::shared_ptr<UIImage>> frames;
    for (const std::string& path : inputs) {
        auto image = readFrame(path);
        if (!image) return 1;
        const auto& first = frames.empty() ? image : frames.front();
        if (image->cgImage()->width() != first->cgImage()->width()
            || image->cgImage()->height() != first->cgImage()->height()) {
            std::fprintf(stderr, "gifwrite: %s is %d x %d but the first frame %s is %d x %d\n", path.c_str(),
                image->cgImage()->width(), image->cgImage()->height(), inputs.front().c_str(),
                first->cgImage()->width(), first->cgImage()->height());
            return 1;
        }
        frames.push_back(std::move(image));
    }
    CGSize size = CGSizeMake(frames[0]->cgImage()->width(), frames[0]->cgImage()->height());
    PXGIF writer;
    if (!writer.GifSaveUIImage(frames, output, delay, size)) {
        std::fprintf(stderr, "gifwrite: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
