#include "engine/PXExpressInterface.h"

#include "engine/ARGBPixels.h"
#include "engine/TemporaryFile.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

#include <cstdlib>
#include <lodepng.h>

void PXExpressInterface::LoadExpressFile(const std::vector<std::shared_ptr<UIImage>>& images,
    const std::filesystem::path& templatePath, const std::filesystem::path& headMaskPath) {
    (void)_factory.load(images, templatePath, headMaskPath);
}

std::shared_ptr<UIImage> PXExpressInterface::getResultData(int index) const {
    if (index < 0 || index >= _factory.resultCount()) return nullptr;
    const tagStructPXData* slot = _factory.slot(index + 1);
    if (!slot || !slot->filled) return nullptr;
    return engine::imageWithARGB(slot->pixels.data(), slot->width, slot->height);
}

std::optional<std::vector<uint8_t>> PXExpressInterface::processWithColorConverTo256(
    std::span<const uint8_t> data) {
    return processWithColorConverTo256(data, Sandbox::tmp());
}

std::optional<std::vector<uint8_t>> PXExpressInterface::processWithColorConverTo256(
    std::span<const uint8_t> data, const std::filesystem::path& tmpDir) {
    auto image = UIImage::imageWithData(data);
    if (!image) return std::nullopt;
    engine::ARGBPixels pixels = engine::premultipliedPixels(*image);
    if (pixels.bytes.empty()) return std::nullopt;
    // The colours stay premultiplied, as the buffer holds them.
    for (size_t i = 0; i < pixels.bytes.size(); i += 4) {
        uint8_t a = pixels.bytes[i];
        pixels.bytes[i] = pixels.bytes[i + 1];
        pixels.bytes[i + 1] = pixels.bytes[i + 2];
        pixels.bytes[i + 2] = pixels.bytes[i + 3];
        pixels.bytes[i + 3] = a;
    }
    unsigned char* encoded = nullptr;
    size_t size = 0;
    unsigned error = lodepng_encode32(&encoded, &size, pixels.bytes.data(),
        static_cast<unsigned>(pixels.width), static_cast<unsigned>(pixels.height));
    if (error != 0) {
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
    file.close();
    return file.readAll();
}
