/*
 * Keeps the ad document and an optional area document, reads their property-list caches at
 * creation, fetches fresh copies from the ad host and rebuilds a per-placement table of the
 * records that pass the version filter. Control runs requestAdInfo, adDocumentArrived,
 * parseDocument, adDocumentParsed, optionally requestAreaInfo and areaDocumentParsed, then
 * processAllAds, which sets the finished flag, rematches and posts the load-finished notification.
 * Callbacks hold weak pointers, so a released system ignores late answers. Network failures
 * schedule bounded, doubling retries.
 */
#include "content/PXAdSystem.h"

#include "Utilities/NSString+VersionUtil.h"
#include "Utilities/Net_Interface.h"
#include "Utilities/UIDevice+Hardware.h"
#include "content/ContentServer.h"
#include "content/KouDaiUtil.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/JSONRequest.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace {

constexpr const char* kDomain = "ad-system";
constexpr const char* kAreaAppType = "7";
constexpr double kStatisticsTimeout = 30;

using namespace NSStringVersionUtil;

std::string textOf(const Value& value) {
    return value.toText().value_or(std::string());
}

bool isPlacementObject(const Value& value) {
    return value.isDict();
}

// Negative weights count as 0 and weights above kMaxWeight count as kMaxWeight, which bounds each
// term of the uint64 sum in randomAdForKey.
int64_t weightOf(const Value& value) {
    return std::clamp<int64_t>(value.toInteger(), 0, PXAdSystem::kMaxWeight);
}

/// An HTTP status came back (any code), or an answer too long to be a document: the server
/// answered, so no retry is due.
bool isHttpAnswer(const Result<HttpResponse>& answer) {
    // Every other error is taken as a network failure, which sends the ad fetch through
    // networkFailed and its retry schedule.
    return answer.hasValue() || answer.error().code > 0
        || answer.error().code == kHttpErrorDataLengthExceedsMaximum;
}

// Gives nothing for a missing or unreadable file and for a property list whose root is not a
// dictionary; in that case the in-memory document stays as it was.
std::optional<Value> readCache(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    // A cache left by a run that took documents of any length is not read back.
    if (size > PXAdSystem::kMaxCacheFileBytes) {
        logWarning(kDomain, "oversized ad cache ignored: " + path);
        return std::nullopt;
    }
    auto cached = PropertyList::readFile(path);
    if (!cached || !cached->isDict()) return std::nullopt;
    return std::move(*cached);
}

// A document as the ad system keeps it: a JSON object, else nothing.
void parseDocument(std::string body, std::function<void(std::optional<Value>)> done) {
    // The body is parsed away from the main queue, and a top-level array or scalar is treated like
    // unparsable text.
    JSONRequest::parseOffMainQueue(std::move(body), [done = std::move(done)](Result<Value> parsed) {
        if (parsed && parsed->isDict()) return done(std::move(*parsed));
        done(std::nullopt);
    });
}

HttpRequest documentRequest(HttpRequest request) {
    // Caps the answer body so an oversized reply is refused; isHttpAnswer counts that failure as
    // an answer, not as a network error.
    request.maxBodyBytes = PXAdSystem::kMaxDocumentBytes;
    return request;
}

void sendStatistics(const std::string& url, bool retryOnTimeout) {
    if (url.empty()) return;
    HttpRequest request = HttpRequest::get(url);
    request.timeoutSeconds = kStatisticsTimeout;
    auto operation
        = HttpOperation::create(std::move(request), [url, retryOnTimeout](Result<HttpResponse> answer) {
              if (!answer && answer.error().code == kHttpErrorTimedOut && retryOnTimeout)
                  sendStatistics(url, false);
          });
    operation->start();
}

} // namespace

namespace {

std::shared_ptr<PXAdSystem>& sharedSlot() {
    static std::shared_ptr<PXAdSystem> s_system;
    return s_system;
}

} // namespace

std::shared_ptr<PXAdSystem> PXAdSystem::system() {
    auto& shared = sharedSlot();
    // Another home's ads and files are not this one's.
    if (!shared || shared->m_adFilePath != adFileOfHome()) shared = create();
    return shared;
}

void PXAdSystem::setSystem(std::shared_ptr<PXAdSystem> system) {
    sharedSlot() = std::move(system);
}

std::shared_ptr<PXAdSystem> PXAdSystem::create(RandomSource random) {
    // Built with new because the constructor is private. It must already be owned by a shared_ptr
    // before requestAdInfo runs, because its callbacks take weak_from_this.
    auto system = std::shared_ptr<PXAdSystem>(new PXAdSystem(std::move(random)));
    // Caches are loaded and matched first, so placements can answer from the last run's documents
    // before any fetch ends.
    system->loadCaches();
    system->matchAdInfo();
    system->requestAdInfo();
    return system;
}

