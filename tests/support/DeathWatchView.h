#pragma once

// Tells a test that a screen it no longer holds was let go. Where is checked by the kit itself:
// a view destroyed off the main thread ends the program (DispatchQueue::requireMainThreadToDestroy).

#include "kit/uikit/UIView.h"

#include <atomic>
#include <memory>

/// What a DeathWatchView saw: whether it died.
struct DeathRecord {
    std::atomic<bool> died {false};
};

/// An empty view that notes that it died. Added to a screen's view, which only the
/// screen holds once it is closed, it dies with the screen.
class DeathWatchView final : public UIView {
public:
    explicit DeathWatchView(std::shared_ptr<DeathRecord> record)
        : UIView(CGRectZero)
        , m_record(std::move(record)) { }
    ~DeathWatchView() override { m_record->died = true; }

    static std::shared_ptr<DeathRecord> watch(UIView& view) {
        auto record = std::make_shared<DeathRecord>();
        view.addSubview(std::make_shared<DeathWatchView>(record));
        return record;
    }

private:
    std::shared_ptr<DeathRecord> m_record;
};
