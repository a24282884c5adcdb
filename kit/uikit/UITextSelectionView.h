#pragma once

#include "kit/uikit/UIView.h"

#include <memory>
#include <vector>

class DispatchTimer;

/// What a text input shows of its selection, over its text: a blinking caret when the
/// selection is empty, else the selected runs tinted. The caret blinks on the kit clock and
/// shows steadily again after every move or edit. Takes no touches. Main queue only.
class UITextSelectionView : public UIView {
public:
    static constexpr double kBlinkInterval = 0.5;
    static constexpr double kCaretWidth = 2;

    UITextSelectionView();
    static std::shared_ptr<UITextSelectionView> create();
    ~UITextSelectionView() override;

    /// Shows the caret (a zero-wide rectangle of its line) or, when given, the selected runs; a
    /// caret that moved shows steadily again.
    void showSelection(CGRect caret, const std::vector<CGRect>& selection);
    /// Shows the caret steadily again, as after a key, and blinks on from there.
    void keepCaretShown() { restartBlinking(); }
    /// Shown and blinking while its text input edits; nothing shows otherwise.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    /// Whether the caret is drawn at this moment of its blinking.
    bool isCaretVisible() const;
    /// The caret as drawn (its width included).
    CGRect caretFrame() const;
    /// The caret in screen points, blinking or not; the input method shows its choices there.
    CGRect caretRectOnScreen() const;
    /// The tinted runs now shown.
    std::vector<CGRect> selectionFrames() const;

private:
    void restartBlinking();
    void blink();

    std::shared_ptr<UIView> m_caret;
    std::vector<std::shared_ptr<UIView>> m_runs;
    std::shared_ptr<DispatchTimer> m_timer;
    size_t m_runsShown {0};
    bool m_active {false};
};
