/*
 * Decides, for each picture body that arrives, whether to decode it, to wait for or reuse an equal
 * earlier decode, or to refuse it. admit() first looks for an earlier entry with the same bytes
 * and maxPixels; only a new decode is checked against the budgets and added to the totals. Each
 * new decode gets the next index in m_decodes, and that is the number the caller passes back to
 * decoded(). decoded() stores the picture, marks its entry done and hands back the URLs that were
 * waiting. Entries are never removed, so decode numbers stay valid.
 */
#include "kit/web/WebPagePictures.h"

#include "kit/foundation/Log.h"
#include "kit/web/WebPictureBudget.h"

#include <functional>
#include <string_view>

namespace {

constexpr const char* kDomain = "webview";

// What a picture's decode holds: four bytes a pixel.
int64_t pictureBytes(int64_t maxPixels) {
    // 1,000,000 pixels count as 4,000,000 bytes.
    return 4 * maxPixels;
}

} // namespace

WebPagePictures::Admission WebPagePictures::admit(const std::string& url,
    std::shared_ptr<const std::string> body, const ImageCodec::DecodeCost& cost, int64_t maxPixels) {
    const size_t hash = std::hash<std::string_view> {}(*body);
    // A copy is matched before the budget check, so it adds nothing to the totals.
    if (auto same = sameAs(hash, *body, maxPixels)) {
        Decode& decode = m_decodes[*same];
        if (decode.done) return {Verdict::Ready, *same, decode.picture};
        decode.urls.push_back(url);
        return {Verdict::Wait, *same, nullptr};
    }
    const int64_t sourcePixels = cost.sourcePixels();
    if (!fitsBudget(url, sourcePixels, maxPixels)) return {};
    const bool whole = ImageCodec::decodesWhole(cost, maxPixels);
    m_work.decodes += 1;
    m_work.sourcePixels += sourcePixels;
    m_work.pictureBytes += pictureBytes(maxPixels);
    m_work.wholeDecodes += whole ? 1 : 0;
    // With 15 MiB already kept, a 2 MiB body is not kept. Its entry holds nullptr, so sameAs()
    // skips it and later copies are decoded again.
    const bool keep = m_keptBytes + int64_t(body->size()) <= kMaxKeptBodyBytes;
    if (keep) m_keptBytes += int64_t(body->size());
    const size_t number = m_decodes.size();
    m_decodes.push_back({hash, body->size(), maxPixels, keep ? body : nullptr, {url}, nullptr, false});
    return {whole ? Verdict::Queued : Verdict::Decode, number, nullptr};
}

WebPagePictures::Finished WebPagePictures::decoded(size_t decode, std::shared_ptr<const WebPicture> picture) {
    // An out-of-range number, or a second report for the same decode, returns no URLs and changes
    // nothing.
    if (decode >= m_decodes.size() || m_decodes[decode].done) return {};
    Decode& finished = m_decodes[decode];
    finished.picture = std::move(picture);
    finished.done = true;
    return {std::move(finished.urls)};
}

// The hash and size find the candidates; the bytes decide.
std::optional<size_t> WebPagePictures::sameAs(size_t hash, const std::string& body, int64_t maxPixels) const {
    for (size_t i = 0; i < m_decodes.size(); ++i) {
        const Decode& decode = m_decodes[i];
        if (decode.hash == hash && decode.size == body.size() && decode.maxPixels == maxPixels && decode.body
            && *decode.body == body)
            return i;
    }
    return std::nullopt;
}

bool WebPagePictures::fitsBudget(const std::string& url, int64_t sourcePixels, int64_t maxPixels) const {
    if (m_work.sourcePixels + sourcePixels > WebPictureBudget::kMaxPageDecodePixels) {
        logWarning(kDomain, "picture refused: " + escapedForLog(url) + " (over the page's decoding budget)");
        return false;
    }
    if (m_work.pictureBytes + pictureBytes(maxPixels) > WebPictureBudget::kMaxPageImageBytes) {
        logWarning(kDomain, "picture refused: " + escapedForLog(url) + " (over the page's memory budget)");
        return false;
    }
    return true;
}
