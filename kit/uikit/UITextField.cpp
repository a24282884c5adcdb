/*
 * A one-line text input on UIControl. A UITextInputBuffer holds the text, selection and marked
 * text; a UILabel inside a clipping view shows it, and a UITextSelectionView on the label draws
 * the caret and selection. Edits from typing, keys and the input method go through replace, which
 * asks the delegate, refreshes the label and then sends change events and notifications. Becoming
 * and resigning first responder switch editing on and off, asking the delegate first and telling
 * the keyboard. Secure entry shows one bullet per buffer unit, so offsets into the label are
 * scaled by kBulletBytes.
 */
#include "kit/uikit/UITextField.h"

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UITextSelectionView.h"

#include <algorithm>
#include <utility>

const char* const UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
const char* const UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
const char* const UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

namespace {

constexpr double kTextInset = 6;
constexpr char kBullet[] = "\u2022";
// The bullet's byte length without the terminator; the label offsets used below count bytes, so
// one hidden unit takes this many.
constexpr size_t kBulletBytes = sizeof(kBullet) - 1;

} // namespace

UITextField::UITextField(CGRect frame)
    : UIControl(frame)
    , m_font(UIFont::systemFontOfSize(17))
    , m_textColor(UIColor::blackColor()) {
    // Not opaque, so what lies beneath shows through until a bordered style fills the field white.
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void UITextField::setText(const std::string& text) {
    m_buffer.setText(text);
    updateLabel();
}

void UITextField::setPlaceholder(std::string placeholder) {
    m_placeholder = std::move(placeholder);
    updateLabel();
}

void UITextField::setFont(UIFontPtr font) {
    m_font = std::move(font);
    updateLabel();
}

void UITextField::setTextColor(UIColorPtr color) {
    m_textColor = std::move(color);
    updateLabel();
}

void UITextField::setTextAlignment(UITextAlignment alignment) {
    m_alignment = alignment;
    updateLabel();
}

void UITextField::setBorderStyle(UITextBorderStyle style) {
    m_borderStyle = style;
    const bool bordered = style != UITextBorderStyle::None;
    layer()->setBorderWidth(bordered ? 1 : 0);
    layer()->setBorderColor(bordered ? UIColor::lightGrayColor() : nullptr);
    layer()->setCornerRadius(style == UITextBorderStyle::RoundedRect ? 5 : 0);
    if (style == UITextBorderStyle::RoundedRect || style == UITextBorderStyle::Bezel)
        setBackgroundColor(UIColor::whiteColor());
}

void UITextField::setSecureTextEntry(bool secure) {
    m_secure = secure;
    updateLabel();
}

std::string UITextField::displayedText() const {
    if (!hasText() && markedText().empty()) return m_placeholder;
    if (!m_secure) return m_buffer.displayText();
    std::string bullets;
    // One bullet per buffer unit, with the marked text shown as is, e.g. three units and marked
    // "ka" show three bullets then "ka".
    for (size_t i = 0; i < m_buffer.length(); ++i)
        bullets += kBullet;
    return bullets + markedText();
}

void UITextField::setSelectedRange(NSRange range) {
    m_buffer.setSelectedRange(range);
    updateSelectionDisplay();
}

void UITextField::changeSelection(size_t anchor, size_t caret) {
    m_buffer.select(anchor, caret);
    // Layout comes first: moving the caret can scroll and widen the label, and the selection view
    // takes its frame from the label's bounds.
    layoutLabel();
    updateSelectionDisplay();
}

std::optional<CGRect> UITextField::caretRectOnScreen() const {
    if (!m_editing || !m_selectionView) return std::nullopt;
    return m_selectionView->caretRectOnScreen();
}

void UITextField::performKeyCommand(UIKeyCommand command, bool extendSelection) {
    if (!m_editing) return;
    // Keeps this field alive for the whole command, even if a delegate or action callback drops
    // every other reference to it.
    auto keepAlive = shared_from_this();
    UITextEditing::perform(*this, command, extendSelection);
}

size_t UITextField::displayOffset(size_t position) const {
    if (!hasText() && markedText().empty()) return 0;
    // A password shows a bullet for every unit, its marked text after them.
    if (m_secure) return std::min(position, m_buffer.length()) * kBulletBytes;
    return m_buffer.displayOffset(position);
}

size_t UITextField::displayCaretOffset() const {
    if (!hasText() && markedText().empty()) return 0;
    // While composing a password, the caret stands after the bullets and the marked text, wherever
    // the buffer caret is.
    if (m_secure)
        return markedText().empty() ? m_buffer.caret() * kBulletBytes
                                    : m_buffer.length() * kBulletBytes + markedText().size();
    return m_buffer.displayCaretOffset();
}

size_t UITextField::positionAt(const UITouchSet& touches) const {
    if (!m_label || touches.empty() || (!hasText() && markedText().empty())) return 0;
    const size_t offset = m_label->indexForPoint(touches.front()->locationInView(m_label.get()));
    // The label's byte offset divided by the bullet size gives buffer units, clamped so a touch on
    // the marked text lands at the end.
    if (m_secure) return std::min(m_buffer.length(), offset / kBulletBytes);
    return m_buffer.positionForDisplayOffset(offset);
}

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto keepAlive = shared_from_this();
    // The delegate can refuse before anything changes; the responder chain can still refuse
    // afterwards.
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!UIControl::becomeFirstResponder()) return false;
    m_editing = true;
    // Cleared straight in the buffer, so no delegate query or change event goes out for it.
    if (m_clearsOnBeginEditing) m_buffer.setText("");
    UIKeyboard::shared().textInputDidBeginEditing();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    NSNotificationCenter::defaultCenter().postNotificationName(
        UITextFieldTextDidBeginEditingNotification, this);
    // Refreshed with m_editing set, so the label clips instead of truncating and the caret
    // appears.
    updateLabel();
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    if (!UIControl::resignFirstResponder()) return false;
    m_editing = false;
    m_selecting = false;
    // Text still being composed is kept, as the input method commits it on losing focus.
    if (!m_buffer.markedText().empty()) {
        const std::string marked = m_buffer.markedText();
        m_buffer.setMarkedText({});
        // Written straight into the buffer, so the delegate is not asked and no change event or
        // notification is sent.
        m_buffer.replace(m_buffer.replacementRange(), marked);
    }
    UIKeyboard::shared().textInputDidEndEditing();
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    NSNotificationCenter::defaultCenter().postNotificationName(
        UITextFieldTextDidEndEditingNotification, this);
    updateLabel();
    return true;
}

