#include "services/PushNotificationController.h"

#include "content/ContentServer.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/net/HttpOperation.h"
#include "kit/uikit/UIActionSheet.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UITextField.h"
#include "kit/uikit/UITextView.h"
#include "kit/uikit/UIWindow.h"
#include "services/DeviceVersion.h"
#include "services/PXPushAlertView.h"
#include "services/PXPushAndUpdateRequest.h"
#include "services/PushDocumentFields.h"
#include "ui/PXWebViewController.h"

namespace F = PushDocumentFields;

namespace {

constexpr const char* kDomain = "push";
constexpr int kShowInAlert = 1;

std::shared_ptr<PushNotificationController>& instance() {
    static std::shared_ptr<PushNotificationController> controller;
    return controller;
}

bool closeSystemAlert(UIView& view) {
    if (auto* alert = dynamic_cast<UIAlertView*>(&view)) {
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        return true;
    }
    if (auto* sheet = dynamic_cast<UIActionSheet*>(&view)) {
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        return true;
    }
    return false;
}

// Text the person typed and has not sent: an editable text with something in it.
bool holdsTypedText(const UIView& view) {
    if (auto* text = dynamic_cast<const UITextView*>(&view);
        text && text->isEditable() && !text->text().empty())
        return true;
    if (auto* field = dynamic_cast<const UITextField*>(&view);
        field && field->isEnabled() && !field->text().empty())
        return true;
    for (const auto& subview : view.subviews())
        if (holdsTypedText(*subview)) return true;
    return false;
}

// Any screen the controller holds: its own, those it contains (a navigation's whole stack, not
// only the one in view) and those it presents.
bool holdsTypedText(const std::shared_ptr<UIViewController>& screen) {
    if (!screen) return false;
    if (screen->isViewLoaded() && holdsTypedText(*screen->view())) return true;
    for (const auto& child : screen->childViewControllers())
        if (holdsTypedText(child)) return true;
    return holdsTypedText(screen->presentedViewController());
}

std::shared_ptr<UIViewController> topmostScreen(std::shared_ptr<UIViewController> screen) {
    while (screen && screen->presentedViewController())
        screen = screen->presentedViewController();
    return screen;
}

} // namespace

PushNotificationController& PushNotificationController::shareController() {
    auto& controller = instance();
    if (!controller) controller.reset(new PushNotificationController());
    return *controller;
}

void PushNotificationController::resetForTesting() {
    instance().reset();
}

PushNotificationController::PushNotificationController() {
    const Value date = NSUserDefaults::standardUserDefaults()->objectForKey(kSendTimeKey);
    if (date.isDate()) m_lastSendTokenDate = date.asDate().secondsSince1970;
}

bool PushNotificationController::needToSendDeviceInfos(
    const std::string& token, const std::string& appVersion) const {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (defaults->stringForKey(kTokenKey) != token || defaults->stringForKey(kAppVersionKey) != appVersion
        || defaults->stringForKey(kSystemVersionKey) != DeviceVersion::systemVersion()
        || !m_lastSendTokenDate)
        return true;
    const double age = Clock::current().wallNow() - *m_lastSendTokenDate;
    // A registration dated ahead of the clock cannot be trusted to be recent.
    return age < 0 || age >= m_sendTokenPeriod * 86400;
}

void PushNotificationController::sendDeviceInfosToService(
    const std::string& token, const std::string& appVersion) {
    const std::string url
        = ContentServer::urlForPath(PXPushAndUpdateRequest::kServerBaseUrlKey, kRegistrationPath);
    if (url.empty()) {
        logInfo(kDomain, "no push server set; device token not registered");
        return;
    }
    const std::string systemVersion = DeviceVersion::systemVersion();
    const std::string model = DeviceVersion::modelIdentifier();
    logInfo(kDomain, "systemVersion =" + systemVersion + " currentDeviceName = " + model);
    if (m_request) m_request->cancel();
    std::weak_ptr<PushNotificationController> weakSelf = weak_from_this();
    m_request = HttpOperation::create(
        HttpRequest::postForm(url,
            {{"token", token}, {"version", appVersion}, {"device", model}, {"osversion", systemVersion}}),
        [weakSelf, token, appVersion, systemVersion](Result<HttpResponse> answer) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->m_request.reset();
            if (!answer) {
                logInfo(kDomain, "发送Push设备token到服务器失败 error:" + answer.error().message);
                return;
            }
            if (answer->statusCode != 200) {
                logInfo(kDomain, "[request responseStatusCode] = " + std::to_string(answer->statusCode));
                return;
            }
            auto reply = JSON::parse(answer->body);
            if (reply && F::integerField(*reply, "result") == 1)
                self->registered(token, appVersion, systemVersion);
            else
                logInfo(kDomain, "device token not accepted");
        });
    m_request->start();
}

