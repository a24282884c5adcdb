/*
 * Implements the shared machinery of the account clients: the factory that picks a client type,
 * the post-text length rule, drafts through a store that subclasses supply, location fixes,
 * login-expiry rules and the single share request. startShareRequest() pairs each HTTP operation
 * with a deadline timer on the main queue. A serial number, bumped each time a request is dropped,
 * lets late completions, timeouts and progress from an old request fall away. Delegates are weak
 * pointers, and clearDelegatesOwnedBy() clears them by comparing owners.
 */
#include "sharing/PXShareBaseClient.h"

#include "Utilities/LocalizedStrings.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/UTF16.h"
#include "kit/sdk/AppSettings.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIImage.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/PXShareToTencentClient.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr const char* kLocationFailedText = "获取地理位置失败,请确认定位功能已打开";

// True for the empty string as well as for ASCII spaces alone; other whitespace does not count.
bool isOnlyAsciiSpaces(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

} // namespace

std::shared_ptr<PXShareBaseClient> PXShareBaseClient::clientFromType(int type) {
    std::shared_ptr<PXShareBaseClient> client;
    // Each test runs on its own, and a type that no test matches leaves client null, so nothing is
    // returned.
    if (type == kShareClientTypeSina) client = PXShareClientSina::clientFromType(type);
    if (type == kShareClientTypeRenRen) client = PXShareClientRenRen::create();
    if (type == kShareClientTypeQzone || type == kShareClientTypeTencentWeibo)
        client = PXShareToTencentClient::create();
    if (!client) return nullptr;
    client->setType(type);
    client->setUserInfoSave(true);
    return client;
}

std::shared_ptr<PXShareBaseClient> PXShareBaseClient::create() {
    // init() must follow the shared_ptr's construction, because it calls shared_from_this(), which
    // needs an owner to exist.
    std::shared_ptr<PXShareBaseClient> client(new PXShareBaseClient());
    client->init();
    return client;
}

void PXShareBaseClient::init() {
    m_locationManager = CLLocationManager::create();
    m_locationManager->setDesiredAccuracy(CLLocationManager::kCLLocationAccuracyBest);
    // The client is registered as the manager's delegate, so the manager reports location results
    // back to this object.
    m_locationManager->setDelegate(std::static_pointer_cast<CLLocationManagerDelegate>(shared_from_this()));
    m_location.reset();
}

PXShareBaseClient::~PXShareBaseClient() {
    // No callback may reach a screen once its client is gone.
    m_delegate.reset();
    m_loginDelegate.reset();
    m_progressDelegate.reset();
    m_followersDelegate.reset();
    cancelShareRequest();
}

int PXShareBaseClient::calculateTextNumber(const std::string& text) const {
    double units = 0;
    // Each UTF-16 unit above 126 counts 1 and anything else counts half, rounded up at the end.
    // For example, "ab" gives 1, and "abc" gives 1.5, which rounds to 2.
    for (char16_t unit : toUTF16(text))
        units += unit > 126 ? 1 : 0.5;
    return static_cast<int>(std::ceil(units));
}

void PXShareBaseClient::updateStatusValid(const std::string& status) {
    // A post needs at least one counted unit and something besides spaces, so "   " is refused
    // even though it counts 2.
    m_statusValid = calculateTextNumber(status) != 0 && !isOnlyAsciiSpaces(status);
}

std::string PXShareBaseClient::lastDraft() const {
    auto store = draftStore();
    if (!store) return {};
    // A store with no kept draft falls back to the default topic.
    return store->draft().value_or(defaultTopic());
}

NSRange PXShareBaseClient::lastCursor() const {
    auto store = draftStore();
    return store ? store->cursor() : NSRange {};
}

void PXShareBaseClient::saveDraft(const std::string& draft, NSRange cursor) {
    if (auto store = draftStore()) store->save(draft, cursor);
}

void PXShareBaseClient::removeDraftAndCursor() {
    if (auto store = draftStore()) store->remove();
}

void PXShareBaseClient::shareWithStatusImage(const std::string& status, const UIImage&) {
    updateStatusValid(status);
}

void PXShareBaseClient::shareWithStatusImageData(const std::string& status, const std::vector<uint8_t>&) {
    updateStatusValid(status);
}

bool PXShareBaseClient::isAuthorized() {
    return !m_userId.empty() && !m_accessToken.empty();
}

void PXShareBaseClient::cancelShareRequest() {
    // The progress listener is dropped too, unlike a plain replacement of the request.
    m_progressDelegate.reset();
    dropShareRequest();
}

