/*
 * Keeps the legacy ad list and picks one ad by weight. Creation starts the right-tab and list
 * requests; a list answer stores its "all" entries that fit the app version, then either fetches
 * the area list too or tells the delegate. Records live in m_ads by id, each with a current weight
 * in m_adWeights; a marked ad's weight drops to its aftershowweight, and when all weights are
 * spent they are reset from the records.
 */
#include "content/AdSolutionsManager.h"

#include "Utilities/NSString+VersionUtil.h"
#include "Utilities/Net_Interface.h"
#include "content/ContentServer.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/net/HttpOperation.h"

#include <random>

namespace {

constexpr const char* kDomain = "legacy-ads";
constexpr const char* kAreaAppType = "4";

std::string textOf(const Value& value) {
    return value.toText().value_or(std::string());
}

int64_t weightOf(const Value& value) {
    // A negative weight counts as 0 and none exceeds kMaxWeight, which keeps the sums small.
    return std::clamp<int64_t>(value.toInteger(), 0, PXAdSystem::kMaxWeight);
}

} // namespace

std::shared_ptr<AdSolutionsManager> AdSolutionsManager::shareAdSolutionsManager() {
    static std::shared_ptr<AdSolutionsManager> s_manager = create();
    return s_manager;
}

std::shared_ptr<AdSolutionsManager> AdSolutionsManager::create(RandomSource random) {
    auto manager = std::shared_ptr<AdSolutionsManager>(new AdSolutionsManager(std::move(random)));
    // Requests start only after the shared_ptr exists, since their callbacks take weak_from_this,
    // which is empty inside the constructor.
    manager->startRequestRightAd();
    manager->startRequestAd();
    return manager;
}

AdSolutionsManager::AdSolutionsManager(RandomSource random)
    : m_randomSource(std::move(random)) {
    if (!m_randomSource) {
        auto generator = std::make_shared<std::mt19937>(std::random_device {}());
        m_randomSource = [generator]() { return static_cast<uint32_t>((*generator)()); };
    }
}

AdSolutionsManager::~AdSolutionsManager() {
    if (m_advertRequest) m_advertRequest->cancel();
}

void AdSolutionsManager::startList(const std::string& url, bool area) {
    // Only one list request is in flight: a new one cancels the last.
    if (m_advertRequest) m_advertRequest->cancel();
    m_advertRequest.reset();
    if (url.empty()) return;
    HttpRequest request = area
        ? HttpRequest::postForm(
            url, {{"version", NSStringVersionUtil::appVersion()}, {"apptype", kAreaAppType}, {"system", "0"}})
        : HttpRequest::get(url);
    std::weak_ptr<AdSolutionsManager> weakSelf = weak_from_this();
    m_advertRequest
        = HttpOperation::create(std::move(request), [weakSelf, area](Result<HttpResponse> answer) {
              auto self = weakSelf.lock();
              // A failed request does nothing.
              if (!self || !answer) return;
              if (area)
                  self->didRequestAreaAdFinished(answer->body);
              else
                  self->didRequestAdFinished(answer->body);
          });
    m_advertRequest->start();
}

void AdSolutionsManager::startRequestAd() {
    startList(ContentServer::urlForPath(kAdHostKey, kListPath), false);
}

void AdSolutionsManager::startRequestAreaAd() {
    startList(ContentServer::urlForPath(kStatisticsHostKey, kAreaPath), true);
}

void AdSolutionsManager::startRequestRightAd() {
    const std::string url = ContentServer::urlForPath(kAdHostKey, kRightTabPath);
    if (url.empty()) return;
    std::weak_ptr<AdSolutionsManager> weakSelf = weak_from_this();
    m_rightRequest = HttpOperation::create(HttpRequest::get(url), [weakSelf](Result<HttpResponse> answer) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!answer) {
            logWarning(kDomain, "失败" + answer.error().description());
            return;
        }
        auto parsed = JSON::parse(answer->body);
        if (!parsed || !parsed->isDict()) return;
        Value tab = Value::dict();
        // Only these three members are kept from the answer; a non-object answer leaves the
        // previous tab unchanged.
        for (const char* key : {"url", "openscheme", "title"})
            if (const Value* value = parsed->find(key)) tab[key] = *value;
        self->m_rightTabAD = std::move(tab);
    });
    m_rightRequest->start();
}

