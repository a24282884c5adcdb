/*
 * Wraps one PXZepaForge run for a sticker. LoadExpressFile hands the face images, template and
 * head mask to the forge and keeps its result code. getResultData turns a filled result slot into
 * an image. processWithColorConverTo256 does not use the forge: it decodes a picture, reorders its
 * pixels to RGBA, encodes them as PNG and returns the bytes read back from a working file.
 */
#include "engine/PXExpressInterface.h"

#include "engine/TemporaryFile.h"
#include "engine/UIImage+ImageData.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

#include <cstdlib>
#include <lodepng.h>

void PXExpressInterface::LoadExpressFile(const std::vector<std::shared_ptr<UIImage>>& images,
    const std::filesystem::path& templatePath, const std::filesystem::path& headMaskPath) {
    // load answers an int holding one of the LoadResult values; the cast keeps it for
    // loadResult().
    _loadResult = static_cast<PXZepaForge::LoadResult>(_factory.load(images, templatePath, headMaskPath));
}

std::shared_ptr<UIImage> PXExpressInterface::getResultData(int index) const {
    if (index < 0 || index >= _factory.resultCount()) return nullptr;
    // Slots are numbered from 1 and the results fill the first ones, so frame 0 is slot 1.
    const tagStructPXData* slot = _factory.slot(index + 1);
    if (!slot || !slot->filled) return nullptr;
    return UIImageImageData::imageWithARGBData(slot->pixels, slot->width, slot->height);
}

std::optional<std::vector<uint8_t>> PXExpressInterface::processWithColorConverTo256(
    std::span<const uint8_t> data) {
    return processWithColorConverTo256(data, Sandbox::tmp());
}

std::optional<std::vector<uint8_t>> PXExpressInterface::processWithColorConverTo256(
    std::span<const uint8_t> data, const std::filesystem::path& tmpDir) {
    auto image = UIImage::imageWithData(data);
    if (!image) return std::nullopt;
    std::vector<uint8_t> pixels = UIImageImageData::ARGBData(*image);
    if (pixels.empty()) return std::nullopt;
    const unsigned width = static_cast<unsigned>(image->cgImage()->width());
    const unsigned height = static_cast<unsigned>(image->cgImage()->height());
    // The colours stay premultiplied, as the buffer holds them.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // Each pixel arrives as A, R, G, B; moving A to the end gives the R, G, B, A order
        // lodepng_encode32 takes, e.g. bytes 80 10 20 30 become 10 20 30 80.
        uint8_t a = pixels[i];
        pixels[i] = pixels[i + 1];
        pixels[i + 1] = pixels[i + 2];
        pixels[i + 2] = pixels[i + 3];
        pixels[i + 3] = a;
    }
    unsigned char* encoded = nullptr;
    size_t size = 0;
    unsigned error = lodepng_encode32(&encoded, &size, pixels.data(), width, height);
    if (error != 0) {
        // Freed on the failure path too; std::free does nothing with a null pointer.
        std::free(encoded);
        logError("png", lodepng_error_text(error));
        return std::nullopt;
    }
    engine::TemporaryFile file(tmpDir, "wechat_thumbnail_temp.png");
    bool written = file.isOpen() && file.write({encoded, size});
    std::free(encoded);
    if (!written) {
        logError("png", "cannot write a working file in " + tmpDir.string());
        return std::nullopt;
    }
    // The file is closed before readAll answers the whole PNG written into it.
    file.close();
    return file.readAll();
}
