/*
 * Builds the feedback GET from the comment, contact and type, the app version with its channel,
 * and the device, and keeps m_request as the single in-flight slot. Each answer is mapped to Sent,
 * Failed or Refused before finish tells the delegate. Feedback saved with saveFeedback lives in
 * three user-defaults keys. sendLocalFeedback sends what is kept and remembers it in m_localSent,
 * and clearLocalFeedback removes the keys only while they still hold that same text. isSending is
 * true from the moment the request is created until its callback clears m_request, just before
 * finish runs, so a delegate may start a new send from inside its callback.
 */
#include "services/PXSendFeedback.h"

#include "Utilities/NSString+Codec.h"
#include "Utilities/NSString+VersionUtil.h"
#include "content/ContentServer.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/net/HttpOperation.h"
#include "services/DeviceVersion.h"

#include <utility>
#include <vector>

namespace {

constexpr const char* kDomain = "feedback";
constexpr const char* kDefaultChannel = "8888";

} // namespace

std::shared_ptr<PXSendFeedback> PXSendFeedback::create() {
    return std::shared_ptr<PXSendFeedback>(new PXSendFeedback());
}

bool PXSendFeedback::hasServer() {
    return !ContentServer::urlForPath(kServerBaseUrlKey, kPath).empty();
}

PXSendFeedback::~PXSendFeedback() {
    if (m_request) m_request->cancel();
}

std::string PXSendFeedback::channelId() {
    auto path = NSBundle::mainBundle()->pathForResource("Channel", "plist");
    if (!path) return kDefaultChannel;
    auto list = PropertyList::readFile(*path);
    if (!list) return kDefaultChannel;
    auto id = (*list)["ChannelID"].toText();
    // An empty ChannelID also falls back to the default, just like a missing list or key.
    return id && !id->empty() ? *id : kDefaultChannel;
}

std::string PXSendFeedback::feedbackQuery(
    const std::string& comment, const std::string& contact, const std::string& type) {
    // The version joins the app version and the channel, for example "2.1.8888" for app version
    // "2.1" with no Channel list in the bundle.
    std::vector<std::pair<std::string, std::string>> fields {
        {"software", "REDIV"},
        {"version", NSStringVersionUtil::appVersion() + "." + channelId()},
        {"os", DeviceVersion::systemVersion()},
        {"from", "App Store"},
        {"message", comment},
        {"itype", type},
        {"module", DeviceVersion::modelIdentifier()},
    };
    // An empty contact is left out entirely, so the query holds seven fields in that case and
    // eight otherwise.
    if (!contact.empty()) fields.emplace_back("contact", contact);
    std::string query;
    for (const auto& [name, value] : fields) {
        // An ampersand goes before every field but the first, giving "software=REDIV&version=..."
        // with both names and values escaped.
        if (!query.empty()) query += '&';
        query += NSStringCodec::URLEncodedString(name) + "=" + NSStringCodec::URLEncodedString(value);
    }
    return query;
}

void PXSendFeedback::sendFeedback(
    const std::string& comment, const std::string& contact, const std::string& type) {
    // Returns without telling the delegate; the answer to the request already under way will do
    // that.
    if (isSending()) {
        logInfo(kDomain, "a feedback request is under way; not sent again");
        return;
    }
    std::weak_ptr<PXSendFeedback> weakSelf = weak_from_this();
    const std::string url = ContentServer::urlForPath(kServerBaseUrlKey, kPath);
    if (url.empty()) {
        logInfo(kDomain, "no feedback server set; feedback not sent");
        // Posted to a later pass of the main queue, so the delegate never hears of the failure
        // inside the caller's sendFeedback call.
        DispatchQueue::main()->async([weakSelf] {
            if (auto self = weakSelf.lock()) self->finish(Outcome::Failed);
        });
        return;
    }
    const std::string requested = url + "?" + feedbackQuery(comment, contact, type);
    HttpRequest request = HttpRequest::get(requested);
    request.timeoutSeconds = kTimeout;
    // Any status is an answer here: the outcome depends on it.
    request.acceptedStatusCodes.addRange(100, 599);
    m_request = HttpOperation::create(std::move(request), [weakSelf](Result<HttpResponse> answer) {
        auto self = weakSelf.lock();
        if (!self) return;
        // The slot is cleared before finish, so isSending is false while the delegate runs and a
        // retry from its callback is not ignored.
        self->m_request.reset();
        if (!answer) {
            logInfo(kDomain, "feedback request failed: " + answer.error().message);
            return self->finish(Outcome::Failed);
        }
        // A redirect that led to anything but a 2xx answer is no word from the feedback server.
        // The transfer says whether it followed one: the address it reports is written as it
        // sent it, which differs from the setting's text without any redirect.
        const bool redirected = answer->redirectCount > 0;
        // For example, a redirect that ends in 404 becomes Failed rather than Refused, so kept
        // feedback stays for another try. A redirect that ends in 503 is Failed anyway, and one
        // that ends in 200 is Sent.
        const Outcome outcome = redirected && outcomeOfStatus(answer->statusCode) == Outcome::Refused
            ? Outcome::Failed
            : outcomeOfStatus(answer->statusCode);
        if (outcome != Outcome::Sent)
            logInfo(kDomain, "feedback answered " + std::to_string(answer->statusCode));
        self->finish(outcome);
    });
    m_request->start();
}

