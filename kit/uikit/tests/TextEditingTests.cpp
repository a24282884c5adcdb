/*
 * Tests keyboard editing in text views and text fields. Every key goes through
 * UIApplication::performKeyCommand to whichever input is first responder. The tests also cover
 * taps and drags that place the caret, caret blinking on KitTest's manual clock, and input-method
 * text. The fixture adds a fresh keyboard state and a key window to KitTest's clean application.
 * Each helper view is added to that window and made first responder, so key presses have a target.
 * The last test drives UITextInputBuffer directly, with no view, to check how caret positions map
 * onto the displayed bytes.
 */
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UIPasteboard.h"
#include "kit/uikit/UITextField.h"
#include "kit/uikit/UITextSelectionView.h"
#include "kit/uikit/UITextView.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <string>
#include <vector>

namespace {

class TextEditingTests : public KitTest {
protected:
    // KitTest::SetUp has to run first: it resets the application and screen height that the window
    // built here is sized from.
    void SetUp() override {
        KitTest::SetUp();
        UIKeyboard::shared().resetForTesting();
        m_window = makeKeyWindow();
    }
    // The window goes before KitTest::TearDown, which drains the main queue and fails the test if
    // work is still queued. A live caret keeps scheduling its blink, so it must be gone by then.
    void TearDown() override {
        UIKeyboard::shared().resetForTesting();
        m_window.reset(); // with the caret that blinks in it
        KitTest::TearDown();
    }
    // Making the view first responder is what lets the key presses in press() reach it.
    std::shared_ptr<UITextView> editingTextView(const std::string& text) {
        auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 200));
        view->setFont(UIFont::systemFontOfSize(17));
        view->setText(text);
        m_window->addSubview(view);
        view->becomeFirstResponder();
        return view;
    }
    static void press(UIKeyCommand command, bool shift = false) {
        UIApplication::sharedApplication().performKeyCommand(command, shift);
    }
    /// The caret's x in window points with the caret at each position of the text.
    template <typename Input> std::vector<double> caretXs(Input& input, size_t length) {
        std::vector<double> xs;
        for (size_t i = 0; i <= length; ++i) {
            input.setSelectedRange(NSMakeRange(i, 0));
            const CGRect caret = input.selectionView()->caretFrame();
            xs.push_back(input.selectionView()
                             ->convertPointToView(
                                 CGPointMake(caret.origin.x + caret.size.width / 2, caret.origin.y), nullptr)
                             .x);
        }
        return xs;
    }

    std::shared_ptr<UIWindow> m_window;
};

using Key = UIKeyCommand;

// Each case builds a fresh text view, sets the start selection, and presses the steps. Positions
// and lengths count UTF-16 units, so the emoji is two units wide and no step lands between them.
// For example, "shift selects from the caret" starts at 4: one Shift+Left crosses the emoji to 2,
// a second goes to 1, giving {1, 3}.
TEST_F(TextEditingTests, EditingKeysMoveSelectAndDeleteByCharacterAndParagraph) {
    // "ab😀c\nde" in UTF-16 units: a 0, b 1, the emoji 2 and 3, c 4, the break 5, d 6, e 7.
    const std::string text = "ab\U0001F600c\nde";
    struct Step {
        Key key;
        bool shift;
    };
    struct Case {
        const char* name;
        NSRange start;
        std::vector<Step> steps;
        std::string text;
        NSRange selection;
    };
    const std::vector<Case> cases {
        {"left steps over the emoji", {4, 0}, {{Key::LeftArrow, false}}, text, {2, 0}},
        {"right steps over the emoji", {2, 0}, {{Key::RightArrow, false}}, text, {4, 0}},
        {"left stops at the start", {0, 0}, {{Key::LeftArrow, false}}, text, {0, 0}},
        {"home goes to the paragraph start", {7, 0}, {{Key::Home, false}}, text, {6, 0}},
        {"end goes to the paragraph end", {1, 0}, {{Key::End, false}}, text, {5, 0}},
        {"shift selects from the caret", {4, 0}, {{Key::LeftArrow, true}, {Key::LeftArrow, true}}, text,
            {1, 3}},
        {"shift moves back over the anchor", {1, 0},
            {{Key::RightArrow, true}, {Key::LeftArrow, true}, {Key::LeftArrow, true}}, text, {0, 1}},
        {"shift+end selects to the paragraph end", {1, 0}, {{Key::End, true}}, text, {1, 4}},
        {"left collapses a selection to its start", {1, 3}, {{Key::LeftArrow, false}}, text, {1, 0}},
        {"right collapses a selection to its end", {1, 3}, {{Key::RightArrow, false}}, text, {4, 0}},
        {"delete removes the emoji after the caret", {2, 0}, {{Key::DeleteForward, false}}, "abc\nde",
            {2, 0}},
        {"delete at the end does nothing", {8, 0}, {{Key::DeleteForward, false}}, text, {8, 0}},
        {"delete removes a selection", {1, 4}, {{Key::DeleteForward, false}}, "a\nde", {1, 0}},
        {"select all then delete", {3, 0}, {{Key::SelectAll, false}, {Key::DeleteForward, false}}, "",
            {0, 0}},
        {"up on the first line goes to the start", {2, 0}, {{Key::UpArrow, false}}, text, {0, 0}},
        {"down on the last line goes to the end", {6, 0}, {{Key::DownArrow, false}}, text, {8, 0}},
    };
    // Each view is resigned and removed at the end of its iteration. That way the next case's view
    // becomes first responder, and the keys reach only that view.
    for (const auto& c : cases) {
        auto view = editingTextView(text);
        view->setSelectedRange(c.start);
        for (const auto& step : c.steps)
            press(step.key, step.shift);
        EXPECT_EQ(view->text(), c.text) << c.name;
        EXPECT_EQ(view->selectedRange(), c.selection) << c.name;
        view->resignFirstResponder();
        view->removeFromSuperview();
    }

    // Up and down keep to the lines: from the second paragraph up lands in the first, and back.
    auto view = editingTextView(text);
    // Position 7 lies in the second paragraph, which starts at 6. Up must land at or before the
    // break at 5, and Down must come back to 6 or later.
    view->setSelectedRange(NSMakeRange(7, 0));
    press(Key::UpArrow);
    EXPECT_LE(view->selectedRange().location, 5u);
    press(Key::DownArrow);
    EXPECT_GE(view->selectedRange().location, 6u);
}

