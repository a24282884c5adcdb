/*
 * A scrolling multi-line editor. A UITextInputBuffer holds the text, the selection and the marked
 * text; a word-wrapping UILabel, inset by kTextInset, draws displayText(); and a
 * UITextSelectionView inside the label draws the caret or the tinted runs. Each edit goes through
 * replace(): it asks the delegate, changes the buffer, and rebuilds through updateLabel,
 * layoutLabel and updateSelectionDisplay, then tells the delegate and posts the change
 * notification. m_revealCaret marks that the next updateSelectionDisplay should restart the
 * blinking and scroll the caret into view, which keeps plain layout passes from scrolling.
 */
#include "kit/uikit/UITextView.h"

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UITextSelectionView.h"

#include <algorithm>

const char* const UITextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
const char* const UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
const char* const UITextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

namespace {

// The margin around the label, counted in the content height, and the margin kept above and below
// the caret when scrolling to it.
constexpr double kTextInset = 8;

} // namespace

UITextView::UITextView(CGRect frame)
    : UIScrollView(frame)
    , m_font(UIFont::systemFontOfSize(12))
    , m_textColor(UIColor::blackColor()) {
    setBackgroundColor(UIColor::whiteColor());
}

// The same object becomes both the text delegate and the scroll view's delegate.
void UITextView::setDelegate(const std::shared_ptr<UITextViewDelegate>& delegate) {
    m_textDelegate = delegate;
    UIScrollView::setDelegate(delegate);
}

void UITextView::setText(const std::string& text) {
    // The buffer moves the cursor to the end and drops marked text; no delegate call or
    // notification follows.
    m_buffer.setText(text);
    updateLabel();
}

void UITextView::setFont(UIFontPtr font) {
    m_font = std::move(font);
    updateLabel();
}

void UITextView::setTextColor(UIColorPtr color) {
    m_textColor = std::move(color);
    updateLabel();
}

void UITextView::setTextAlignment(UITextAlignment alignment) {
    m_alignment = alignment;
    updateLabel();
}

void UITextView::setEditable(bool editable) {
    m_editable = editable;
    // Ends editing in progress, though the delegate may refuse and keep it going.
    if (!editable && isFirstResponder()) resignFirstResponder();
}

