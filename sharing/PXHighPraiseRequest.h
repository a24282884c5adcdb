#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class HttpOperation;

/// Asks the content server whether the share popups may invite the user to rate the app: the
/// document "json/praise_lead.json" and its "switch". One check at a time; cancelled when the
/// request is freed. Main queue only: the block runs there.
class PXHighPraiseRequest : public std::enable_shared_from_this<PXHighPraiseRequest> {
public:
    static constexpr const char* kDocumentPath = "json/praise_lead.json";
    static constexpr double kTimeout = 60;
    /// A few short texts: a longer answer is refused unread.
    static constexpr uint64_t kMaxDocumentBytes = 16 * 1024;

    static std::shared_ptr<PXHighPraiseRequest> create();
    ~PXHighPraiseRequest();

    /// Calls the block once with the switch: NO on any failure, a status other than 200, a body
    /// that is not a JSON object, or a missing or null "switch".
    void requestHighPraise(std::function<void(bool on)> complete);
    /// Stops the running check; its block is not called.
    void cancelRequest();

private:
    PXHighPraiseRequest() = default;

    std::shared_ptr<HttpOperation> m_operation;
};
