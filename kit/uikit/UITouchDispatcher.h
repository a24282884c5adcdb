#pragma once

#include "kit/uikit/UIGestureRecognizer.h"
#include "kit/uikit/UITouch.h"

#include <memory>
#include <vector>

class UIScrollView;
class UIView;

/// One touch sequence on a window, from the first finger down to the last one up. The enabled
/// gesture recognizers of the view first touched and of its superviews see every touch before
/// that view does; the view gets the touches too until a recognizer that cancels touches
/// recognizes, and then one cancel. Only one recognizer runs at a time unless the delegates
/// allow both; one that begins fails the others still waiting. A view's touch end is held back
/// while a recognizer that delays it is still waiting (a double tap between its taps) and
/// becomes a cancel when that recognizer recognizes. A control inside a scroll view keeps a
/// one-finger touch only while it stays within the tap slop: once it moves farther along a
/// direction the scroll view scrolls, the control gets a cancel and the scroll view drags from
/// where the touch began. The single path for the application's
/// window touches and for the multi-finger simulator. Main queue only.
class UITouchDispatcher {
public:
    UITouchDispatcher() = default;
    ~UITouchDispatcher();
    UITouchDispatcher(const UITouchDispatcher&) = delete;
    UITouchDispatcher& operator=(const UITouchDispatcher&) = delete;

    /// Starts a sequence on `view` (the hit view of the first finger; may be null) and gathers
    /// the recognizers that will see it.
    void begin(std::shared_ptr<UIView> view, UITouch& firstTouch);
    void deliver(UITouchPhase phase, const UITouchSet& touches);
    /// After the last finger lifted or was cancelled: recognizers that are done go back to
    /// possible; one waiting for a further tap stays as it is.
    void finish();
    /// Finishes and forgets touch ends still held back (between tests).
    void clear();
    std::shared_ptr<UIView> view() const { return m_view; }

private:
    struct HeldEnd {
        std::weak_ptr<UIView> view;
        UITouchSet touches;
        std::vector<std::weak_ptr<UIGestureRecognizer>> waiting;
    };

    bool mayBegin(UIGestureRecognizer& recognizer);
    static bool simultaneous(UIGestureRecognizer& a, UIGestureRecognizer& b);
    bool viewTouchesCancelled() const;
    void holdEnd(const UITouchSet& touches);
    void resolveHeldEnds();
    /// Hands a touch that left the tap slop from the control to the scroll view around it.
    bool handOverToScrollView(const UITouchSet& touches, UIEvent& event);

    std::shared_ptr<UIView> m_view;
    std::vector<std::shared_ptr<UIGestureRecognizer>> m_recognizers;
    std::vector<HeldEnd> m_heldEnds;
    std::weak_ptr<UIScrollView> m_scrollAncestor;
    CGPoint m_touchStart {};
    bool m_viewCancelled {false};
};