void PXShareBaseClient::dropShareRequest() {
    // The serial is bumped before cancel(), so a completion that cancel() might deliver already
    // finds a stale serial.
    ++m_shareRequestSerial; // the dropped request's completion and progress go nowhere
    if (m_shareRequestDeadline) m_shareRequestDeadline->cancel();
    m_shareRequestDeadline.reset();
    if (m_shareRequest) m_shareRequest->cancel();
    m_shareRequest.reset();
}

void PXShareBaseClient::cleanAuthentication() {
    m_userId.clear();
    m_accessToken.clear();
}

void PXShareBaseClient::startUpdatingLocation() {
    if (!m_locationManager) return;
    const std::string latitude = AppSettings::stringForKey(kFixedLatitudeKey);
    const std::string longitude = AppSettings::stringForKey(kFixedLongitudeKey);
    // A fixed place needs both settings; if either is missing, any fixed coordinate is cleared.
    if (latitude.empty() || longitude.empty())
        CLLocationManager::setFixedCoordinate(std::nullopt);
    else
        CLLocationManager::setFixedCoordinate(
            CLLocationCoordinate2D {doubleValueOfText(latitude), doubleValueOfText(longitude)});
    m_locationManager->startUpdatingLocation();
    if (!latitude.empty() && !longitude.empty()) return;
    // The machine's place is its only source: without one no fix ever comes, so the search
    // fails (later, as a real source would) instead of spinning on.
    std::weak_ptr<CLLocationManager> weakManager = m_locationManager;
    // The failure is posted rather than raised here, so it arrives after startUpdatingLocation()
    // has returned; a freed manager receives none.
    DispatchQueue::main()->async([weakManager] {
        if (auto manager = weakManager.lock())
            manager->injectFailure(makeError("location", "no place is set"));
    });
}

void PXShareBaseClient::stopUpdatingLocation() {
    if (m_locationManager) m_locationManager->stopUpdatingLocation();
}

void PXShareBaseClient::locationManagerDidUpdateToLocation(
    CLLocationManager& manager, const CLLocation& newLocation, const std::optional<CLLocation>&) {
    // A stale or vague fix is no place to post from; keep waiting for a better one.
    if (newLocation.timeIntervalSinceNow() < -kLocationMaxAge) return;
    // A negative accuracy marks an unusable fix; one over 100 is too vague.
    if (newLocation.horizontalAccuracy < 0 || newLocation.horizontalAccuracy > kLocationMaxAccuracy) return;
    m_location = CLLocationCoordinate2D {static_cast<float>(newLocation.coordinate.latitude),
        static_cast<float>(newLocation.coordinate.longitude)};
    // Holds the client while its delegate runs, since the delegate may drop it.
    auto keepAlive = shared_from_this();
    if (auto listener = delegate()) listener->locationManagerDidUpdateToLocation(manager, newLocation);
    // The first accepted fix ends the search.
    manager.stopUpdatingLocation();
}

void PXShareBaseClient::locationManagerDidFailWithError(CLLocationManager& manager, const Error& error) {
    manager.stopUpdatingLocation();
    UIAlertView::create("", kLocationFailedText, {}, LocalizedStrings::text("GUI_TEXT_OK"))->show();
    if (auto listener = delegate()) listener->locationManagerDidFailWithError(manager, error);
}