// Finds where each drawn line starts by watching the caret's top step down as the caret walks
// through the text. It then checks that Home and End go to the ends of the drawn line rather than
// the paragraph. The one exception is the paragraph's last line, where End stops at the break.
TEST_F(TextEditingTests, HomeAndEndGoToTheEndsOfTheWrappedLineTheCaretIsDrawnOn) {
    // One paragraph that wraps over several lines, then a short one; ASCII, so UTF-16 units and
    // bytes agree.
    const std::string wrapped = "the quick brown fox jumps over the lazy dog and runs far away "
                                "from the farm into the green hills beyond the quiet river bank";
    const std::string text = wrapped + "\nlast";
    auto view = editingTextView(text);
    // Where each laid-out line starts, from the caret's drawn top at every position.
    std::vector<size_t> starts {0};
    double top = 0;
    // A position whose caret sits lower than the previous position's starts a new drawn line. That
    // includes the position just after the line break.
    for (size_t i = 0; i <= text.size(); ++i) {
        view->setSelectedRange(NSMakeRange(i, 0));
        const double y = view->selectionView()->caretFrame().origin.y;
        if (i > 0 && y > top) starts.push_back(i);
        top = y;
    }
    // Four starts are needed: the first line, at least two wrapped lines, and the "last"
    // paragraph.
    ASSERT_GE(starts.size(), 4u) << "the first paragraph wraps at least twice";
    const size_t second = starts[1], third = starts[2];
    // End on a wrapped line therefore stops at starts[k] - 1, before the space that ends the drawn
    // line.
    ASSERT_EQ(text[second - 1], ' ') << "a word wrap leaves its space on the line above";
    const size_t paragraph = text.find('\n');
    // The last recorded start must be the position right after '\n', so the line of "last" is
    // found as its own line.
    ASSERT_EQ(starts.back(), paragraph + 1);

    struct Case {
        const char* name;
        NSRange start;
        Key key;
        bool shift;
        NSRange selection;
    };
    const std::vector<Case> cases {
        {"home on the first line", {5, 0}, Key::Home, false, {0, 0}},
        {"end on the first line stops before the wrap", {5, 0}, Key::End, false, {second - 1, 0}},
        {"home within a wrapped line", {second + 3, 0}, Key::Home, false, {second, 0}},
        {"end within a wrapped line", {second + 3, 0}, Key::End, false, {third - 1, 0}},
        {"home at a wrap point stays on its drawn line", {second, 0}, Key::Home, false, {second, 0}},
        {"end at a wrap point ends the line it opens", {second, 0}, Key::End, false, {third - 1, 0}},
        {"end on the paragraph's last line goes to its break", {starts[starts.size() - 2] + 1, 0}, Key::End,
            false, {paragraph, 0}},
        {"home on the next paragraph goes after the break", {text.size(), 0}, Key::Home, false,
            {paragraph + 1, 0}},
        {"shift+home selects back to the line start", {second + 3, 0}, Key::Home, true, {second, 3}},
        {"shift+end selects to the line end", {second + 3, 0}, Key::End, true,
            {second + 3, third - 1 - (second + 3)}},
        {"shift+end from a selection's anchor keeps the anchor", {1, 3}, Key::End, true, {1, second - 2}},
    };
    for (const auto& c : cases) {
        view->setSelectedRange(c.start);
        press(c.key, c.shift);
        EXPECT_EQ(view->selectedRange(), c.selection) << c.name;
    }
    // The caret after End is drawn at the right of the line it was on.
    view->setSelectedRange(NSMakeRange(second + 3, 0));
    const double lineTop = view->selectionView()->caretFrame().origin.y;
    press(Key::End);
    // After End the caret must stay at the same top and sit far right. If it were drawn at the
    // start of the next line, the top would change and x would be small.
    EXPECT_EQ(view->selectionView()->caretFrame().origin.y, lineTop);
    EXPECT_GT(view->selectionView()->caretFrame().origin.x, 200);
}

