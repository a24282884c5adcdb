#include "app/OtherApps.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/sdk/AppSwitch.h"
#include "kit/uikit/UIApplication.h"

namespace OtherApps {

namespace {

std::string nameOf(const std::string& app) {
    if (app == "wechat") return "微信";
    if (app == "qq") return "QQ";
    if (app == "wallet") return "钱包";
    return app;
}

} // namespace

std::string noticeFor(const AppSwitch& appSwitch) {
    return (appSwitch.delivered ? "已发送到" : "已切换到") + nameOf(appSwitch.app);
}

void install() {
    AppSwitch::setPlayer([](const AppSwitch& appSwitch) {
        // After the event that sent it, as the system switches apps once the app's turn ends.
        DispatchQueue::main()->async([appSwitch] {
            auto& application = UIApplication::sharedApplication();
            // The phone's app leaves its requests behind in the background; here nobody leaves the
            // window, so the return follows at once.
            if (application.applicationState() != UIApplicationState::Background) {
                application.enterBackground();
                application.enterForeground();
            }
            ProgressHUD::showImage(nullptr, noticeFor(appSwitch));
        });
    });
}

} // namespace OtherApps