void PushNotificationController::registered(
    const std::string& token, const std::string& appVersion, const std::string& systemVersion) {
    m_lastSendTokenDate = Clock::current().wallNow();
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(token), kTokenKey);
    defaults->setObject(Value(appVersion), kAppVersionKey);
    defaults->setObject(Value(systemVersion), kSystemVersionKey);
    defaults->setObject(Value(Value::Date {*m_lastSendTokenDate}), kSendTimeKey);
    defaults->synchronize();
}

void PushNotificationController::hideAllAlertView(const std::vector<std::shared_ptr<UIView>>& views) {
    for (const auto& view : views)
        if (!closeSystemAlert(*view))
            hideAllAlertView(std::vector(view->subviews())); // a copy: closing changes the list
}

void PushNotificationController::handlePushNotificationInfo(const Value& info, PushNotificationHost& host) {
    m_currentPushInfoDic = info;
    auto& application = UIApplication::sharedApplication();
    const auto openType = F::integerField(info, "ot");
    // A page whose address is refused opens nothing, so nothing of the person's screens (nor an
    // alert over them) goes for it: the notice shows over them as they are.
    std::optional<std::string> page;
    if (openType == kOpenTypeBrowser) {
        const auto url = F::textField(info, "u");
        if (!url) {
            logInfo(kDomain, "push link refused: the message names no address");
            return;
        }
        // The address comes from outside: only a web page opens, and the person is told when
        // nothing does.
        auto link = F::webLink(*url);
        if (!link) {
            logWarning(kDomain, "push link refused: " + link.error().message);
            application.noticeCannotOpenURL(*url);
            return;
        }
        page = *link;
    }
    std::vector<std::shared_ptr<UIView>> windows;
    for (const auto& window : application.windows())
        windows.push_back(window);
    hideAllAlertView(windows);

    const bool alertOnly = openType != kOpenTypeBrowser && F::integerField(info, "ib") == kShowInAlert;
    std::shared_ptr<UIViewController> presenter;
    // Another app's request shows its screens instead of the main ones. A page or an alert opens
    // over them, so that the person comes back to the request when it closes and can still
    // answer; a message that only brings the home screen leaves the request for it.
    if (auto window = host.pushHostWindow()) {
        auto root = window->rootViewController();
        if (root && root != host.pushHostNavigationController()) {
            if (alertOnly || openType == kOpenTypeBrowser)
                presenter = topmostScreen(root);
            else
                host.showMainScreens();
        }
    }
    if (auto navigation = host.pushHostNavigationController(); !presenter && navigation) {
        auto top = navigation->topViewController();
        if (top && host.isHomeScreen(*top) && !top->presentedViewController()
            && !navigation->presentedViewController())
            presenter = top;
    }
    // A fresh window with a fresh home screen drops every screen of the old one. The person may
    // be typing in one of them (feedback, a post): an alert needs no other screen, and a page
    // goes over the screens when one holds typed text.
    if (auto window = host.pushHostWindow(); !presenter && window) {
        auto root = window->rootViewController();
        if (root
            && (alertOnly || holdsTypedText(root) || holdsTypedText(host.pushHostNavigationController())))
            presenter = topmostScreen(root);
    }
    if (!presenter) {
        if (auto old = host.pushHostWindow()) old->resignKeyWindow();
        auto window = UIWindow::create(UIScreen::mainScreen().bounds());
        host.setPushHostWindow(window);
        window->makeKeyAndVisible();
        presenter = host.makeHomeScreen();
        auto navigation = UINavigationController::create(presenter);
        navigation->setNavigationBarHidden(true);
        host.setPushHostNavigationController(navigation);
        window->setRootViewController(navigation);
        window->layoutIfNeeded(); // the new home screen's view joins the window before it presents
    }

    if (page) {
        auto browser = UINavigationController::create(PXWebViewController::initWithUrl(*page));
        browser->setNavigationBarHidden(true);
        presenter->presentViewController(browser, false);
        return;
    }
    if (F::integerField(info, "ib") == kShowInAlert) showPushInfo(info);
}

void PushNotificationController::showPushInfo(const Value& info) {
    if (!info.isDict()) return;
    const auto titles = F::textsField(info, "b");
    std::string cancel = "取消";
    std::optional<std::string> other = std::string("下载");
    if (titles.size() >= 2) {
        cancel = titles[0];
        other = titles[1];
    } else if (titles.size() == 1) {
        cancel = titles[0];
        other.reset();
    }
    // Every button only closes the alert: the message is its text.
    auto alert = PXPushAlertView::initWithMainTitle(F::textField(info, "t"), F::textField(info, "s"),
        F::numberedMessage(F::textField(info, "c").value_or("")), {}, cancel, other);
    alert->setTag(F::intField(info, "id").value_or(0));
    alert->show();
}
