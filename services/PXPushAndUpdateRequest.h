#pragma once

#include "kit/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>

class HttpOperation;

/// Told how a fetch of the push-and-update document ended. Every callback is optional.
class PXPushAndUpdateRequestDeleage {
public:
    virtual ~PXPushAndUpdateRequestDeleage() = default;
    virtual void checkAllFinished(const Value& document) { }
    virtual void checkAllFailed(const Value& userInfo) { }
    virtual void checkVersionUpateFinished(const Value& document) { }
    virtual void checkVersionUpateFailed(const Value& userInfo) { }
};

/// GETs "/push/rediv.json" from the push server, for the periodic check or the manual one. Only
/// a 200 answer whose body is a JSON object is reported as finished (with that object); any
/// other answer, a failed request or an unset server is reported as failed. Freeing the object
/// cancels its requests. Main queue only; callbacks arrive on the main queue.
class PXPushAndUpdateRequest : public std::enable_shared_from_this<PXPushAndUpdateRequest> {
public:
    /// The user-defaults key (else the app setting) of the push server's base address.
    static constexpr const char* kServerBaseUrlKey = "PushServerBaseURL";
    static constexpr const char* kDocumentPath = "push/rediv.json";
    /// The document holds a few notices: a longer answer is refused unread.
    static constexpr uint64_t kMaxDocumentBytes = 64 * 1024;

    static std::shared_ptr<PXPushAndUpdateRequest> create();
    ~PXPushAndUpdateRequest();

    void setDelegate(std::weak_ptr<PXPushAndUpdateRequestDeleage> delegate) {
        m_delegate = std::move(delegate);
    }
    void checkAll();
    void checkVersionUpdate();
    void canceledChecks();

private:
    enum class Kind { Periodic, Manual };

    PXPushAndUpdateRequest() = default;
    void start(Kind kind);
    void report(Kind kind, bool finished, const Value& value) const;
    void answerParsed(Kind kind, uint64_t check, std::optional<Value> document);
    uint64_t& checksStarted(Kind kind) { return kind == Kind::Periodic ? m_checks : m_updateChecks; }

    std::weak_ptr<PXPushAndUpdateRequestDeleage> m_delegate;
    std::shared_ptr<HttpOperation> m_checkRequest;
    std::shared_ptr<HttpOperation> m_updateCheckRequest;
    // Counts per kind, so that a document parsed for a check since cancelled or replaced is dropped.
    uint64_t m_checks {0};
    uint64_t m_updateChecks {0};
};