void UITextField::insertText(const std::string& text) {
    auto keepAlive = shared_from_this();
    m_buffer.setMarkedText({});
    // A newline never enters a one-line field: with no delegate, or when textFieldShouldReturn
    // agrees, it fires EditingDidEndOnExit.
    if (text == "\n") {
        auto d = delegate();
        if (!d || d->textFieldShouldReturn(*this))
            sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
        updateLabel();
        return;
    }
    replace(m_buffer.replacementRange(), text);
}

void UITextField::deleteBackward() {
    const NSRange range = m_buffer.backwardDeletionRange();
    // An empty deletion range sends no delegate query and no events.
    if (range.length == 0) return;
    replace(range, {});
}

void UITextField::setMarkedText(const std::string& text) {
    m_buffer.setMarkedText(text);
    updateLabel();
}

void UITextField::replace(NSRange range, const std::string& text) {
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldChangeCharactersInRange(*this, range, text)) {
        // The label is still refreshed on a refusal, since insertText may already have cleared the
        // marked text.
        updateLabel();
        return;
    }
    // Buffer first, then the label, then the events and the notification, so listeners read the
    // new text.
    m_buffer.replace(range, text);
    updateLabel();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidChangeNotification, this);
}

void UITextField::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesBegan(touches, event);
    // While editing a finger (the mouse) places the caret and selects by dragging.
    if (!m_editing || touches.empty() || touches.front()->view().get() != this) return;
    auto keepAlive = shared_from_this();
    m_selecting = true;
    m_dragAnchor = positionAt(touches);
    // The selection collapses at the touch; touchesMoved extends it from this anchor.
    changeSelection(m_dragAnchor, m_dragAnchor);
}

void UITextField::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesMoved(touches, event);
    if (m_selecting) changeSelection(m_dragAnchor, positionAt(touches));
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    auto keepAlive = shared_from_this();
    // The drag flag is cleared before the base handler runs, which may send actions.
    const bool selected = std::exchange(m_selecting, false);
    UIControl::touchesEnded(touches, event);
    // After a drag, on a disabled field or on one already editing, nothing more happens; otherwise
    // the tap starts editing and places the caret where it lifted.
    if (selected || !isEnabled() || isFirstResponder()) return;
    if (becomeFirstResponder()) {
        // The position is read after becoming first responder, because clearsOnBeginEditing and
        // the editing layout can change the label's text and frame.
        const size_t position = positionAt(touches);
        changeSelection(position, position);
    }
}

void UITextField::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    m_selecting = false;
    UIControl::touchesCancelled(touches, event);
}