bool AdSolutionsManager::acceptsVersion(const Value& record) {
    const Value* version = record.find("version");
    if (!version) return true;
    const std::string text = textOf(*version);
    // A leading '-' turns the version into an upper bound: with app 5.0, "-6.0" and "4.0" are
    // accepted, while "6.0" and "-4.0" are refused.
    if (text.starts_with('-'))
        return NSStringVersionUtil::isGreaterThanAppVersion(std::string_view(text).substr(1));
    return !NSStringVersionUtil::isGreaterThanAppVersion(text);
}

void AdSolutionsManager::storeEntries(const Value& entries) {
    for (const Value& entry : entries.asArray()) {
        if (!entry.isDict() || !acceptsVersion(entry)) continue;
        const std::string id = textOf(entry["id"]);
        // A repeated id replaces the earlier record and resets its weight.
        m_ads[id] = entry;
        m_adWeights[id] = weightOf(entry["weight"]);
    }
}

void AdSolutionsManager::didRequestAdFinished(const std::string& body) {
    if (body.empty()) return;
    auto parsed = JSON::parse(body);
    if (!parsed || !parsed->isDict()) {
        logWarning(kDomain, "ad list is not a JSON object");
        return;
    }
    storeEntries((*parsed)["all"]);
    // With a nonzero "area" the delegate is told only after the area list answered.
    if ((*parsed)["area"].toInteger() != 0) {
        startRequestAreaAd();
        return;
    }
    tellDelegate();
}

void AdSolutionsManager::didRequestAreaAdFinished(const std::string& body) {
    if (!body.empty())
        if (auto parsed = JSON::parse(body); parsed && parsed->isDict() && parsed->find("area"))
            storeEntries((*parsed)["area"]);
    // The delegate is told even when the area answer is empty or unreadable, choosing from the
    // list stored so far.
    tellDelegate();
}

void AdSolutionsManager::tellDelegate() {
    auto keepAlive = shared_from_this();
    // AD() on an empty list asks again; from here that would refetch forever.
    const Value chosen = m_ads.empty() ? defaultRecord() : AD();
    if (auto delegate = m_delegate.lock()) delegate->didAdvertSelectFin(chosen);
}

Value AdSolutionsManager::AD() {
    if (m_ads.empty()) {
        if (Net_Interface::isNetworkCanUse()) {
            startRequestRightAd();
            startRequestAd();
        }
        return defaultRecord();
    }
    m_nowAdInfo = chooseAdInfo();
    return m_nowAdInfo;
}

Value AdSolutionsManager::chooseAdInfo() {
    if (m_ads.empty()) return defaultRecord();
    int64_t sum = 0;
    // First only positive weights count; if none remain, all are reset from the records and summed
    // again, falling to the default when they are still zero.
    for (const auto& [id, weight] : m_adWeights)
        if (weight > 0) sum += weight;
    if (sum > 0) return pickByWeight(sum);
    resetWeights();
    sum = 0;
    for (const auto& [id, weight] : m_adWeights)
        sum += weight;
    return sum < 1 ? defaultRecord() : pickByWeight(sum);
}

Value AdSolutionsManager::pickByWeight(int64_t sum) {
    // r falls in [0, sum) and each ad owns a span as wide as its weight in iteration order; e.g.
    // weights a=3 and b=1 give sum 4, so r of 0 to 2 picks a and r of 3 picks b.
    int64_t r = static_cast<int64_t>(m_randomSource() % static_cast<uint64_t>(sum));
    for (const auto& [id, weight] : m_adWeights) {
        r -= weight;
        if (r < 0) return m_ads[id];
    }
    return Value();
}

void AdSolutionsManager::resetWeights() {
    m_adWeights.clear();
    for (const auto& [id, record] : m_ads)
        m_adWeights[id] = weightOf(record["weight"]);
}

bool AdSolutionsManager::markAD(const Value& record) {
    const std::string id = textOf(record["id"]);
    // The marked ad's weight becomes its aftershowweight, e.g. 0 keeps it out of the draw until
    // every weight is spent and reset; an unknown id changes no weight.
    if (m_ads.contains(id)) m_adWeights[id] = weightOf(m_ads[id]["aftershowweight"]);
    m_nowAdInfo = chooseAdInfo();
    // The share texts come from the marked record, whatever its id.
    m_shareInfo = record["sharetext"];
    return true;
}

std::optional<std::string> AdSolutionsManager::shareTextForKey(std::string_view key) const {
    return m_shareInfo.get(key).toText();
}

Value AdSolutionsManager::defaultRecord() {
    // Action 4 with no appid makes a tile open its browser.
    return Value(Value::Dict {{"action", 4}, {"id", "11"}, {"imgurl", "home_more_function_a.png"}});
}
