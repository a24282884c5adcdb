#pragma once

#include "kit/uikit/UIFont.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UITextEditing.h"
#include "kit/uikit/UITextInputBuffer.h"

#include <memory>
#include <string>

class UITextSelectionView;
class UITextView;

extern const char* const UITextViewTextDidBeginEditingNotification;
extern const char* const UITextViewTextDidChangeNotification;
extern const char* const UITextViewTextDidEndEditingNotification;

/// Asked and told about a text view's editing. Optional methods answer yes. Held weakly.
class UITextViewDelegate : public UIScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(UITextView& textView) { return true; }
    virtual void textViewDidBeginEditing(UITextView& textView) { }
    virtual bool textViewShouldEndEditing(UITextView& textView) { return true; }
    virtual void textViewDidEndEditing(UITextView& textView) { }
    /// `range` in UTF-16 units of the current text; "\n" is the return key.
    virtual bool textViewShouldChangeTextInRange(
        UITextView& textView, NSRange range, const std::string& text) {
        return true;
    }
    virtual void textViewDidChange(UITextView& textView) { }
    virtual void textViewDidChangeSelection(UITextView& textView) { }
};

/// Scrolling, wrapping, editable text of many lines: a tap starts editing when editable and puts
/// the caret where it landed, typed text replaces the selection after the delegate agrees, and
/// every change and selection move is told to the delegate and posted. While editing a caret
/// blinks, a drag selects instead of scrolling, and the editing keys move, select, delete and
/// go through the pasteboard; the caret is kept in view. The input method's text being composed
/// shows at the caret until committed. Main queue only.
class UITextView : public UIScrollView, public UIKeyInput, private UITextEditingHost {
public:
    explicit UITextView(CGRect frame = CGRect {});

    std::shared_ptr<UITextViewDelegate> delegate() const { return m_textDelegate.lock(); }
    /// Also the scroll view delegate.
    void setDelegate(const std::shared_ptr<UITextViewDelegate>& delegate);

    std::string text() const { return m_buffer.text(); }
    void setText(const std::string& text);
    UIFontPtr font() const { return m_font; }
    void setFont(UIFontPtr font);
    UIColorPtr textColor() const { return m_textColor; }
    void setTextColor(UIColorPtr color);
    UITextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(UITextAlignment alignment);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    NSRange selectedRange() const { return m_buffer.selectedRange(); }
    void setSelectedRange(NSRange range);
    const std::string& markedText() const { return m_buffer.markedText(); }
    /// The text with any marked text at the cursor.
    std::string displayedText() const { return m_buffer.displayText(); }
    bool isEditing() const { return m_editing; }

    bool canBecomeFirstResponder() const override { return m_editable; }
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

protected:
    void tapEnded(CGPoint point) override;

private:
    const UITextInputBuffer& editingBuffer() const override { return m_buffer; }
    void changeSelection(size_t anchor, size_t caret) override;
    void replaceEditingText(NSRange range, const std::string& text) override { replace(range, text); }
    size_t positionAcrossLines(size_t position, int lines) const override;
    size_t positionAtLineEdge(size_t position, bool end) const override;
    bool isMultiline() const override { return true; }

    void replace(NSRange range, const std::string& text);
    void updateLabel();
    void layoutLabel();
    void updateSelectionDisplay();
    /// The text position under a touch.
    size_t positionAt(const UITouchSet& touches) const;

    std::weak_ptr<UITextViewDelegate> m_textDelegate;
    UITextInputBuffer m_buffer;
    UIFontPtr m_font;
    UIColorPtr m_textColor;
    std::shared_ptr<UILabel> m_label;
    std::shared_ptr<UITextSelectionView> m_selectionView;
    UITextAlignment m_alignment {UITextAlignment::Left};
    bool m_editable {true};
    bool m_editing {false};
    bool m_selecting {false};
    bool m_revealCaret {false};
    size_t m_dragAnchor {0};
};

using UITextViewPtr = std::shared_ptr<UITextView>;
