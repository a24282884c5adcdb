#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <functional>
#include <memory>
#include <string>

class PXNetWorking;
class ZEPAAlertView;

/// Brings an activity campaign's pack on disk for the ad browser: at once when the pack of
/// that package URL is there, else downloaded with resume under a progress alert (cancel
/// keeps the partial file) and unpacked. The pack counts as ready, and its record is stored,
/// only once the archive unpacked into a readable pack; a failed download or a broken archive
/// offers a retry. Main queue only.
class AdActivityPackLoader : public std::enable_shared_from_this<AdActivityPackLoader> {
public:
    static constexpr const char* kProgressTitle = "表情加载中....请稍后";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kRetryTitle = "重试";
    static constexpr const char* kFailureMessage = "网络异常，表情加载失败，请重试。";

    static std::shared_ptr<AdActivityPackLoader> create(std::shared_ptr<PXNetWorking> network = nullptr);

    /// Starts for the ad record ("id" and "material_package"); `ready` runs once the pack is
    /// there. A record without a package URL, or with an id that cannot name a folder, does
    /// nothing; offline it shows the offline alert.
    void start(const Value& record, std::function<void()> ready);

    const std::shared_ptr<ZEPAAlertView>& progressAlert() const { return m_progressAlert; }
    const std::shared_ptr<ZEPAAlertView>& failureAlert() const { return m_failureAlert; }
    static std::string downloadPathForId(const std::string& activityId);

private:
    explicit AdActivityPackLoader(std::shared_ptr<PXNetWorking> network);
    void download(const std::string& url, const std::string& id);
    void downloaded(bool success, const std::string& path);
    void unpacked(const Result<void>& result);
    void showFailure();

    std::shared_ptr<PXNetWorking> m_network;
    Value m_record;
    std::function<void()> m_ready;
    std::shared_ptr<ZEPAAlertView> m_progressAlert;
    std::shared_ptr<ZEPAAlertView> m_failureAlert;
};
