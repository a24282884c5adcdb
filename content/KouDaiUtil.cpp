/*
 * Reads the partner app's settings, checks whether its URL scheme can be opened, and builds and
 * posts the click report. The report URL joins the partner host's report path with the app word,
 * the position and the enciphered device text, and it is posted with one retry on a timeout.
 */
#include "content/KouDaiUtil.h"

#include "Utilities/UIDevice+Hardware.h"
#include "content/ContentServer.h"
#include "engine/PXEncoder.h"
#include "kit/net/HttpOperation.h"
#include "kit/sdk/AppSettings.h"
#include "kit/uikit/UIApplication.h"

namespace {

// The cipher reads exactly this many key bytes from the setting, so a key of any other length
// turns off the device text and with it the report.
constexpr size_t kCipherKeyLength = 8;
constexpr double kReportTimeout = 30;

void sendReport(const std::string& url, bool retryOnTimeout) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutSeconds = kReportTimeout;
    auto operation
        = HttpOperation::create(std::move(request), [url, retryOnTimeout](Result<HttpResponse> answer) {
              // Only a timeout is retried, and the retry passes false, so a report is posted at
              // most twice; any other answer is ignored.
              if (!answer && answer.error().code == kHttpErrorTimedOut && retryOnTimeout)
                  sendReport(url, false);
          });
    operation->start();
}

} // namespace

std::string KouDaiUtil::appid() {
    return AppSettings::stringForKey(kAppIdSetting);
}

std::string KouDaiUtil::itunesurl() {
    return AppSettings::stringForKey(kStoreUrlSetting);
}

bool KouDaiUtil::isInstalled() {
    return UIApplication::sharedApplication().canOpenURL(appscheme() + "://");
}

std::string KouDaiUtil::adDeviceInfo() {
    const std::string key = AppSettings::stringForKey(kDeviceInfoKeySetting);
    if (key.size() != kCipherKeyLength) return {};
    // Both fields carry the per-install random id: no hardware address leaves the machine.
    const std::string device = UIDeviceHardware::minimacaddress().value_or(std::string());
    const std::string text = "m=" + device + "&i=" + device;
    return PXEncoder::DESEncipherString(text, reinterpret_cast<const uint8_t*>(key.data()));
}

std::string KouDaiUtil::appWordForType(int appType) {
    switch (appType) {
    case 1:
        return "vobelo";
    case 2:
        return "sabiro";
    case 3:
        return "lumira";
    default:
        return "app";
    }
}

std::string KouDaiUtil::reportUrl(int appType, int position) {
    const std::string base = ContentServer::urlForPath(kHostKey, kReportPath);
    const std::string info = adDeviceInfo();
    // If either piece is missing the URL is empty, and sendUserInfoForApp then sends nothing.
    if (base.empty() || info.empty()) return {};
    return urlWithQuery(
        base, {{"app", appWordForType(appType)}, {"pos", std::to_string(position)}, {"info", info}});
}

void KouDaiUtil::sendUserInfoForApp(int appType, int position) {
    const std::string url = reportUrl(appType, position);
    if (!url.empty()) sendReport(url, true);
}
