#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

class HttpOperation;
class PXSendFeedback;

/// Told how a feedback request ended. Every operation is optional.
class SendFeedbackDelegate {
public:
    virtual ~SendFeedbackDelegate() = default;
    virtual void sendFeedbackFinished(PXSendFeedback& sender) { }
    virtual void sendFeedbackFailed(PXSendFeedback& sender) { }
    /// The server refused this feedback (a 4xx answer but 408 and 429): the same request would
    /// be refused again. Unless overridden, a failure.
    virtual void sendFeedbackRefused(PXSendFeedback& sender) { sendFeedbackFailed(sender); }
};

/// Sends the user's comment and contact to the feedback server as the query of a GET, and keeps
/// feedback written while offline in the user defaults ("SendFeedbackContent",
/// "SendFeedbackContact", "SendFeedbackType") until it is cleared. Only a 2xx answer counts as
/// sent. 408, 429, a 5xx answer, no answer and a redirect that does not end in a 2xx answer are
/// failures, so that the feedback is kept for another try; any other 4xx answer is a refusal.
/// One request at a time: a send asked while one is under way (a second tap, a screen that
/// appears again) sends nothing, since the server may already have read the first; that one's
/// answer tells the delegate. Freeing the sender cancels its request, so no answer reaches a
/// sender that is gone. Main queue only.
class PXSendFeedback : public std::enable_shared_from_this<PXSendFeedback> {
public:
    /// The user-defaults key (else the app setting) of the feedback server's base address.
    static constexpr const char* kServerBaseUrlKey = "FeedbackServerBaseURL";
    static constexpr const char* kPath = "feedback_iphone.php";
    static constexpr const char* kContentKey = "SendFeedbackContent";
    static constexpr const char* kContactKey = "SendFeedbackContact";
    static constexpr const char* kTypeKey = "SendFeedbackType";
    static constexpr double kTimeout = 300;

    static std::shared_ptr<PXSendFeedback> create();
    /// Whether a feedback server is set.
    static bool hasServer();
    ~PXSendFeedback();

    void setDelegate(std::weak_ptr<SendFeedbackDelegate> delegate) { m_delegate = std::move(delegate); }
    /// Whether a request is under way, its answer not told yet.
    bool isSending() const { return m_request != nullptr; }
    void sendFeedback(const std::string& comment, const std::string& contact, const std::string& type);
    void saveFeedback(const std::string& comment, const std::string& contact, const std::string& type);
    bool needSendFeedback() const;
    void sendLocalFeedback();
    /// Forgets the kept feedback. After sendLocalFeedback(), only when what is kept is still what
    /// that send read: feedback saved while it was on its way waits for its own send.
    void clearLocalFeedback();

    /// The query after "?": software, version, os, from, message, itype, module and, when not
    /// empty, contact; every byte outside the unreserved set percent-escaped.
    static std::string feedbackQuery(
        const std::string& comment, const std::string& contact, const std::string& type);
    /// The "ChannelID" of the bundle's "Channel" list; "8888" when the list or the key is missing.
    static std::string channelId();

private:
    PXSendFeedback() = default;
    enum class Outcome { Sent, Failed, Refused };
    static Outcome outcomeOfStatus(int status);
    void finish(Outcome outcome);

    std::weak_ptr<SendFeedbackDelegate> m_delegate;
    std::shared_ptr<HttpOperation> m_request;
    /// The kept comment, contact and type that the last sendLocalFeedback() read.
    std::optional<std::array<std::string, 3>> m_localSent;
};