void UITextField::updateLabel() {
    // The clip and the label are built on first use; setNeedsLayout lets layoutSubviews size them.
    if (!m_label) {
        // The text slides inside a clip of the field's text area to keep the caret in view.
        m_textClip = UIView::create(CGRect {});
        m_textClip->setClipsToBounds(true);
        m_textClip->setUserInteractionEnabled(false);
        m_textClip->setBackgroundColor(UIColor::clearColor());
        m_textClip->setOpaque(false);
        addSubview(m_textClip);
        m_label = UILabel::create();
        m_label->setBackgroundColor(UIColor::clearColor());
        m_label->setUserInteractionEnabled(false);
        m_textClip->addSubview(m_label);
        setNeedsLayout();
    }
    const bool placeholder = !hasText() && markedText().empty();
    m_label->setText(displayedText());
    m_label->setFont(m_font);
    m_label->setTextColor(placeholder ? UIColor::colorWithWhite(0.7, 1) : m_textColor);
    m_label->setTextAlignment(m_alignment);
    // Cut with an ellipsis only while not editing, where every character may be wanted.
    m_label->setLineBreakMode(m_editing ? UILineBreakMode::Clip : UILineBreakMode::TailTruncation);
    layoutLabel();
    updateSelectionDisplay();
}

void UITextField::layoutLabel() {
    if (!m_label) return;
    // The text area is the bounds inset by kTextInset on the left and right only.
    const CGRect area = CGRectInset(bounds(), kTextInset, 0);
    m_textClip->setFrame(area);
    CGRect frame {CGPointZero, area.size};
    const bool placeholder = !hasText() && markedText().empty();
    const double textWidth = m_label->sizeThatFits(CGSizeMake(1e6, area.size.height)).width;
    // No scrolling when not editing, over a placeholder, or when the text plus caret fits; the
    // offset goes back to zero.
    if (!m_editing || placeholder || textWidth + UITextSelectionView::kCaretWidth <= area.size.width) {
        m_scrollX = 0;
        m_label->setFrame(frame);
        return;
    }
    // The label is made wide enough for all the text plus the caret, so the clip shows a window
    // onto it.
    frame.size.width = textWidth + UITextSelectionView::kCaretWidth;
    m_label->setFrame(frame);
    const double caret = m_label->caretRectForIndex(displayCaretOffset()).origin.x;
    const double room = area.size.width - UITextSelectionView::kCaretWidth;
    // Scrolls only as far as it must to keep the caret in view: with an area 100 wide and a caret
    // width of 2, room is 98, so a caret at 150 with m_scrollX 0 sets m_scrollX to 52.
    if (caret - m_scrollX > room) m_scrollX = caret - room;
    if (caret < m_scrollX) m_scrollX = caret;
    // The clamp stops the label's right end from pulling in past the clip's right edge.
    m_scrollX = std::clamp(m_scrollX, 0.0, frame.size.width - area.size.width);
    frame.origin.x = -m_scrollX;
    m_label->setFrame(frame);
}

void UITextField::updateSelectionDisplay(bool keyPressed) {
    if (!m_label) return;
    if (!m_selectionView) {
        m_selectionView = UITextSelectionView::create();
        m_label->addSubview(m_selectionView);
    }
    // The selection view is a child of the label, so it scrolls with the text and works in label
    // coordinates.
    m_selectionView->setFrame(m_label->bounds());
    m_selectionView->setActive(m_editing);
    if (!m_editing) return;
    CGRect caret = m_label->caretRectForIndex(displayCaretOffset());
    if (!hasText() && markedText().empty()) {
        // Over a placeholder the caret stands where typing will begin.
        const double width = m_label->bounds().size.width;
        caret.origin.x = m_alignment == UITextAlignment::Center ? width / 2
            : m_alignment == UITextAlignment::Right             ? width
                                                                : 0;
    }
    std::vector<CGRect> runs;
    const NSRange selection = m_buffer.selectedRange();
    // No highlight while composing; the selection's buffer positions are turned into label offsets
    // by displayOffset.
    if (selection.length > 0 && markedText().empty())
        runs = m_label->selectionRectsForRange(
            displayOffset(selection.location), displayOffset(selection.location + selection.length));
    m_selectionView->showSelection(caret, runs);
    // Only when keyPressed is true; layoutSubviews passes false.
    if (keyPressed) m_selectionView->keepCaretShown();
}

void UITextField::layoutSubviews() {
    // Builds the label on first layout if no setter has built it yet.
    if (!m_label) updateLabel();
    layoutLabel();
    updateSelectionDisplay(false);
}