// Reveals the caret even when nothing changed, but tells the delegate only when the clamped range
// differs.
void UITextView::setSelectedRange(NSRange range) {
    const NSRange old = m_buffer.selectedRange();
    m_buffer.setSelectedRange(range);
    m_revealCaret = true;
    updateSelectionDisplay();
    if (m_buffer.selectedRange() == old) return;
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

void UITextView::changeSelection(size_t anchor, size_t caret) {
    // Holds a reference so that a delegate callback dropping the last other reference does not
    // destroy the view mid-call.
    auto keepAlive = shared_from_this();
    // A flip of only the caret's end redraws but does not notify the delegate.
    const bool changed = m_buffer.select(anchor, caret);
    m_revealCaret = true;
    updateSelectionDisplay();
    if (!changed) return;
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

std::optional<CGRect> UITextView::caretRectOnScreen() const {
    // Returns nothing when not editing, and also before a layout has created the selection view.
    if (!m_editing || !m_selectionView) return std::nullopt;
    return m_selectionView->caretRectOnScreen();
}

void UITextView::performKeyCommand(UIKeyCommand command, bool extendSelection) {
    if (!m_editing) return;
    auto keepAlive = shared_from_this();
    UITextEditing::perform(*this, command, extendSelection);
}

size_t UITextView::positionAcrossLines(size_t position, int lines) const {
    if (!m_label) return position;
    const CGRect caret = m_label->caretRectForIndex(m_buffer.displayOffset(position));
    // Aims at the caret's x and the middle of the line `lines` away. With a 15-point line, lines =
    // 1 gives y + 22.5 and lines = -1 gives y - 7.5.
    const CGPoint target {caret.origin.x, caret.origin.y + caret.size.height * (0.5 + lines)};
    const size_t offset = m_label->indexForPoint(target);
    // Past the first or the last line the caret goes to that end of the text.
    if (m_label->caretRectForIndex(offset).origin.y == caret.origin.y)
        return lines < 0 ? 0 : UITextInputBuffer::toUtf16(m_buffer.text()).size();
    // The label's offset is in bytes of the shown text; a hit inside the marked text maps to the
    // selection start.
    return m_buffer.positionForDisplayOffset(offset);
}

size_t UITextView::positionAtLineEdge(size_t position, bool end) const {
    // Without a label, the paragraph edges in the buffer stand in for line edges.
    if (!m_label) return end ? m_buffer.paragraphEnd(position) : m_buffer.paragraphStart(position);
    // The nearest places to points far out either side of the caret's line. Past a wrapped
    // line's right end that is before its last character: the wrap point itself is drawn at the
    // start of the next line.
    constexpr double kFarOut = 1e6;
    const CGRect caret = m_label->caretRectForIndex(m_buffer.displayOffset(position));
    const CGPoint target {end ? kFarOut : -kFarOut, caret.origin.y + caret.size.height / 2};
    return m_buffer.positionForDisplayOffset(m_label->indexForPoint(target));
}

size_t UITextView::positionAt(const UITouchSet& touches) const {
    // Without a label or a touch, the caret stays where it is.
    if (!m_label || touches.empty()) return m_buffer.caret();
    return m_buffer.positionForDisplayOffset(
        m_label->indexForPoint(touches.front()->locationInView(m_label.get())));
}

void UITextView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // While editing a finger (the mouse) selects, as in any desktop text box.
    if (!m_editing || touches.empty()) return UIScrollView::touchesBegan(touches, event);
    // m_selecting routes the move, end and cancel of this touch here rather than to the scroll
    // view.
    m_selecting = true;
    m_dragAnchor = positionAt(touches);
    changeSelection(m_dragAnchor, m_dragAnchor);
}

void UITextView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!m_selecting) return UIScrollView::touchesMoved(touches, event);
    // The anchor stays at the first touch while the caret follows, in either direction.
    changeSelection(m_dragAnchor, positionAt(touches));
}

void UITextView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!m_selecting) return UIScrollView::touchesEnded(touches, event);
    m_selecting = false;
}

void UITextView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (!m_selecting) return UIScrollView::touchesCancelled(touches, event);
    m_selecting = false;
}

bool UITextView::becomeFirstResponder() {
    // Already editing: returns true without asking the delegate or posting again.
    if (isFirstResponder()) return true;
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!UIScrollView::becomeFirstResponder()) return false;
    // Set before updateSelectionDisplay so the selection view becomes active.
    m_editing = true;
    m_revealCaret = true;
    updateSelectionDisplay();
    UIKeyboard::shared().textInputDidBeginEditing();
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    NSNotificationCenter::defaultCenter().postNotificationName(
        UITextViewTextDidBeginEditingNotification, this);
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
    if (!UIScrollView::resignFirstResponder()) return false;
    // Cleared before updateSelectionDisplay so the caret and runs hide.
    m_editing = false;
    m_selecting = false;
    // Commits the marked text straight into the buffer, not through replace(), so the delegate is
    // not asked and no change notification is posted. It is cleared first so displayText() no
    // longer shows it twice.
    if (!m_buffer.markedText().empty()) {
        const std::string marked = m_buffer.markedText();
        m_buffer.setMarkedText({});
        m_buffer.replace(m_buffer.replacementRange(), marked);
        updateLabel();
    }
    updateSelectionDisplay();
    UIKeyboard::shared().textInputDidEndEditing();
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidEndEditingNotification, this);
    return true;
}

void UITextView::insertText(const std::string& text) {
    // Typing commits, so the marked text goes before the typed text is handled as an ordinary,
    // delegate-checked edit.
    m_buffer.setMarkedText({});
    replace(m_buffer.replacementRange(), text);
}

void UITextView::deleteBackward() {
    const NSRange range = m_buffer.backwardDeletionRange();
    // An empty range means the cursor is at the start with nothing selected.
    if (range.length == 0) return;
    replace(range, {});
}

// Only redraws: the buffer's text, the delegate and the notifications are untouched.
void UITextView::setMarkedText(const std::string& text) {
    m_buffer.setMarkedText(text);
    m_revealCaret = true;
    updateLabel();
}