std::string PXAdSystem::adFileOfHome() {
    return (Sandbox::tmp() / kAdFileName).string();
}

PXAdSystem::PXAdSystem(RandomSource random)
    : m_adFilePath(adFileOfHome())
    , m_areaAdFilePath((Sandbox::tmp() / kAreaAdFileName).string())
    , m_randomSource(std::move(random)) {
    if (!m_randomSource) {
        // The generator sits in a shared_ptr so that copies of the std::function advance one
        // shared sequence.
        auto generator = std::make_shared<std::mt19937>(std::random_device {}());
        m_randomSource = [generator]() { return static_cast<uint32_t>((*generator)()); };
    }
}

PXAdSystem::~PXAdSystem() {
    if (m_retryTimer) m_retryTimer->cancel();
}

void PXAdSystem::loadCaches() {
    if (auto cached = readCache(m_adFilePath)) m_adDic = std::move(*cached);
    if (auto cached = readCache(m_areaAdFilePath)) m_areaAdDic = std::move(*cached);
}

void PXAdSystem::requestAdInfo() {
    // Fetches only when the last fetch failed (true at start), a retry is due and the network is
    // usable. A fetch that got any HTTP answer leaves m_isRequestFailed false, so later calls from
    // requestAdAt do nothing.
    if (!m_isRequestFailed || !m_retryDue || !Net_Interface::isNetworkCanUse()) return;
    const std::string url = ContentServer::urlForPath(kAdHostKey, kAdDocumentPath);
    // No ad host set: the ad system stays quietly without ads.
    if (url.empty()) return;
    m_isRequestFailed = false;
    std::weak_ptr<PXAdSystem> weakSelf = weak_from_this();
    auto operation = HttpOperation::create(
        documentRequest(HttpRequest::get(url)), [weakSelf](Result<HttpResponse> answer) {
            auto self = weakSelf.lock();
            if (!self) return;
            // An HTTP error passes no body and false, which ends in adDocumentParsed with nothing;
            // only a network error passes true.
            if (answer)
                self->adDocumentArrived(std::move(answer->body), false);
            else
                self->adDocumentArrived(std::nullopt, !isHttpAnswer(answer));
        });
    operation->start();
}

void PXAdSystem::adDocumentArrived(std::optional<std::string> body, bool networkFailure) {
    // A network failure drops the document, including one loaded from cache, and still finishes
    // the load, so clients are notified and the home and partner slots fall back to built-in
    // records.
    if (networkFailure) {
        m_adDic = Value();
        networkFailed();
        processAllAds();
        return;
    }
    if (!body) return adDocumentParsed(std::nullopt);
    std::weak_ptr<PXAdSystem> weakSelf = weak_from_this();
    parseDocument(std::move(*body), [weakSelf](std::optional<Value> document) {
        if (!document) logWarning(kDomain, "ad document is not a JSON object");
        if (auto self = weakSelf.lock()) self->adDocumentParsed(std::move(document));
    });
}

void PXAdSystem::adDocumentParsed(std::optional<Value> document) {
    // The old document is kept aside only for the comparison below. A missing document leaves
    // m_adDic null, and a null document is never written to the cache.
    Value previous = std::exchange(m_adDic, Value());
    if (document) m_adDic = std::move(*document);
    // The cache is written only when the document changed.
    if (!m_adDic.isNull() && m_adDic != previous && !PropertyList::writeFile(m_adFilePath, m_adDic))
        logWarning(kDomain, "ad document cannot be cached");
    // With "area" set to 1, finishing waits for the area document, and processAllAds then runs
    // from areaDocumentParsed instead of here.
    if (m_adDic.get("area").toInteger() == 1) {
        requestAreaInfo();
        return;
    }
    processAllAds();
}

void PXAdSystem::networkFailed() {
    m_isRequestFailed = true;
    ++m_fetchFailures;
    // Fetching again at once would hammer an unreachable host for as long as the run lasts.
    m_retryDue = false;
    // Example: failures 1 to 5 wait 5, 10, 20, 40 and 80 seconds. The sixth returns here with
    // m_retryDue still false, so no fetch happens for the rest of the run.
    if (m_fetchFailures > kMaxFetchRetries) return;
    const TimeInterval delay = kFirstRetryDelay * static_cast<double>(1 << (m_fetchFailures - 1));
    std::weak_ptr<PXAdSystem> weakSelf = weak_from_this();
    m_retryTimer = DispatchQueue::main()->after(delay, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->m_retryDue = true;
        self->requestAdInfo();
    });
}