// A delegate that refuses every change proves that Forward Delete and Paste ask
// textViewShouldChangeTextInRange just as typing does. The range and text it is asked about are
// logged.
TEST_F(TextEditingTests, KeysGoThroughTheDelegateLikeTyping) {
    class Limit : public UITextViewDelegate {
    public:
        bool textViewShouldChangeTextInRange(UITextView&, NSRange range, const std::string& text) override {
            asked.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + " " + text);
            return allow;
        }
        void textViewDidChangeSelection(UITextView& view) override { ++selectionChanges; }
        std::vector<std::string> asked;
        bool allow {false};
        int selectionChanges {0};
    };
    auto view = editingTextView("abc");
    auto limit = std::make_shared<Limit>();
    view->setDelegate(limit);
    view->setSelectedRange(NSMakeRange(1, 0));
    // Forward Delete at 1 asks to replace {1, 1} with nothing, which gives the logged "1,1 " with
    // an empty text.
    press(Key::DeleteForward);
    UIPasteboard::generalPasteboard().setString("zz");
    press(Key::Paste);
    EXPECT_EQ(view->text(), "abc"); // both refused
    EXPECT_EQ(limit->asked, (std::vector<std::string> {"1,1 ", "1,0 zz"}));
    // End is counted from here because the setSelectedRange above may already have been reported.
    const int before = limit->selectionChanges;
    press(Key::End);
    EXPECT_EQ(limit->selectionChanges, before + 1); // moving the caret is told too
    // Editing keys reach only a text input that edits.
    view->resignFirstResponder();
    // The caret is left at 3 by End. Once the view is no longer first responder, Home must not
    // move it.
    press(Key::Home);
    EXPECT_EQ(view->selectedRange(), NSMakeRange(3, 0));
}

// A text field and a text view share the general pasteboard. The pasteboard starts with "old" so
// the tests can see whether a copy happened.
TEST_F(TextEditingTests, ClipboardShortcutsCopyCutAndPasteThroughThePasteboard) {
    auto& pasteboard = UIPasteboard::generalPasteboard();
    pasteboard.setString("old");
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 320, 40));
    m_window->addSubview(field);
    field->becomeFirstResponder();
    UIKeyboard::typeText("hello world");
    // Five Shift+Left presses from the end of the 11 characters select {6, 5}, which is "world".
    for (int i = 0; i < 5; ++i)
        press(Key::LeftArrow, true);
    press(Key::Copy);
    EXPECT_EQ(pasteboard.string(), "world");
    // With a selection and no Shift, Home collapses it and goes to 0. Pasting "world" there leaves
    // the caret at 5.
    press(Key::Home);
    press(Key::Paste);
    EXPECT_EQ(field->text(), "worldhello world");
    EXPECT_EQ(field->selectedRange(), NSMakeRange(5, 0));
    press(Key::SelectAll);
    press(Key::Cut);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(pasteboard.string(), "worldhello world");
    // One line takes no line breaks from a pasted text.
    pasteboard.setString("a\r\nb\nc");
    // In a one-line field each break becomes a single space, and "\r\n" counts as one break, which
    // gives "a b c".
    press(Key::Paste);
    EXPECT_EQ(field->text(), "a b c");
    // Copying with nothing selected leaves the pasteboard alone.
    press(Key::Copy);
    EXPECT_EQ(pasteboard.string(), "a\r\nb\nc");

    // A password never leaves through the pasteboard, and cutting it keeps it.
    field->setSecureTextEntry(true);
    // With secure entry on, Copy and Cut change neither the pasteboard nor the field, even with
    // everything selected.
    press(Key::SelectAll);
    press(Key::Copy);
    press(Key::Cut);
    EXPECT_EQ(pasteboard.string(), "a\r\nb\nc");
    EXPECT_EQ(field->text(), "a b c");
    // A text view keeps the line breaks.
    auto view = editingTextView("");
    press(Key::Paste);
    EXPECT_EQ(view->text(), "a\r\nb\nc");
}

