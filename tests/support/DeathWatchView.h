#pragma once

// Tells a test where a screen it no longer holds was let go.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIView.h"

#include <atomic>
#include <memory>

/// What a DeathWatchView saw: whether it died, and whether that was off the main thread.
struct DeathRecord {
    std::atomic<bool> died {false};
    std::atomic<bool> offMainThread {false};
};

/// An empty view that notes the thread it dies on. Added to a screen's view, which only the
/// screen holds once it is closed, it dies with the screen.
class DeathWatchView final : public UIView {
public:
    explicit DeathWatchView(std::shared_ptr<DeathRecord> record)
        : UIView(CGRectZero)
        , m_record(std::move(record)) { }
    ~DeathWatchView() override {
        m_record->offMainThread = !DispatchQueue::isMainThread();
        m_record->died = true;
    }

    static std::shared_ptr<DeathRecord> watch(UIView& view) {
        auto record = std::make_shared<DeathRecord>();
        view.addSubview(std::make_shared<DeathWatchView>(record));
        return record;
    }

private:
    std::shared_ptr<DeathRecord> m_record;
};
