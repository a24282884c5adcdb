/*
 * Plays switches to other apps. install sets a player that sends the app to the background and
 * then, on the main queue, shows the notice built by noticeFor.
 */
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
    // A delivered switch reads "已发送到" plus the name, otherwise "已切换到"; an unknown app id appears
    // as given.
    return (appSwitch.delivered ? "已发送到" : "已切换到") + nameOf(appSwitch.app);
}

void install() {
    AppSwitch::setPlayer([](const AppSwitch& appSwitch) {
        // The phone's app leaves its requests behind in the background.
        UIApplication::sharedApplication().handOverToAnotherApp(true);
        // The capture copies appSwitch, since the task runs after the player returns.
        DispatchQueue::main()->async([appSwitch] { ProgressHUD::showImage(nullptr, noticeFor(appSwitch)); });
    });
}

} // namespace OtherApps
