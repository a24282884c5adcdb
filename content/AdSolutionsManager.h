#pragma once

#include "kit/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class HttpOperation;

/// Told the chosen record after each ad list has loaded.
class AdSolutionsManagerDelegate {
public:
    virtual ~AdSolutionsManagerDelegate() = default;
    virtual void didAdvertSelectFin(const Value&) { }
};

/// The older ad list beside the ad system: two list documents and one single-record document,
/// the records that apply to this version kept in memory, one chosen by weight, and the share
/// texts of the last marked ad. Its requests carry no session state of their own, so nothing
/// process-wide is cleared before them. One shared instance; main queue only.
class AdSolutionsManager : public std::enable_shared_from_this<AdSolutionsManager> {
public:
    using RandomSource = std::function<uint32_t()>;

    /// User-defaults keys of the two hosts.
    static constexpr const char* kAdHostKey = "LegacyAdServerBaseURL";
    static constexpr const char* kStatisticsHostKey = "LegacyAdStatisticsServerBaseURL";
    static constexpr const char* kListPath = "iphone/sabiroad.json";
    static constexpr const char* kAreaPath = "get_area_adver.php";
    static constexpr const char* kRightTabPath = "iphone/pxsb_recommended.json";

    static std::shared_ptr<AdSolutionsManager> shareAdSolutionsManager();
    /// A manager of its own that starts its requests (tests; the app uses the shared one).
    static std::shared_ptr<AdSolutionsManager> create(RandomSource random = {});
    ~AdSolutionsManager();

    std::optional<std::string> shareTextForKey(std::string_view key) const;
    bool markAD(const Value& record);
    /// The record to show: a fresh weighted choice, or the default record (and the requests
    /// start again when the network is usable).
    Value AD();
    void clearActivity() { m_shareInfo = Value(); }
    static Value defaultRecord();
    /// The list rule of versions: "-x" shows below x, any other from it on.
    static bool acceptsVersion(const Value& record);

    void setDelegate(std::weak_ptr<AdSolutionsManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    void setRandomSource(RandomSource source) { m_randomSource = std::move(source); }
    const Value& nowAdInfo() const { return m_nowAdInfo; }
    const Value& rightTabAD() const { return m_rightTabAD; }
    const Value::Dict& ads() const { return m_ads; }
    const std::map<std::string, int64_t>& adWeights() const { return m_adWeights; }
    const std::shared_ptr<HttpOperation>& advertRequest() const { return m_advertRequest; }

private:
    explicit AdSolutionsManager(RandomSource random);
    void startRequestAd();
    void startRequestAreaAd();
    void startRequestRightAd();
    void storeEntries(const Value& entries);
    void didRequestAdFinished(const std::string& body);
    void didRequestAreaAdFinished(const std::string& body);
    void tellDelegate();
    Value chooseAdInfo();
    Value pickByWeight(int64_t sum);
    void resetWeights();
    void startList(const std::string& url, bool area);

    Value::Dict m_ads;
    std::map<std::string, int64_t> m_adWeights;
    Value m_shareInfo;
    std::weak_ptr<AdSolutionsManagerDelegate> m_delegate;
    std::shared_ptr<HttpOperation> m_advertRequest;
    std::shared_ptr<HttpOperation> m_rightRequest;
    Value m_nowAdInfo;
    Value m_rightTabAD = Value::dict();
    RandomSource m_randomSource;
};