void PXAdSystem::requestAreaInfo() {
    const std::string url = ContentServer::urlForPath(kAdHostKey, kAreaDocumentPath);
    const FormParameters fields {
        {"version", appVersion()}, {"apptype", kAreaAppType}, {"system", "0"}, {"debug", "0"}};
    std::weak_ptr<PXAdSystem> weakSelf = weak_from_this();
    auto operation = HttpOperation::create(
        documentRequest(HttpRequest::postForm(url, fields)), [weakSelf](Result<HttpResponse> answer) {
            if (auto self = weakSelf.lock())
                self->areaDocumentArrived(answer ? std::optional(std::move(answer->body)) : std::nullopt);
        });
    operation->start();
}

void PXAdSystem::areaDocumentArrived(std::optional<std::string> body) {
    if (!body) return areaDocumentParsed(std::nullopt);
    std::weak_ptr<PXAdSystem> weakSelf = weak_from_this();
    parseDocument(std::move(*body), [weakSelf](std::optional<Value> document) {
        if (auto self = weakSelf.lock()) self->areaDocumentParsed(std::move(document));
    });
}

void PXAdSystem::areaDocumentParsed(std::optional<Value> document) {
    Value previous = std::exchange(m_areaAdDic, Value());
    if (document) m_areaAdDic = std::move(*document);
    if (!m_areaAdDic.isNull() && m_areaAdDic != previous
        && !PropertyList::writeFile(m_areaAdFilePath, m_areaAdDic))
        logWarning(kDomain, "area document cannot be cached");
    processAllAds();
}

void PXAdSystem::processAllAds() {
    // The finished flag is set on every path that ends a fetch, failures included, and nothing
    // resets it.
    m_isRequestFinished = true;
    matchAdInfo();
    NSNotificationCenter::defaultCenter().postNotificationName(kLoadFinishedNotification);
}

void PXAdSystem::matchAdInfo() {
    m_matchAdDic = Value::dict();
    for (const auto& [key, value] : m_adDic.asDict()) {
        if (!isPlacementObject(value)) {
            m_matchAdDic[key] = value;
            continue;
        }
        Value records = Value::array();
        // When the placement's "area" is 1, every record under the same key in the area document's
        // "info" comes first, without the version filter.
        if (value["area"].toInteger() == 1)
            for (const Value& record : m_areaAdDic.get(key).get("info").asArray())
                records.append(record);
        for (const Value& record : value["info"].asArray())
            if (isMatchAd(record)) records.append(record);
        // When no record is kept, the placement object itself is stored. Because it is an object
        // and not an array, randomAdForKey and firstRecordOf give null for it, and additionAd
        // returns "recommend" only in this case.
        m_matchAdDic[key] = records.size() > 0 ? records : value;
    }
    prefetchLaunchPicture();
}

void PXAdSystem::prefetchLaunchPicture() {
    const std::string url = textOf(requestAdAt(AdPlacementStartup)["pic"]);
    if (!url.starts_with("http://") && !url.starts_with("https://")) return;
    // Only warms the cache; the launch cover of the next start looks the picture up by URL.
    WebImageDownloader::shared().downloadImageWithURL(url, WebImageLimits::launchCover(), [](auto) {});
}

Value PXAdSystem::firstRecordOf(std::string_view key) const {
    const Value& kept = m_matchAdDic.get(key);
    return kept.isArray() ? kept.at(0) : Value();
}

Value PXAdSystem::requestAdAt(int placement) {
    requestAdInfo();
    switch (placement) {
    case AdPlacementHome: {
        // Before any fetch has ended, or while offline, the home slot shows the built-in tips
        // record, as it also does when no weighted pick is possible.
        if (!m_isRequestFinished || !Net_Interface::isNetworkCanUse()) return tipsRecord();
        Value choice = randomAdForKey("index");
        return choice.isNull() ? tipsRecord() : choice;
    }
    case AdPlacementStartup:
        return firstRecordOf("startup");
    case AdPlacementShopping:
        return m_isRequestFinished ? randomAdForKey("gouwu") : Value();
    case AdPlacementSecond:
        return m_isRequestFinished ? randomAdForKey("second") : Value();
    case AdPlacementPartner: {
        Value choice = m_isRequestFinished ? randomAdForKey("koudai") : Value();
        return choice.isNull() ? partnerRecord() : choice;
    }
    case AdPlacementTips:
        return tipsRecord();
    default:
        return Value();
    }
}

Value PXAdSystem::miniWebApp() const {
    return m_isRequestFinished ? firstRecordOf("fifth") : Value();
}

Value PXAdSystem::additionAd() const {
    const Value& kept = m_matchAdDic.get("recommend");
    return kept.isDict() ? kept : Value();
}

