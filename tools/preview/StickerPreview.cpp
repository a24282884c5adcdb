/*
 * Gathers the stickers named by a packet manifest or found in a folder of efc templates, then
 * renders each one through the engine for a single prepared photo. stickersIn only lists (packet
 * name, template path) pairs. render feeds each template the photo's face images and the head
 * mask, and adds its frames as one row of a contact sheet whose first row is the photo and its
 * face images. It writes a GIF only when every frame came back, and writes the sheet last, after
 * all stickers.
 */
#include "tools/preview/StickerPreview.h"

#include "engine/PXExpressInterface.h"
#include "engine/PXGIF.h"
#include "engine/UIImage+ImageData.h"
#include "kit/foundation/PropertyList.h"
#include "tools/preview/ContactSheet.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void addManifest(const Value& manifest, const fs::path& folder, std::vector<PreviewSticker>& out) {
    // A manifest without a Name still yields its stickers, under "?". Entries with no text File
    // are skipped, and File paths are taken relative to the manifest's folder.
    std::string name = manifest["Name"].toText().value_or("?");
    const Value& stickers = manifest["Stickers"];
    if (!stickers.isArray()) return;
    for (size_t i = 0; i < stickers.size(); ++i) {
        if (auto file = stickers.at(i)["File"].toText()) out.push_back({name, folder / *file});
    }
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

StickerPreview::StickerPreview(PreviewPhoto photo, fs::path headMaskPath)
    : m_photo(std::move(photo))
    , m_headMaskPath(std::move(headMaskPath)) { }

Result<std::vector<PreviewSticker>> StickerPreview::stickersIn(const fs::path& source) {
    std::vector<PreviewSticker> stickers;
    // A folder with a StickerPacket.plist is read as a packet; one without it falls to the efc
    // scan below.
    fs::path manifestPath = fs::is_directory(source) ? source / "StickerPacket.plist" : source;
    if (fs::is_regular_file(manifestPath)) {
        auto manifest = PropertyList::readFile(manifestPath);
        if (!manifest) return makeError("preview", manifestPath.string() + ": " + manifest.error().message);
        fs::path folder = manifestPath.parent_path();
        if (manifest->isArray()) {
            for (size_t i = 0; i < manifest->size(); ++i)
                addManifest(manifest->at(i), folder, stickers);
        } else {
            addManifest(*manifest, folder, stickers);
        }
    } else if (fs::is_directory(source)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(source)) {
            std::string ext = entry.path().extension().string();
            // Only these two exact spellings count. The list is sorted so that the order, and with
            // it the GIF numbers, does not depend on the directory's listing order.
            if (ext == ".efc" || ext == ".EFC") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            stickers.push_back({source.filename().string(), file});
    }
    if (stickers.empty()) return makeError("preview", source.string() + ": no stickers");
    return stickers;
}

Result<std::vector<PreviewOutcome>> StickerPreview::render(
    const std::vector<PreviewSticker>& stickers, const fs::path& outDir) const {
    std::error_code error;
    fs::create_directories(outDir, error);
    if (error) return makeError("preview", outDir.string() + ": " + error.message());

    ContactSheet sheet;
    std::vector<std::shared_ptr<UIImage>> firstRow {m_photo.photo};
    firstRow.insert(firstRow.end(), m_photo.faces.begin(), m_photo.faces.end());
    sheet.addRow(firstRow);

    std::vector<PreviewOutcome> outcomes;
    for (size_t n = 0; n < stickers.size(); ++n) {
        PreviewOutcome outcome;
        outcome.sticker = stickers[n];
        PXExpressInterface express;
        express.LoadExpressFile(m_photo.faces, stickers[n].templatePath, m_headMaskPath);
        outcome.templateRead = express.loadResult() == PXZepaForge::Read;
        outcome.frames = express.getResultCount();
        outcome.delay = express.getDeltaTime();
        std::vector<std::shared_ptr<UIImage>> frames;
        // Null slots are kept, so the sheet row and the completeness check below see every frame
        // the engine reported.
        for (int i = 0; i < outcome.frames; ++i)
            frames.push_back(express.getResultData(i));
        sheet.addRow(frames);
        bool complete
            = !frames.empty() && std::all_of(frames.begin(), frames.end(), [](auto& f) { return f; });
        if (complete) {
            // The 1-based position keeps file names apart when two templates share a stem.
            fs::path gif
                = outDir / (std::to_string(n + 1) + "_" + stickers[n].templatePath.stem().string() + ".gif");
            PXGIF writer;
            if (writer.GifSaveUIImage(frames, gif.string(), outcome.delay, frames.front()->size())) {
                outcome.gif = gif;
                // Read back so the caller can compare it with frames.
                outcome.gifFrames = int(UIImage::animatedFramesWithGIFData(readFile(gif)).size());
            }
        }
        outcomes.push_back(outcome);
    }
    auto written = sheet.writePng(outDir / "contact_sheet.png");
    // A sheet that cannot be written fails the whole render, and the outcomes are dropped.
    if (!written) return written.error();
    return outcomes;
}