PXSendFeedback::Outcome PXSendFeedback::outcomeOfStatus(int status) {
    // For example, 204 is Sent, 304 is Failed because it is below 400, 404 is Refused, and 429 and
    // 503 are Failed.
    if (status >= 200 && status < 300) return Outcome::Sent;
    // "Later" (a timeout, too many requests, the server's own trouble) and an answer that is no
    // answer (a redirect that led nowhere, "not modified"): the same text may pass another time.
    if (status == 408 || status == 429 || status < 400 || status >= 500) return Outcome::Failed;
    // The server read it and will refuse the same text again.
    return Outcome::Refused;
}

void PXSendFeedback::finish(Outcome outcome) {
    // The delegate may drop its last reference to this sender inside its callback; this shared
    // pointer keeps the object alive until finish returns. It relies on create, which puts every
    // sender in a shared_ptr.
    auto keepAlive = shared_from_this();
    auto delegate = m_delegate.lock();
    if (!delegate) return;
    switch (outcome) {
    case Outcome::Sent:
        return delegate->sendFeedbackFinished(*this);
    case Outcome::Failed:
        return delegate->sendFeedbackFailed(*this);
    case Outcome::Refused:
        return delegate->sendFeedbackRefused(*this);
    }
}

void PXSendFeedback::saveFeedback(
    const std::string& comment, const std::string& contact, const std::string& type) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(comment), kContentKey);
    defaults->setObject(Value(contact), kContactKey);
    defaults->setObject(Value(type), kTypeKey);
    defaults->synchronize();
}

bool PXSendFeedback::needSendFeedback() const {
    // Only the content key is checked: a saved empty comment still counts as feedback to send,
    // since an empty text is not null.
    return !NSUserDefaults::standardUserDefaults()->objectForKey(kContentKey).isNull();
}

namespace {

std::array<std::string, 3> keptFeedback() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // A key that is missing reads as an empty text.
    return {defaults->stringForKey(PXSendFeedback::kContentKey).value_or(""),
        defaults->stringForKey(PXSendFeedback::kContactKey).value_or(""),
        defaults->stringForKey(PXSendFeedback::kTypeKey).value_or("")};
}

} // namespace

void PXSendFeedback::sendLocalFeedback() {
    auto kept = keptFeedback();
    // While a send is under way, m_localSent keeps what that earlier send read; sendFeedback below
    // then returns without sending.
    if (!isSending()) m_localSent = kept;
    sendFeedback(kept[0], kept[1], kept[2]);
}

void PXSendFeedback::clearLocalFeedback() {
    // The exchange empties m_localSent, so a later clear removes the keys without comparing. For
    // example, if a send read A and the user then saved B, clearing compares A with B and keeps B
    // for its own send.
    const auto sent = std::exchange(m_localSent, std::nullopt);
    if (sent && *sent != keptFeedback()) {
        logInfo(kDomain, "feedback kept while the earlier one was on its way waits for its own send");
        return;
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (const char* key : {kContentKey, kContactKey, kTypeKey})
        defaults->removeObjectForKey(key);
    defaults->synchronize();
}
