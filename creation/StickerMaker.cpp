/*
 * Renders one sticker's template and stores its frames in the image cache. loadExpressFile hands
 * the face images, the sticker's template file and the head mask to the renderer. makeStickerImage
 * then reads each result frame, encodes it as a fast PNG under a per-frame key and writes the
 * keys, first key and duration onto the shared sticker.
 */
#include "creation/StickerMaker.h"

#include "kit/dispatch/Clock.h"
#include "kit/foundation/DateFormat.h"
#include "kit/imagecodec/ImageCodec.h"

StickerMaker::StickerMaker(std::shared_ptr<Sticker> sticker, std::shared_ptr<PXImageCache> imageCache,
    std::unique_ptr<StickerRenderer> renderer)
    : m_sticker(std::move(sticker))
    , m_imageCache(std::move(imageCache))
    , m_renderer(std::move(renderer)) { }

// For example, packet p1, sticker s2 and frame 0 give p1_s2_0_ followed by the 17-digit local
// time, down to milliseconds.
std::string StickerMaker::frameKey(const Sticker& sticker, int frame, double secondsSince1970) {
    return sticker.packetId() + "_" + sticker.Id() + "_" + std::to_string(frame) + "_"
        + formatLocalDate(secondsSince1970, "yyyyMMddHHmmssSSS");
}

bool StickerMaker::loadExpressFile(
    const std::vector<std::shared_ptr<UIImage>>* images, const std::filesystem::path& headMaskPath) {
    if (!images || images->empty() || !m_renderer) return false;
    std::filesystem::path templatePath
        = std::filesystem::path(m_sticker->stickerFilePath()) / m_sticker->stickerFile();
    return m_renderer->LoadExpressFile(*images, templatePath, headMaskPath);
}

bool StickerMaker::makeStickerImage() {
    int count = m_renderer ? m_renderer->getResultCount() : 0;
    if (count <= 0) return false;
    std::vector<std::string> keys;
    std::string firstKey;
    for (int i = 0; i < count; ++i) {
        // Each key reads the wall clock at its own step, so the keys of one run can carry
        // different times.
        std::string key = frameKey(*m_sticker, i, Clock::current().wallNow());
        // A frame the engine cannot give stores nothing; its key still holds its place.
        if (auto frame = m_renderer->getResultData(i); frame && frame->cgImage()) {
            // Frames are read back within seconds and dropped at the next launch: encode for
            // speed, not size.
            auto png = ImageCodec::encodePNG(*frame->cgImage(), ImageCodec::PNGCompression::Fast);
            // The last argument marks frame 0, which the cache also keeps in memory. A failed or
            // empty encoding stores nothing.
            if (png && !png->empty()) m_imageCache->storeData(std::move(*png), key, i == 0);
        }
        if (i == 0) firstKey = key;
        keys.push_back(std::move(key));
    }
    // The duration comes from the renderer's delta time and is set together with the keys, only
    // when at least one frame was counted.
    m_sticker->setDuration(m_renderer->getDeltaTime());
    m_sticker->setFirstStickerImageKey(std::move(firstKey));
    m_sticker->setStickerImageKeyArray(std::move(keys));
    return true;
}