// Measures the caret x for each boundary of "wwwww". It then checks that taps place the caret at
// the nearest boundary and that drags select in either direction, in both a text view and a text
// field.
TEST_F(TextEditingTests, AClickPlacesTheCaretAndADragSelects) {
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 200));
    view->setFont(UIFont::systemFontOfSize(17));
    view->setText("wwwww"); // wide letters: a point off a boundary is still nearest to it
    m_window->addSubview(view);
    view->becomeFirstResponder();
    const auto xs = caretXs(*view, 5);
    for (size_t i = 1; i < xs.size(); ++i)
        EXPECT_GT(xs[i], xs[i - 1]) << i;
    // The view resigns so that the next tap is the one that begins editing. That tests that the
    // first tap places the caret rather than leaving it at the end.
    view->resignFirstResponder();
    ASSERT_FALSE(view->isFirstResponder());

    // The tap that starts editing puts the caret where it landed, not at the end.
    auto& app = UIApplication::sharedApplication();
    // One point left of boundary 3 is still nearest to 3, because a "w" is wide.
    app.tap(CGPointMake(xs[3] - 1, 15));
    ASSERT_TRUE(view->isFirstResponder());
    EXPECT_EQ(view->selectedRange(), NSMakeRange(3, 0));
    // Past the end of the line is the end; a later click moves it.
    app.tap(CGPointMake(300, 15));
    EXPECT_EQ(view->selectedRange(), NSMakeRange(5, 0));
    app.tap(CGPointMake(xs[1] + 1, 15));
    EXPECT_EQ(view->selectedRange(), NSMakeRange(1, 0));
    // Dragging selects (either way) instead of scrolling.
    app.drag(CGPointMake(xs[1] + 1, 15), CGPointMake(xs[4] - 1, 15));
    EXPECT_EQ(view->selectedRange(), NSMakeRange(1, 3));
    EXPECT_EQ(view->selectionView()->selectionFrames().size(), 1u);
    EXPECT_FALSE(view->selectionView()->isCaretVisible());
    // A backward drag from 4 to 0 gives {0, 4}. Typing "j" then replaces those four letters,
    // leaving "jw".
    app.drag(CGPointMake(xs[4] - 1, 15), CGPointMake(xs[0], 15));
    EXPECT_EQ(view->selectedRange(), NSMakeRange(0, 4));
    UIKeyboard::typeText("j");
    EXPECT_EQ(view->text(), "jw");

    // A text field does the same.
    auto field = std::make_shared<UITextField>(CGRectMake(0, 300, 320, 40));
    field->setText("wwwww");
    m_window->addSubview(field);
    field->becomeFirstResponder();
    const auto fieldXs = caretXs(*field, 5);
    field->resignFirstResponder();
    // The field's frame starts at y 300, so y 320 falls inside it.
    app.tap(CGPointMake(fieldXs[2] + 1, 320));
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(field->selectedRange(), NSMakeRange(2, 0));
    // Dragging 20 points past the last boundary clamps to 5, giving {2, 3}.
    app.drag(CGPointMake(fieldXs[2] + 1, 320), CGPointMake(fieldXs[5] + 20, 320));
    EXPECT_EQ(field->selectedRange(), NSMakeRange(2, 3));
}

// Each kBlinkInterval of the manual clock toggles the caret. A key press or typing shows it again
// and restarts the interval.
TEST_F(TextEditingTests, TheCaretBlinksOnTheClockAndShowsAgainOnEveryKey) {
    auto view = editingTextView("abc");
    auto caret = view->selectionView();
    ASSERT_TRUE(caret);
    EXPECT_TRUE(caret->isCaretVisible());
    advance(UITextSelectionView::kBlinkInterval);
    EXPECT_FALSE(caret->isCaretVisible());
    advance(UITextSelectionView::kBlinkInterval);
    EXPECT_TRUE(caret->isCaretVisible());
    advance(UITextSelectionView::kBlinkInterval);
    EXPECT_FALSE(caret->isCaretVisible());
    press(Key::LeftArrow);
    EXPECT_TRUE(caret->isCaretVisible());
    // Two steps of 0.8 intervals add up to 1.6 intervals since the arrow key. Without the restart
    // from typing, the caret would have hidden after 1.0.
    advance(UITextSelectionView::kBlinkInterval * 0.8);
    UIKeyboard::typeText("x");
    advance(UITextSelectionView::kBlinkInterval * 0.8);
    EXPECT_TRUE(caret->isCaretVisible()) << "typing starts the blink over";
    // No caret once editing ends, and none blinks back.
    view->resignFirstResponder();
    advance(UITextSelectionView::kBlinkInterval * 3);
    EXPECT_FALSE(caret->isCaretVisible());
}

