// zepa_preview: renders every sticker of packets for a face photo through the engine.
//   zepa_preview --photo face.png --bundle build/bundle [--mask 1] [--packet source]... --out dir
//   zepa_preview --photo face.png --landmarks sheet.png
// The second form draws the face box and the 77 numbered landmarks over the photo (both forms
// may be given at once).
// A source is a bundle's or a packet folder's StickerPacket.plist, a packet folder, or a folder
// of efc templates; without one, the bundle's built-in packets.

#include "tools/preview/LandmarkSheet.h"
#include "tools/preview/StickerPreview.h"

#include "kit/foundation/FileUtil.h"
#include "kit/imagecodec/ImageCodec.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(stderr,
        "usage: zepa_preview --photo face.png --bundle dir [--mask 1-9] [--packet source]... --out dir\n"
        "       zepa_preview --photo face.png --landmarks sheet.png\n");
    return 2;
}

// The photo, or why it cannot be used: only a regular file under the picture cap is read (a
// device or a FIFO in its place would be read without end or block), then decoded once, as
// UIImage decodes it, with the decoder's reason for a refusal.
Result<std::shared_ptr<UIImage>> readPhoto(const fs::path& path) {
    auto bytes = FileUtil::readRegularFile(path, UIImage::kMaxFileBytes);
    if (!bytes) return bytes.error();
    auto decoded = ImageCodec::decode(*bytes);
    if (!decoded) return makeError("preview", path.string() + ": " + decoded.error().message);
    return UIImage::imageWithCGImage(decoded->bitmap, 1, decoded->orientation);
}

int writeLandmarkSheet(const UIImage& image, const fs::path& path) {
    auto sheet = LandmarkSheet::make(image);
    if (!sheet) {
        std::fprintf(stderr, "%s\n", sheet.error().message.c_str());
        return 1;
    }
    const std::vector<uint8_t> png = UIImagePNGRepresentation(*sheet->image);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    if (png.empty() || !file) {
        std::fprintf(stderr, "%s: cannot be written\n", path.string().c_str());
        return 1;
    }
    std::printf("landmarks: %s\n", path.string().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    fs::path photoPath, bundle, out, landmarks;
    std::vector<fs::path> sources;
    int mask = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--photo")
            photoPath = argv[i + 1];
        else if (arg == "--bundle")
            bundle = argv[i + 1];
        else if (arg == "--out")
            out = argv[i + 1];
        else if (arg == "--packet")
            sources.emplace_back(argv[i + 1]);
        else if (arg == "--landmarks")
            landmarks = argv[i + 1];
        else if (arg == "--mask")
            mask = std::atoi(argv[i + 1]);
        else
            return usage();
    }
    const bool stickersAsked = !bundle.empty() || !out.empty();
    if (argc % 2 == 0 || photoPath.empty() || mask < 1 || mask > 9) return usage();
    if (stickersAsked ? bundle.empty() || out.empty() : landmarks.empty()) return usage();
    if (sources.empty()) sources.push_back(bundle / "StickerPacket.plist");

    auto read = readPhoto(photoPath);
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().message.c_str());
        return 1;
    }
    const std::shared_ptr<UIImage> image = *read;
    if (!landmarks.empty()) {
        if (int status = writeLandmarkSheet(*image, landmarks); status != 0 || !stickersAsked) return status;
    }
    auto photo = PreviewPhoto::make(*image);
    if (!photo) {
        std::fprintf(stderr, "%s: %s\n", photoPath.string().c_str(), photo.error().message.c_str());
        return 1;
    }
    std::vector<PreviewSticker> stickers;
    for (const auto& source : sources) {
        auto found = StickerPreview::stickersIn(source);
        if (!found) {
            std::fprintf(stderr, "%s\n", found.error().message.c_str());
            return 1;
        }
        stickers.insert(stickers.end(), found->begin(), found->end());
    }
    StickerPreview preview(std::move(*photo), bundle / ("img_headMask_0" + std::to_string(mask) + ".png"));
    auto outcomes = preview.render(stickers, out);
    if (!outcomes) {
        std::fprintf(stderr, "%s\n", outcomes.error().message.c_str());
        return 1;
    }
    int failures = 0;
    for (const auto& outcome : *outcomes) {
        bool ok = outcome.frames > 0 && !outcome.gif.empty() && outcome.gifFrames == outcome.frames;
        failures += !ok;
        const std::string packet = outcome.sticker.packet;
        const std::string name = outcome.sticker.templatePath.filename().string();
        if (!outcome.templateRead) {
            std::printf("%-4s %-10s %-28s template refused or unreadable (see the log above)\n", "FAIL",
                packet.c_str(), name.c_str());
            continue;
        }
        std::printf("%-4s %-10s %-28s %2d frames, delay %2d, %s\n", ok ? "ok" : "FAIL", packet.c_str(),
            name.c_str(), outcome.frames, outcome.delay,
            outcome.gif.empty() ? "no gif" : outcome.gif.filename().string().c_str());
    }
    std::printf("contact sheet: %s\n", (out / "contact_sheet.png").string().c_str());
    return failures ? 1 : 0;
}