void UITextView::replace(NSRange range, const std::string& text) {
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldChangeTextInRange(*this, range, text)) {
        // Redraws even when vetoed, since insertText has already dropped the marked text.
        updateLabel();
        return;
    }
    m_buffer.replace(range, text);
    m_revealCaret = true;
    updateLabel();
    // The cursor moves with every accepted edit, so both callbacks follow each one.
    if (auto d = delegate()) {
        d->textViewDidChange(*this);
        d->textViewDidChangeSelection(*this);
    }
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, this);
}

void UITextView::tapEnded(CGPoint point) {
    // Taps while editing are handled by touchesBegan, which places the caret.
    if (!m_editable || isFirstResponder()) return;
    auto keepAlive = shared_from_this();
    // The delegate or the responder chain may refuse to start editing.
    if (!becomeFirstResponder() || !m_label) return;
    // The caret goes where the text was tapped.
    const size_t position = m_buffer.positionForDisplayOffset(
        m_label->indexForPoint(m_label->convertPointFromView(point, this)));
    changeSelection(position, position);
}

void UITextView::updateLabel() {
    // The label is created once, on the first change or layout.
    if (!m_label) {
        m_label = UILabel::create();
        m_label->setBackgroundColor(UIColor::clearColor());
        // Zero allows any number of lines.
        m_label->setNumberOfLines(0);
        // A text view wraps every line; a truncating mode would cut each paragraph to one line.
        m_label->setLineBreakMode(UILineBreakMode::WordWrap);
        m_label->setUserInteractionEnabled(false);
        addSubview(m_label);
    }
    m_label->setText(m_buffer.displayText());
    m_label->setFont(m_font);
    m_label->setTextColor(m_textColor);
    m_label->setTextAlignment(m_alignment);
    layoutLabel();
    updateSelectionDisplay();
}

void UITextView::layoutLabel() {
    // Clamped at zero for views narrower than both insets. A 100-point-wide view gives an 84-point
    // label.
    const double width = std::max(0.0, bounds().size.width - 2 * kTextInset);
    const CGSize fits = m_label->sizeThatFits(CGSizeMake(width, 1e6));
    m_label->setFrame(CGRectMake(kTextInset, kTextInset, width, fits.height));
    // The content is the text's height plus the inset above and below.
    setContentSize(CGSizeMake(bounds().size.width, fits.height + 2 * kTextInset));
}

void UITextView::layoutSubviews() {
    if (!m_label) updateLabel();
    layoutLabel();
    updateSelectionDisplay();
}

void UITextView::updateSelectionDisplay() {
    if (!m_label) return;
    // Made a subview of the label so that the label's caret and selection rectangles apply to it
    // directly.
    if (!m_selectionView) {
        m_selectionView = UITextSelectionView::create();
        m_label->addSubview(m_selectionView);
    }
    m_selectionView->setFrame(m_label->bounds());
    // Runs before the early return so that ending editing hides everything.
    m_selectionView->setActive(m_editing);
    if (!m_editing) return;
    const NSRange selection = m_buffer.selectedRange();
    const CGRect caret = m_label->caretRectForIndex(m_buffer.displayCaretOffset());
    std::vector<CGRect> runs;
    // Nothing is tinted while marked text shows; the caret after it is the only mark.
    if (selection.length > 0 && m_buffer.markedText().empty())
        runs = m_label->selectionRectsForRange(m_buffer.displayOffset(selection.location),
            m_buffer.displayOffset(selection.location + selection.length));
    m_selectionView->showSelection(caret, runs);
    if (!m_revealCaret) return;
    m_revealCaret = false;
    m_selectionView->keepCaretShown();
    const CGRect frame = m_label->frame();
    // A 1-point-wide rectangle in content coordinates, padded by kTextInset above and below,
    // scrolled to without animation.
    scrollRectToVisible(
        CGRectMake(frame.origin.x + caret.origin.x, frame.origin.y + caret.origin.y - kTextInset, 1,
            caret.size.height + 2 * kTextInset),
        false);
}
