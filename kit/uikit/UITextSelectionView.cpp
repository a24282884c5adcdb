/*
 * Draws a text input's selection with one caret view and a pool of tinted run views; the pool is
 * reused across calls and grows as needed, and unused runs are hidden. showSelection places these
 * views, and setActive shows or hides them; both restart the blinking. The caret shows only while
 * active with no runs shown. Blinking is a chain of main-queue timers, each holding the view
 * weakly, so a released view ends the chain, and the destructor cancels any tick still pending.
 */
#include "kit/uikit/UITextSelectionView.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIWindow.h"

#include <cmath>

UITextSelectionView::UITextSelectionView()
    : UIView(CGRect {}) { }

std::shared_ptr<UITextSelectionView> UITextSelectionView::create() {
    auto view = std::make_shared<UITextSelectionView>();
    view->setUserInteractionEnabled(false);
    view->setBackgroundColor(UIColor::clearColor());
    view->setOpaque(false);
    view->m_caret = UIView::create(CGRect {});
    view->m_caret->setUserInteractionEnabled(false);
    view->m_caret->setBackgroundColor(UIColor::colorWithRGB255(45, 110, 235, 1));
    // The caret stays hidden until setActive or a moved selection restarts the blinking.
    view->m_caret->setHidden(true);
    view->addSubview(view->m_caret);
    return view;
}

UITextSelectionView::~UITextSelectionView() {
    if (m_timer) m_timer->cancel();
}

void UITextSelectionView::showSelection(CGRect caret, const std::vector<CGRect>& selection) {
    const CGRect oldCaret = m_caret->frame();
    // The old frames are kept so the blinking restarts only when something actually moved.
    const std::vector<CGRect> oldRuns = selectionFrames();
    // The pool never shrinks; runs beyond this selection are only hidden.
    while (m_runs.size() < selection.size()) {
        auto run = UIView::create(CGRect {});
        run->setUserInteractionEnabled(false);
        run->setBackgroundColor(UIColor::colorWithRGB255(45, 110, 235, 0.28));
        insertSubviewBelowSubview(run, m_caret.get());
        m_runs.push_back(std::move(run));
    }
    for (size_t i = 0; i < m_runs.size(); ++i) {
        if (i < selection.size()) m_runs[i]->setFrame(selection[i]);
        // Runs stay hidden while inactive, even though their frames are updated.
        m_runs[i]->setHidden(!m_active || i >= selection.size());
    }
    // A non-zero count hides the caret in restartBlinking and stops blink().
    m_runsShown = selection.size();
    // Whole points keep the thin caret sharp.
    m_caret->setFrame(CGRectMake(std::round(caret.origin.x - kCaretWidth / 2), std::round(caret.origin.y),
        kCaretWidth, std::round(caret.size.height)));
    // A layout pass that leaves everything where it was keeps the blinking's rhythm.
    if (m_caret->frame() != oldCaret || selectionFrames() != oldRuns) restartBlinking();
}

void UITextSelectionView::setActive(bool active) {
    // Returning early on an unchanged value keeps a repeated call from resetting the blink phase.
    if (m_active == active) return;
    m_active = active;
    for (size_t i = 0; i < m_runs.size(); ++i)
        m_runs[i]->setHidden(!m_active || i >= m_runsShown);
    restartBlinking();
}

bool UITextSelectionView::isCaretVisible() const {
    return !m_caret->isHidden();
}

CGRect UITextSelectionView::caretFrame() const {
    return m_caret->frame();
}

CGRect UITextSelectionView::caretRectOnScreen() const {
    // Converts to window coordinates first, then moves the origin out through the window's
    // pointToSuperview; the size is unchanged.
    CGRect rect = convertRectToView(m_caret->frame(), nullptr);
    if (auto window = this->window()) rect.origin = window->pointToSuperview(rect.origin);
    return rect;
}

std::vector<CGRect> UITextSelectionView::selectionFrames() const {
    std::vector<CGRect> frames;
    // Empty while inactive, so an inactive view and an empty selection compare the same in
    // showSelection.
    for (size_t i = 0; i < m_runsShown && m_active; ++i)
        frames.push_back(m_runs[i]->frame());
    return frames;
}

void UITextSelectionView::restartBlinking() {
    // Cancels the pending tick, shows the caret steadily now, and lets the first toggle come one
    // kBlinkInterval later.
    if (m_timer) m_timer->cancel();
    m_timer.reset();
    const bool caretShown = m_active && m_runsShown == 0;
    m_caret->setHidden(!caretShown);
    if (!caretShown) return;
    // A weak capture, so a pending timer does not keep the view alive.
    std::weak_ptr<UITextSelectionView> weakSelf = sharedFrom(this);
    m_timer = DispatchQueue::main()->after(kBlinkInterval, [weakSelf] {
        if (auto self = weakSelf.lock()) self->blink();
    });
}

// Each tick toggles the caret and schedules the next one, so the caret is on for 0.5 s and off for
// 0.5 s. The chain stops once the view is inactive or runs are shown.
void UITextSelectionView::blink() {
    m_timer.reset();
    if (!m_active || m_runsShown > 0) return;
    m_caret->setHidden(!m_caret->isHidden());
    std::weak_ptr<UITextSelectionView> weakSelf = sharedFrom(this);
    m_timer = DispatchQueue::main()->after(kBlinkInterval, [weakSelf] {
        if (auto self = weakSelf.lock()) self->blink();
    });
}
