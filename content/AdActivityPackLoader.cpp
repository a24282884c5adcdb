/*
 * Carries one campaign pack from ad record to disk. start checks the record and either reports
 * ready at once or deletes the old pack and downloads the archive into tmp. downloaded closes the
 * progress alert and hands the archive to ActivityAdManager for unpacking, and unpacked stores the
 * record and calls ready. Each failure ends in showFailure, whose retry reruns start with the kept
 * record and callback; callbacks hold the loader weakly, so once it is released the chain stops
 * silently.
 */
#include "content/AdActivityPackLoader.h"

#include "Utilities/Net_Interface.h"
#include "Utilities/PXNetWorking.h"
#include "content/ActivityAdManager.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

namespace {

constexpr const char* kDomain = "activity-pack";

std::string textOf(const Value& value) {
    return value.toText().value_or(std::string());
}

bool isWebUrl(const std::string& url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

} // namespace

// A null network falls back to the shared one. The loader must be owned by a shared_ptr from the
// start, because every callback takes weak_from_this.
std::shared_ptr<AdActivityPackLoader> AdActivityPackLoader::create(std::shared_ptr<PXNetWorking> network) {
    return std::shared_ptr<AdActivityPackLoader>(
        new AdActivityPackLoader(network ? std::move(network) : PXNetWorking::sharedNetwork()));
}

AdActivityPackLoader::AdActivityPackLoader(std::shared_ptr<PXNetWorking> network)
    : m_network(std::move(network)) { }

std::string AdActivityPackLoader::downloadPathForId(const std::string& activityId) {
    // The tmp file is named by the id alone, e.g. id "spring_01" downloads to tmp/spring_01.
    return (Sandbox::tmp() / activityId).string();
}

void AdActivityPackLoader::start(const Value& record, std::function<void()> ready) {
    const std::string url = textOf(record["material_package"]);
    const std::string id = textOf(record["id"]);
    // A record without a package URL returns silently, before anything is kept.
    if (url.empty()) return;
    if (!isWebUrl(url) || !ActivityAdManager::isValidActivityId(id)) {
        logWarning(kDomain, "refused activity pack record");
        return;
    }
    // Kept before the on-disk check so that retry and unpacked can use them later.
    m_record = record;
    m_ready = std::move(ready);
    auto& manager = ActivityAdManager::sharedActivityAdManager();
    manager.setActivityId(id);
    // The pack counts as present only when the stored record's package URL equals this one, so a
    // new URL for the same id forces a fresh download.
    if (manager.checkActivityId() && manager.checkActivityPack(url)) {
        if (m_ready) m_ready();
        return;
    }
    if (!Net_Interface::isNetworkCanUse(true)) return;
    // Everything of this id is deleted first, so the new archive unpacks into an empty place and
    // no old record survives a failed download.
    manager.deleteLocalActivityForActivityId(id);
    download(url, id);
}

void AdActivityPackLoader::download(const std::string& url, const std::string& id) {
    auto cancel = PXActionButton::buttonWithTitle(kCancelTitle);
    std::weak_ptr<AdActivityPackLoader> weakSelf = weak_from_this();
    cancel->setAction([weakSelf, url] {
        // The partial file stays for a later resume.
        if (auto self = weakSelf.lock()) self->m_network->cancelDownloadForFileUrl(url, false);
    });
    m_progressAlert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        std::string(kProgressTitle), std::nullopt, cancel);
    m_progressAlert->setStyle(1);
    m_progressAlert->show();
    std::weak_ptr<ZEPAAlertView> weakAlert = m_progressAlert;
    m_network->setDownloadProgress(
        [weakAlert](int64_t, int64_t, int64_t, int64_t readForFile, int64_t expectedForFile) {
            auto alert = weakAlert.lock();
            // An expected size of 0 would divide by zero and is skipped; e.g. 512 of 2048 bytes
            // shows 0.25.
            if (alert && expectedForFile > 0)
                alert->setProgress(static_cast<float>(readForFile) / static_cast<float>(expectedForFile));
        },
        url);
    const std::string path = downloadPathForId(id);
    if (FileUtil::fileExists(path)) FileUtil::removeLeftover(path, kDomain);
    m_network->downloadFile(url, path, true, [weakSelf, path](bool success, const Value&, const auto& error) {
        if (!success || error) {
            logWarning(kDomain, "activity pack download failed: " + (error ? error->message : "no file"));
        }
        if (auto self = weakSelf.lock()) self->downloaded(success && !error, path);
    });
}

void AdActivityPackLoader::downloaded(bool success, const std::string& path) {
    // The progress alert closes on either outcome, before unpacking starts.
    if (m_progressAlert) m_progressAlert->dismiss();
    m_progressAlert.reset();
    if (!success) {
        showFailure();
        return;
    }
    std::weak_ptr<AdActivityPackLoader> weakSelf = weak_from_this();
    ActivityAdManager::sharedActivityAdManager().UnpackActivityFile(path, [weakSelf](Result<void> result) {
        if (auto self = weakSelf.lock()) self->unpacked(result);
    });
}

void AdActivityPackLoader::unpacked(const Result<void>& result) {
    if (!result) {
        // Why was logged where it was found.
        showFailure();
        return;
    }
    // Stored only now: a record beside a broken pack would count as ready for good.
    ActivityAdManager::sharedActivityAdManager().saveActivityJson(m_record);
    if (m_ready) m_ready();
}

void AdActivityPackLoader::showFailure() {
    auto cancel = PXActionButton::buttonWithTitle(kCancelTitle);
    auto retry = PXActionButton::buttonWithTitle(kRetryTitle);
    std::weak_ptr<AdActivityPackLoader> weakSelf = weak_from_this();
    retry->setAction([weakSelf] {
        // Retry runs the whole start again, including the on-disk check and the deletion before
        // downloading.
        if (auto self = weakSelf.lock()) self->start(self->m_record, self->m_ready);
    });
    m_failureAlert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        std::nullopt, std::string(kFailureMessage), cancel, {retry});
    m_failureAlert->show();
}