// Marked text from the input method is drawn at the caret but is not in text(). While it is there,
// editing keys belong to the input method, and insertText commits the composition in place of the
// marked text.
TEST_F(TextEditingTests, InputMethodTextShowsAtTheCaretAndHoldsTheKeys) {
    auto view = editingTextView("abcd");
    const auto xs = caretXs(*view, 4);
    view->setSelectedRange(NSMakeRange(2, 0));
    auto& app = UIApplication::sharedApplication();
    app.setMarkedText("ni");
    EXPECT_EQ(view->displayedText(), "abnicd");
    const CGRect caret = view->selectionView()->caretFrame();
    const double x = view->selectionView()->convertPointToView(CGPointMake(caret.origin.x + 1, 0), nullptr).x;
    // The caret has to be beyond the two composed letters, not still at boundary 2 before them.
    EXPECT_GT(x, xs[2] + 5); // after the composed text
    press(Key::LeftArrow); // the input method's own
    press(Key::DeleteForward);
    EXPECT_EQ(view->displayedText(), "abnicd");
    app.insertText("你");
    EXPECT_EQ(view->text(), "ab你cd");
    // "你" is one UTF-16 unit, so after committing at 2 the caret is at 3.
    EXPECT_EQ(view->selectedRange(), NSMakeRange(3, 0));
}

// A 100-point field holding a long line slides its text so the caret stays within the field's
// bounds. The caret x is measured in the field's own points.
TEST_F(TextEditingTests, ALongFieldSlidesToKeepTheCaretInView) {
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 100, 30));
    m_window->addSubview(field);
    field->becomeFirstResponder();
    UIKeyboard::typeText("a long line that cannot fit the field");
    const auto caretX = [&] {
        const CGRect caret = field->selectionView()->caretFrame();
        return field->selectionView()->convertPointToView(caret.origin, field.get()).x;
    };
    EXPECT_GT(caretX(), 50);
    EXPECT_LE(caretX(), 100);
    press(Key::Home);
    EXPECT_GE(caretX(), 0);
    EXPECT_LT(caretX(), 10);
    press(Key::End);
    EXPECT_GT(caretX(), 50);
    EXPECT_LE(caretX(), 100);
}

// Selection positions count UTF-16 units, while display offsets count bytes of the displayed
// UTF-8, including any marked text at the caret. For example, position 3 falls after "a" (1 byte)
// and the emoji (4 bytes), so it maps to byte 5. Adding "xy" there moves the caret to byte 7 and
// "b" to byte 8.
TEST(UITextInputBufferTests, DisplayOffsetsCountTheMarkedTextAtTheCaret) {
    UITextInputBuffer buffer;
    buffer.setText("a\U0001F600b"); // 1 + 4 + 1 bytes; 1 + 2 + 1 units
    buffer.setSelectedRange(NSMakeRange(3, 0));
    EXPECT_EQ(buffer.displayOffset(3), 5u);
    EXPECT_EQ(buffer.displayCaretOffset(), 5u);
    EXPECT_EQ(buffer.positionForDisplayOffset(5), 3u);
    buffer.setMarkedText("xy");
    EXPECT_EQ(buffer.displayText(), "a\U0001F600xyb");
    EXPECT_EQ(buffer.displayCaretOffset(), 7u);
    EXPECT_EQ(buffer.displayOffset(4), 8u);
    // Byte 6 falls inside "xy", which has no position of its own, so it maps back to the caret at
    // 3.
    EXPECT_EQ(buffer.positionForDisplayOffset(6), 3u); // inside the marked text: the caret
    EXPECT_EQ(buffer.positionForDisplayOffset(8), 4u);
    // A selection never splits the emoji.
    buffer.setMarkedText({});
    // Both ends fall between the emoji's two units. The result is an empty range at 1, the emoji's
    // start.
    buffer.select(2, 2);
    EXPECT_EQ(buffer.selectedRange(), NSMakeRange(1, 0));
}

} // namespace
