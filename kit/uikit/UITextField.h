#pragma once

#include "kit/uikit/UIControl.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UITextEditing.h"
#include "kit/uikit/UITextInputBuffer.h"

#include <memory>
#include <string>

class UITextField;
class UITextSelectionView;

extern const char* const UITextFieldTextDidBeginEditingNotification;
extern const char* const UITextFieldTextDidChangeNotification;
extern const char* const UITextFieldTextDidEndEditingNotification;

enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };
enum class UIKeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    EmailAddress
};
enum class UIReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Done };

/// Asked and told about a text field's editing. Optional methods answer yes. Held weakly.
class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField& textField) { return true; }
    virtual void textFieldDidBeginEditing(UITextField& textField) { }
    virtual bool textFieldShouldEndEditing(UITextField& textField) { return true; }
    virtual void textFieldDidEndEditing(UITextField& textField) { }
    /// `range` in UTF-16 units of the current text.
    virtual bool textFieldShouldChangeCharactersInRange(
        UITextField& textField, NSRange range, const std::string& string) {
        return true;
    }
    virtual bool textFieldShouldClear(UITextField& textField) { return true; }
    virtual bool textFieldShouldReturn(UITextField& textField) { return true; }
};

/// A one-line editable text with a placeholder: a tap starts editing (it becomes first
/// responder and the keyboard shows), typed text replaces the selection after the delegate
/// agrees, the return key asks the delegate, and the editing events and notifications follow
/// each step. While editing a caret blinks where a click put it, a drag selects, and the
/// editing keys move, select, delete and go through the pasteboard (a password's text never
/// leaves); the text slides sideways to keep the caret in view. The input method's text being
/// composed shows at the caret until committed. Main queue only.
class UITextField : public UIControl, public UIKeyInput, private UITextEditingHost {
public:
    explicit UITextField(CGRect frame = CGRect {});

    std::shared_ptr<UITextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UITextFieldDelegate> delegate) { m_delegate = std::move(delegate); }

    std::string text() const { return m_buffer.text(); }
    void setText(const std::string& text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder);
    UIFontPtr font() const { return m_font; }
    void setFont(UIFontPtr font);
    UIColorPtr textColor() const { return m_textColor; }
    void setTextColor(UIColorPtr color);
    UITextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(UITextAlignment alignment);
    UITextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(UITextBorderStyle style);
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure);
    UIKeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(UIKeyboardType type) { m_keyboardType = type; }
    UIReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(UIReturnKeyType type) { m_returnKeyType = type; }
    bool clearsOnBeginEditing() const { return m_clearsOnBeginEditing; }
    void setClearsOnBeginEditing(bool clears) { m_clearsOnBeginEditing = clears; }

    bool isEditing() const { return m_editing; }
    NSRange selectedRange() const { return m_buffer.selectedRange(); }
    void setSelectedRange(NSRange range);
    const std::string& markedText() const { return m_buffer.markedText(); }
    /// What the field shows: the text (bullets when secure) with any marked text, else the
    /// placeholder.
    std::string displayedText() const;

    // Responder and key input.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool hasText() const override { return m_buffer.length() > 0; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& text) override;
    void performKeyCommand(UIKeyCommand command, bool extendSelection) override;
    std::optional<CGRect> caretRectOnScreen() const override;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;

    /// The caret and selection shown over the text.
    const std::shared_ptr<UITextSelectionView>& selectionView() const { return m_selectionView; }

private:
    const UITextInputBuffer& editingBuffer() const override { return m_buffer; }
    void changeSelection(size_t anchor, size_t caret) override;
    void replaceEditingText(NSRange range, const std::string& text) override { replace(range, text); }
    size_t positionAcrossLines(size_t position, int lines) const override { return position; }
    size_t positionAtLineEdge(size_t position, bool end) const override { return position; }
    bool isMultiline() const override { return false; }
    bool allowsCopying() const override { return !m_secure; }

    void replace(NSRange range, const std::string& text);
    void updateLabel();
    void layoutLabel();
    /// `keyPressed`: an edit or a move, after which the caret shows steadily again.
    void updateSelectionDisplay(bool keyPressed = true);
    /// Where a text position stands in the shown text (bullets for a password).
    size_t displayOffset(size_t position) const;
    size_t displayCaretOffset() const;
    /// The text position under a touch.
    size_t positionAt(const UITouchSet& touches) const;

    std::weak_ptr<UITextFieldDelegate> m_delegate;
    UITextInputBuffer m_buffer;
    std::string m_placeholder;
    UIFontPtr m_font;
    UIColorPtr m_textColor;
    std::shared_ptr<UIView> m_textClip;
    std::shared_ptr<UILabel> m_label;
    std::shared_ptr<UITextSelectionView> m_selectionView;
    UITextAlignment m_alignment {UITextAlignment::Left};
    UITextBorderStyle m_borderStyle {UITextBorderStyle::None};
    UIKeyboardType m_keyboardType {UIKeyboardType::Default};
    UIReturnKeyType m_returnKeyType {UIReturnKeyType::Default};
    bool m_secure {false};
    bool m_clearsOnBeginEditing {false};
    bool m_editing {false};
    bool m_selecting {false};
    size_t m_dragAnchor {0};
    /// How far the text slid left to show the caret.
    double m_scrollX {0};
};

using UITextFieldPtr = std::shared_ptr<UITextField>;