void PXShareBaseClient::startShareRequest(
    HttpRequest request, ShareResponseHandler handler, Progress progress, std::optional<AnswerBounds> given) {
    dropShareRequest();
    const uint64_t serial = m_shareRequestSerial;
    std::weak_ptr<PXShareBaseClient> weakSelf = weak_from_this();
    // Without given bounds, an upload takes kPostBounds (256 KiB, 600 s) and anything else
    // kAnswerBounds (256 KiB, 30 s).
    const AnswerBounds bounds = given.value_or(progress == Progress::Upload ? kPostBounds : kAnswerBounds);
    // Bounds only ever tighten: a request asking for 1 MiB is cut to 256 KiB.
    request.maxBodyBytes = std::min(request.maxBodyBytes, bounds.maxBytes);
    request.deadlineSeconds = bounds.deadline;
    // Shared by the completion and the deadline timer. Whichever runs first ends the other (one by
    // cancelling the timer, the other by dropping the request), so the handler runs once.
    auto finish = std::make_shared<ShareResponseHandler>(std::move(handler));
    m_shareRequest
        = HttpOperation::create(std::move(request), [weakSelf, serial, finish](Result<HttpResponse> answer) {
              auto self = weakSelf.lock();
              if (!self || self->m_shareRequestSerial != serial) return;
              if (self->m_shareRequestDeadline) self->m_shareRequestDeadline->cancel();
              self->m_shareRequestDeadline.reset();
              self->m_shareRequest.reset();
              (*finish)(*self, std::move(answer));
          });
    // The transfer's own bound runs on the wall clock; this one on the app's, so that the whole
    // request ends when the app's time says so.
    m_shareRequestDeadline = DispatchQueue::main()->after(bounds.deadline, [weakSelf, serial, finish] {
        auto self = weakSelf.lock();
        if (!self || self->m_shareRequestSerial != serial) return;
        auto keepAlive = self;
        self->dropShareRequest();
        (*finish)(*self, makeError("http", "the answer did not come in time", kHttpErrorTimedOut));
    });
    if (progress == Progress::Download) {
        m_shareRequest->setDownloadProgress([weakSelf, serial](const DownloadProgress& step) {
            auto self = weakSelf.lock();
            // Progress is skipped when the total size is unknown or zero, which also avoids
            // dividing by zero.
            if (!self || self->m_shareRequestSerial != serial || step.totalBytesExpected <= 0) return;
            if (auto listener = self->m_progressDelegate.lock())
                listener->setProgress(
                    static_cast<float>(step.totalBytesRead) / static_cast<float>(step.totalBytesExpected));
        });
    }
    if (progress == Progress::Upload) {
        m_shareRequest->setUploadProgress([weakSelf, serial](const UploadProgress& progress) {
            auto self = weakSelf.lock();
            if (!self || self->m_shareRequestSerial != serial || progress.totalBytesExpected <= 0) return;
            if (auto listener = self->m_progressDelegate.lock())
                listener->setProgress(static_cast<float>(progress.totalBytesWritten)
                    / static_cast<float>(progress.totalBytesExpected));
        });
    }
    m_shareRequest->start();
}

std::string PXShareBaseClient::setting(const char* key) {
    return AppSettings::stringForKey(key);
}

HttpStatusCodes PXShareBaseClient::everyStatus() {
    HttpStatusCodes codes;
    // Every status from 100 to 599 counts as an answer.
    codes.addRange(100, 599);
    return codes;
}

std::optional<double> PXShareBaseClient::loginLifetime(const Value& expiresIn) {
    double seconds = 0;
    if (expiresIn.isInt() || expiresIn.isReal()) {
        seconds = expiresIn.toDouble();
    } else if (expiresIn.isString()) {
        const std::string& text = expiresIn.asString();
        const char* end = text.data() + text.size();
        // The whole text must parse: "3600" gives 3600, while "3600s", "" and " 3600" give
        // nothing.
        auto [at, error] = std::from_chars(text.data(), end, seconds);
        if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // "nan" and "inf" parse, but are refused here. A huge value such as 1e12 is cut to
    // kMaxLoginLifetime (157,680,000 seconds).
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    return std::min(seconds, kMaxLoginLifetime);
}

bool PXShareBaseClient::loginIsLive(double expiry) {
    const double now = Clock::current().wallNow();
    // A NaN expiry fails the isfinite() test, so a stored value that is not a date reads as a
    // login that has ended.
    return std::isfinite(expiry) && expiry > now && expiry <= now + kMaxLoginLifetime;
}

double PXShareBaseClient::storedLoginExpiry(const Value& stored) {
    return stored.isDate() ? stored.asDate().secondsSince1970 : std::nan("");
}

Value PXShareBaseClient::parseJSON(const std::string& body) {
    auto parsed = JSON::parse(body);
    // A body that fails to parse gives a default Value.
    return parsed ? *parsed : Value();
}

namespace {

template <typename T> void clearIfOwnedBy(std::weak_ptr<T>& slot, const std::weak_ptr<const void>& owner) {
    // Two weak pointers with the same owner are ordered neither way, so the slot matches no matter
    // which interface it stores. This still holds once the owner has expired.
    if (!slot.owner_before(owner) && !owner.owner_before(slot)) slot.reset();
}

} // namespace

void PXShareBaseClient::clearDelegatesOwnedBy(const std::weak_ptr<const void>& owner) {
    // An owner of nothing would match only the empty slots: nothing to clear.
    clearIfOwnedBy(m_delegate, owner);
    clearIfOwnedBy(m_loginDelegate, owner);
    clearIfOwnedBy(m_userInfoDelegate, owner);
    clearIfOwnedBy(m_albumsDelegate, owner);
    clearIfOwnedBy(m_uploadImageDelegate, owner);
    clearIfOwnedBy(m_followersDelegate, owner);
    clearIfOwnedBy(m_vipInfoDelegate, owner);
    clearIfOwnedBy(m_progressDelegate, owner);
}
