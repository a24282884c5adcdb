#include "kit/uikit/UITextView.h"

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIKeyboard.h"

#include <algorithm>

const char* const UITextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
const char* const UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
const char* const UITextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

namespace {

constexpr double kTextInset = 8;

} // namespace

UITextView::UITextView(CGRect frame)
    : UIScrollView(frame)
    , m_font(UIFont::systemFontOfSize(12))
    , m_textColor(UIColor::blackColor()) {
    setBackgroundColor(UIColor::whiteColor());
}

void UITextView::setDelegate(const std::shared_ptr<UITextViewDelegate>& delegate) {
    m_textDelegate = delegate;
    UIScrollView::setDelegate(delegate);
}

void UITextView::setText(const std::string& text) {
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
    if (!editable && isFirstResponder()) resignFirstResponder();
}

void UITextView::setSelectedRange(NSRange range) {
    const NSRange old = m_buffer.selectedRange();
    m_buffer.setSelectedRange(range);
    if (m_buffer.selectedRange() == old) return;
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

bool UITextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!UIScrollView::becomeFirstResponder()) return false;
    m_editing = true;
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
    m_editing = false;
    if (!m_buffer.markedText().empty()) {
        const std::string marked = m_buffer.markedText();
        m_buffer.setMarkedText({});
        m_buffer.replace(m_buffer.replacementRange(), marked);
        updateLabel();
    }
    UIKeyboard::shared().textInputDidEndEditing();
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidEndEditingNotification, this);
    return true;
}

void UITextView::insertText(const std::string& text) {
    m_buffer.setMarkedText({});
    replace(m_buffer.replacementRange(), text);
}

void UITextView::deleteBackward() {
    const NSRange range = m_buffer.backwardDeletionRange();
    if (range.length == 0) return;
    replace(range, {});
}

void UITextView::setMarkedText(const std::string& text) {
    m_buffer.setMarkedText(text);
    updateLabel();
}

void UITextView::replace(NSRange range, const std::string& text) {
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldChangeTextInRange(*this, range, text)) {
        updateLabel();
        return;
    }
    m_buffer.replace(range, text);
    updateLabel();
    if (auto d = delegate()) {
        d->textViewDidChange(*this);
        d->textViewDidChangeSelection(*this);
    }
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, this);
}

void UITextView::tapEnded(CGPoint point) {
    if (!m_editable || isFirstResponder()) return;
    becomeFirstResponder();
}

void UITextView::updateLabel() {
    if (!m_label) {
        m_label = UILabel::create();
        m_label->setBackgroundColor(UIColor::clearColor());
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
    setNeedsLayout();
}

void UITextView::layoutSubviews() {
    if (!m_label) updateLabel();
    const double width = std::max(0.0, bounds().size.width - 2 * kTextInset);
    const CGSize fits = m_label->sizeThatFits(CGSizeMake(width, 1e6));
    m_label->setFrame(CGRectMake(kTextInset, kTextInset, width, fits.height));
    setContentSize(CGSizeMake(bounds().size.width, fits.height + 2 * kTextInset));
}
