#pragma once

#include "kit/dispatch/Clock.h"
#include "kit/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class DispatchTimer;

/// Placements an ad can be asked for (requestAdAt).
enum AdPlacement : int {
    AdPlacementHome = 1,
    AdPlacementStartup = 2,
    AdPlacementShopping = 3,
    AdPlacementSecond = 4,
    AdPlacementPartner = 5,
    AdPlacementTips = 6,
};

/// The one shared source of ads: fetches the ad document (and, when it asks, the area
/// document) from the ad host, caches both as property lists in tmp, keeps per placement the
/// records that apply to this version and picks one by weight when asked. Tells its clients
/// when a fetch has ended with "PXAdSystemLoadFinishedNotification" and sends the click
/// statistics. A fetch that failed at the network level is tried again after a growing delay,
/// a bounded number of times per run. Main queue only.
class PXAdSystem : public std::enable_shared_from_this<PXAdSystem> {
public:
    using RandomSource = std::function<uint32_t()>;

    static constexpr const char* kLoadFinishedNotification = "PXAdSystemLoadFinishedNotification";
    /// User-defaults keys of the ad host and the ad statistics host (empty: no ads).
    static constexpr const char* kAdHostKey = "AdServerBaseURL";
    static constexpr const char* kStatisticsHostKey = "AdStatisticsServerBaseURL";
    static constexpr const char* kAdDocumentPath = "ad/iphonezepa.json";
    static constexpr const char* kAreaDocumentPath = "getarea_data.php";
    static constexpr const char* kStatisticsPath = "statistics.php";
    static constexpr const char* kAdFileName = "adInfo.plist";
    static constexpr const char* kAreaAdFileName = "areaAdInfo.plist";
    static constexpr const char* kTipsPage = "Secret/index.html";
    static constexpr const char* kTipsAdId = "-1";
    /// Server weights are clamped to this, so a hostile document cannot overflow the sum.
    static constexpr int64_t kMaxWeight = 1'000'000;
    /// The ad and area documents hold a few dozen records: longer answers are refused unread,
    /// and so are cache files beyond what such a document writes.
    static constexpr uint64_t kMaxDocumentBytes = 256 * 1024;
    static constexpr uint64_t kMaxCacheFileBytes = 4 * kMaxDocumentBytes;
    /// Network-level failures tried again per run, and the first delay (doubled each time).
    static constexpr int kMaxFetchRetries = 5;
    static constexpr TimeInterval kFirstRetryDelay = 5;

    /// The shared system of the sandbox's home; made again when the home moves.
    static std::shared_ptr<PXAdSystem> system();
    /// Replaces the shared instance (tests); null makes system() create a new one.
    static void setSystem(std::shared_ptr<PXAdSystem> system);
    /// A system of its own that loads its caches and starts fetching (tests; the app uses system()).
    static std::shared_ptr<PXAdSystem> create(RandomSource random = {});
    ~PXAdSystem();

    /// The record for an `AdPlacement`, or null; first fetches again when a retry is due.
    Value requestAdAt(int placement);
    /// Null until a fetch has ended; then the first record of "fifth".
    Value miniWebApp() const;
    Value additionAd() const;
    void markAd(const Value& record);
    void clearActivity();
    std::optional<std::string> shareTextForKey(std::string_view key) const;
    /// The version filter against the bundle version.
    static bool isMatchAd(const Value& record);
    void statisticsForAd(const Value& record);
    void statisticsWithUrl(const std::string& url);
    /// The weighted choice among the records kept for a placement key.
    Value randomAdForKey(std::string_view key);

    /// The built-in records, made fresh on every call.
    static Value tipsRecord();
    static Value partnerRecord();

    void setRandomSource(RandomSource source) { m_randomSource = std::move(source); }
    const Value& adDic() const { return m_adDic; }
    const Value& areaAdDic() const { return m_areaAdDic; }
    const Value& matchAdDic() const { return m_matchAdDic; }
    const std::string& activityID() const { return m_activityID; }
    bool isRequestFinished() const { return m_isRequestFinished; }
    bool isRequestFailed() const { return m_isRequestFailed; }
    int fetchFailures() const { return m_fetchFailures; }

private:
    explicit PXAdSystem(RandomSource random);
    /// Where the ad document of the sandbox's current home is cached.
    static std::string adFileOfHome();
    void loadCaches();
    void requestAdInfo();
    void requestAreaInfo();
    void adDocumentArrived(std::optional<std::string> body, bool networkFailure);
    void adDocumentParsed(std::optional<Value> document);
    void areaDocumentArrived(std::optional<std::string> body);
    void areaDocumentParsed(std::optional<Value> document);
    void networkFailed();
    void processAllAds();
    void matchAdInfo();
    void prefetchLaunchPicture();
    Value firstRecordOf(std::string_view key) const;

    Value m_adDic;
    Value m_areaAdDic;
    Value m_matchAdDic = Value::dict();
    Value::Dict m_markDic;
    std::string m_activityID;
    Value m_shareInfo;
    std::string m_adFilePath;
    std::string m_areaAdFilePath;
    bool m_isRequestFinished {false};
    bool m_isRequestFailed {true};
    bool m_retryDue {true};
    int m_fetchFailures {0};
    std::shared_ptr<DispatchTimer> m_retryTimer;
    RandomSource m_randomSource;
};