Value PXAdSystem::randomAdForKey(std::string_view key) {
    const Value& kept = m_matchAdDic.get(key);
    if (!kept.isArray()) return Value();
    const Value::Array& records = kept.asArray();
    // A record that is not an object makes the whole sum 0, so such a list yields no pick even
    // after unmarking.
    auto sumWeights = [&]() -> uint64_t {
        uint64_t sum = 0;
        for (const Value& record : records) {
            if (!record.isDict()) return 0;
            const bool marked = m_markDic.contains(textOf(record["id"]));
            sum += static_cast<uint64_t>(weightOf(record[marked ? "aftershowweight" : "weight"]));
        }
        return sum;
    };
    uint64_t sum = sumWeights();
    // A zero sum, for example when every record is marked with "aftershowweight" 0, unmarks the
    // list's ids and sums again using "weight".
    if (sum == 0) {
        for (const Value& record : records)
            if (auto id = textOf(record["id"]); !id.empty()) m_markDic.erase(id);
        sum = sumWeights();
    }
    if (sum < 1) return Value();
    // Example: weights 3 and 1 give a sum of 4; r of 0, 1 or 2 picks the first record, and r of 3
    // picks the second.
    uint64_t r = m_randomSource() % sum;
    for (const Value& record : records) {
        const bool marked = m_markDic.contains(textOf(record["id"]));
        const auto weight = static_cast<uint64_t>(weightOf(record[marked ? "aftershowweight" : "weight"]));
        if (r < weight) return record;
        r -= weight;
    }
    return Value();
}

bool PXAdSystem::isMatchAd(const Value& record) {
    if (!record.isDict()) return false;
    const Value* min = record.find("minversion");
    if (min) {
        // A lower bound without an upper one has nothing to be below: no match.
        const Value* max = record.find("maxversion");
        if (!max) return false;
        const std::string low = textOf(*min);
        const std::string high = textOf(*max);
        // Equal bounds match only that exact app version; otherwise both helper checks must hold.
        if (low == high) return appVersionEqualTo(low);
        return isLessThanAppVersion(low) && isGreaterThanAppVersion(high);
    }
    // Without bounds, "vertype" chooses how "version" is compared: 0 always matches, 1 and 2 take
    // opposite results of isGreaterThanAppVersion, and any other value never matches.
    if (const Value* type = record.find("vertype")) {
        const std::string version = textOf(record["version"]);
        switch (type->toInteger()) {
        case 0:
            return true;
        case 1:
            return !isGreaterThanAppVersion(version);
        case 2:
            return isGreaterThanAppVersion(version);
        default:
            return false;
        }
    }
    // When none of these keys is present, a record matches if it has no "version"; a leading '-'
    // flips the comparison on the rest of the text.
    const Value* version = record.find("version");
    if (!version) return true;
    const std::string text = textOf(*version);
    if (text.starts_with('-')) return isGreaterThanAppVersion(std::string_view(text).substr(1));
    return !isGreaterThanAppVersion(text);
}

void PXAdSystem::markAd(const Value& record) {
    if (!record.isDict()) return;
    // Marking switches this record's later weight to "aftershowweight" and makes it the current
    // activity, whose share text shareTextForKey reads until clearActivity.
    m_markDic[textOf(record["id"])] = Value("mark");
    m_activityID = textOf(record["id"]);
    m_shareInfo = record["sharetext"];
}

void PXAdSystem::clearActivity() {
    m_activityID.clear();
    m_shareInfo = Value();
}

std::optional<std::string> PXAdSystem::shareTextForKey(std::string_view key) const {
    return m_shareInfo.get(key).toText();
}

void PXAdSystem::statisticsForAd(const Value& record) {
    const std::string base = ContentServer::urlForPath(kStatisticsHostKey, kStatisticsPath);
    if (base.empty()) return;
    // The per-install random id, never a hardware address.
    const std::string device = UIDeviceHardware::minimacaddress().value_or(std::string());
    sendStatistics(base + "?" + formUrlEncoded({{"id", textOf(record["id"])}, {"mac", device}}), true);
}

void PXAdSystem::statisticsWithUrl(const std::string& url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return;
    sendStatistics(url, true);
}

Value PXAdSystem::tipsRecord() {
    Value record = Value::dict();
    record["title"] = "小秘籍";
    record["type"] = 1;
    record["action"] = 1;
    record["default"] = true;
    record["linkurl"] = NSBundle::mainBundle()->pathForResource(kTipsPage, "").value_or(std::string());
    record["id"] = kTipsAdId;
    record["imageurl_double"] = "home_block_ad_double.png";
    return record;
}

Value PXAdSystem::partnerRecord() {
    Value record = Value::dict();
    record["title"] = "口袋购物";
    record["type"] = 1;
    record["action"] = 3;
    record["default"] = true;
    // The link opens the partner app by its URL scheme, and the store id also serves as the record
    // id used for marking.
    record["linkurl"] = KouDaiUtil::appscheme() + "://";
    record["appstoreid"] = KouDaiUtil::appid();
    record["id"] = KouDaiUtil::appid();
    record["imageurl_double"] = "home_block_koudai_double.png";
    return record;
}
