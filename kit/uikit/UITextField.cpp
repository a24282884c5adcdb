#include "kit/uikit/UITextField.h"

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIKeyboard.h"

const char* const UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
const char* const UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
const char* const UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

namespace {

constexpr double kTextInset = 6;

} // namespace

UITextField::UITextField(CGRect frame)
    : UIControl(frame)
    , m_font(UIFont::systemFontOfSize(17))
    , m_textColor(UIColor::blackColor()) {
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
    for (size_t i = 0; i < m_buffer.length(); ++i)
        bullets += "\u2022";
    return bullets + markedText();
}

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!UIControl::becomeFirstResponder()) return false;
    m_editing = true;
    if (m_clearsOnBeginEditing) m_buffer.setText("");
    UIKeyboard::shared().textInputDidBeginEditing();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    NSNotificationCenter::defaultCenter().postNotificationName(
        UITextFieldTextDidBeginEditingNotification, this);
    updateLabel();
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keepAlive = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    if (!UIControl::resignFirstResponder()) return false;
    m_editing = false;
    // Text still being composed is kept, as the input method commits it on losing focus.
    if (!m_buffer.markedText().empty()) {
        const std::string marked = m_buffer.markedText();
        m_buffer.setMarkedText({});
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
        updateLabel();
        return;
    }
    m_buffer.replace(range, text);
    updateLabel();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidChangeNotification, this);
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesEnded(touches, event);
    if (isEnabled() && !isFirstResponder()) becomeFirstResponder();
}

void UITextField::updateLabel() {
    if (!m_label) {
        m_label = UILabel::create();
        m_label->setBackgroundColor(UIColor::clearColor());
        m_label->setUserInteractionEnabled(false);
        addSubview(m_label);
        setNeedsLayout();
    }
    const bool placeholder = !hasText() && markedText().empty();
    m_label->setText(displayedText());
    m_label->setFont(m_font);
    m_label->setTextColor(placeholder ? UIColor::colorWithWhite(0.7, 1) : m_textColor);
    m_label->setTextAlignment(m_alignment);
}

void UITextField::layoutSubviews() {
    if (!m_label) updateLabel();
    m_label->setFrame(CGRectInset(bounds(), kTextInset, 0));
}
