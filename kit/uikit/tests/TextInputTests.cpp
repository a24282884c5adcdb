/*
 * Checks how text views and text fields take typed and input-method text, and what they report
 * while doing so. The ViewLog delegate records each call and refuses changes that would exceed
 * four UTF-16 units. The fixture subscribes to the four keyboard show and hide notifications,
 * recording each name with its end frame. This lets tests check when the keyboard moves and where,
 * on the 568-point screen KitTest sets up. Other tests check when key input reaches a text view:
 * it must be first responder and visible in the key window. Focus may move between fields without
 * hiding the keyboard. One last test checks how the text buffer treats broken UTF-8 and
 * out-of-range edits.
 */
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIPasteboard.h"
#include "kit/uikit/UITextField.h"
#include "kit/uikit/UITextView.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class ViewLog : public UITextViewDelegate {
public:
    bool textViewShouldBeginEditing(UITextView&) override {
        calls.push_back("shouldBegin");
        return true;
    }
    void textViewDidBeginEditing(UITextView&) override { calls.push_back("didBegin"); }
    // Every request is logged before the check, so refused changes also show up in calls.
    bool textViewShouldChangeTextInRange(UITextView& view, NSRange range, const std::string& text) override {
        calls.push_back("shouldChange " + std::to_string(range.location) + "," + std::to_string(range.length)
            + " " + text);
        // A limit of 4 characters, counted as the platform counts them.
        return UITextInputBuffer::toUtf16(view.text()).size() - range.length
            + UITextInputBuffer::toUtf16(text).size()
            <= limit;
    }
    void textViewDidChange(UITextView& view) override { calls.push_back("didChange " + view.text()); }
    void textViewDidEndEditing(UITextView&) override { calls.push_back("didEnd"); }

    std::vector<std::string> calls;
    size_t limit {4};
};

class TextInputTests : public KitTest {
protected:
    // The observers are added after the window exists, so only keyboard notifications from within
    // the test are recorded.
    void SetUp() override {
        KitTest::SetUp();
        UIKeyboard::shared().resetForTesting();
        m_window = makeKeyWindow();
        for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                 UIKeyboardWillHideNotification, UIKeyboardDidHideNotification}) {
            m_observers.push_back(NSNotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, [this](const NSNotification& note) {
                    m_notes.push_back(note.name);
                    m_endFrames.push_back(
                        UIKeyboardFrameFromUserInfo(note.userInfo, UIKeyboardFrameEndUserInfoKey));
                }));
        }
    }
    // The observers capture this, so they are removed before the keyboard reset and before the
    // fixture goes away. Otherwise a hide notification could write into a destroyed fixture.
    void TearDown() override {
        for (auto id : m_observers)
            NSNotificationCenter::defaultCenter().removeObserver(id);
        UIKeyboard::shared().resetForTesting();
        m_window.reset(); // with the caret that blinks in it
        KitTest::TearDown();
    }

    std::shared_ptr<UIWindow> m_window;
    std::vector<NSNotificationCenter::ObserverId> m_observers;
    std::vector<std::string> m_notes;
    std::vector<CGRect> m_endFrames;
};

// A tap inside the view makes it first responder. WillShow is posted at once, with the keyboard's
// end frame 216 points tall at the bottom of the 568-point screen. DidShow only arrives once the
// clock passes kAnimationDuration.
TEST_F(TextInputTests, TypingIntoATextViewCallsTheDelegateAndMovesTheKeyboard) {
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 100));
    auto log = std::make_shared<ViewLog>();
    view->setDelegate(log);
    m_window->addSubview(view);
    UIApplication::sharedApplication().tap({50, 50});
    ASSERT_TRUE(view->isFirstResponder());
    EXPECT_EQ(m_notes, std::vector<std::string> {UIKeyboardWillShowNotification});
    EXPECT_EQ(m_endFrames.back(), CGRectMake(0, 568 - 216, 320, 216));
    advance(UIKeyboard::kAnimationDuration);
    EXPECT_EQ(m_notes.back(), UIKeyboardDidShowNotification);

    UIKeyboard::typeText("ab");
    // Each typed character gets its own should/did pair. The ranges advance by one unit each time.
    EXPECT_EQ(log->calls,
        (std::vector<std::string> {"shouldBegin", "didBegin", "shouldChange 0,0 a", "didChange a",
            "shouldChange 1,0 b", "didChange ab"}));
    EXPECT_EQ(view->selectedRange(), NSMakeRange(2, 0));

    view->resignFirstResponder();
    EXPECT_EQ(log->calls.back(), "didEnd");
    idle(); // the keyboard waits a turn in case focus moves to another input
    EXPECT_EQ(m_notes.back(), UIKeyboardWillHideNotification);
    advance(UIKeyboard::kAnimationDuration);
    // After the animation, the last two notes must be WillHide followed by DidHide. The hidden end
    // frame starts at the screen's bottom edge, y 568.
    EXPECT_EQ(std::vector(m_notes.end() - 2, m_notes.end()),
        (std::vector<std::string> {UIKeyboardWillHideNotification, UIKeyboardDidHideNotification}));
    EXPECT_EQ(m_endFrames.back().origin.y, 568);
}

TEST_F(TextInputTests, InputMethodTextIsCountedInUtf16AndTheDelegateCanRefuse) {
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 100));
    auto log = std::make_shared<ViewLog>();
    view->setDelegate(log);
    m_window->addSubview(view);
    view->becomeFirstResponder();
    auto& app = UIApplication::sharedApplication();
    app.setMarkedText("ni");
    EXPECT_EQ(view->displayedText(), "ni");
    EXPECT_EQ(view->text(), "");
    // The committed text replaces the marked "ni" instead of being added after it.
    app.insertText("你好"); // the composition commits
    EXPECT_EQ(view->text(), "你好");
    EXPECT_TRUE(view->markedText().empty());
    app.insertText("😀"); // two UTF-16 units: 4 in all
    EXPECT_EQ(log->calls.back(), "didChange 你好😀");
    app.insertText("!"); // over the limit: refused
    EXPECT_EQ(view->text(), "你好😀");
    EXPECT_EQ(log->calls.back(), "shouldChange 4,0 !");
    // Delete Backward asks for the emoji's full two-unit range {2, 2}. That request is the
    // second-to-last entry, because its didChange comes last.
    app.deleteBackward(); // removes the whole emoji
    EXPECT_EQ(view->text(), "你好");
    EXPECT_EQ(log->calls[log->calls.size() - 2], "shouldChange 2,2 ");
}

// Each case takes the editing view out of the key window's visible hierarchy in some way. Every
// key, text and pasteboard action must then miss it. After the case's comeBack, the view must
// still be first responder and take typing again. Each comeBack restores the editor as the top
// screen of the navigation in m_window, which the next case relies on.
TEST_F(TextInputTests, KeysReachOnlyATextInputShownInTheKeyWindow) {
    auto& app = UIApplication::sharedApplication();
    // A screen with a text view, pushed over a first screen of a navigation at the window's root.
    auto navigation = UINavigationController::create(std::make_shared<UIViewController>());
    m_window->setRootViewController(navigation);
    auto editor = std::make_shared<UIViewController>();
    auto text = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 100));
    editor->view()->addSubview(text);
    navigation->pushViewController(editor, false);
    auto other = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());

    const struct Case {
        const char* name;
        std::function<void()> leave;
        std::function<void()> comeBack;
    } cases[] = {
        {"another root", [&] { m_window->setRootViewController(std::make_shared<UIViewController>()); },
            [&] { m_window->setRootViewController(navigation); }},
        {"a screen pushed over it",
            [&] { navigation->pushViewController(std::make_shared<UIViewController>(), false); },
            [&] { navigation->popViewControllerAnimated(false); }},
        {"popped", [&] { navigation->popViewControllerAnimated(false); },
            [&] { navigation->pushViewController(editor, false); }},
        {"a screen presented over it",
            [&] { editor->presentViewController(std::make_shared<UIViewController>(), false); },
            [&] { editor->dismissViewControllerAnimated(false); }},
        {"dismissed",
            [&] {
                // The editor is popped and then presented modally from the first screen, so the
                // dismissal below is what takes it out of the window. The comeBack then pushes it
                // again.
                navigation->popViewControllerAnimated(false);
                navigation->topViewController()->presentViewController(editor, false);
                ASSERT_TRUE(text->window());
                editor->dismissViewControllerAnimated(false);
            },
            [&] { navigation->pushViewController(editor, false); }},
        {"another window in front", [&] { other->makeKeyAndVisible(); },
            [&] {
                // The other window has to be hidden and m_window made key again. Otherwise the key
                // window would still not be the one holding the text view.
                other->setHidden(true);
                m_window->makeKeyWindow();
            }},
        {"hidden", [&] { editor->view()->setHidden(true); }, [&] { editor->view()->setHidden(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from "ab" typed into an empty view, with the caret at 2.
        text->setText("");
        ASSERT_TRUE(text->becomeFirstResponder());
        app.insertText("ab");
        ASSERT_EQ(text->text(), "ab");

        c.leave();
        ASSERT_FALSE(app.keyInputResponder());
        // The pasteboard is set to "pasted" so a Cut that did reach the view would show up as a
        // changed pasteboard string.
        UIPasteboard::generalPasteboard().setString("pasted");
        app.insertText("x");
        app.setMarkedText("ni");
        app.deleteBackward();
        app.performKeyCommand(UIKeyCommand::SelectAll);
        app.deleteBackward();
        app.performKeyCommand(UIKeyCommand::Cut);
        app.performKeyCommand(UIKeyCommand::Paste);
        app.performKeyCommand(UIKeyCommand::LeftArrow, true);
        EXPECT_EQ(text->text(), "ab");
        EXPECT_EQ(text->markedText(), "");
        EXPECT_EQ(text->selectedRange(), NSMakeRange(2, 0));
        EXPECT_EQ(UIPasteboard::generalPasteboard().string(), "pasted");

        // Back in view it edits on where it left off.
        c.comeBack();
        EXPECT_TRUE(text->isFirstResponder());
        EXPECT_EQ(app.keyInputResponder().get(), static_cast<UIKeyInput*>(text.get()));
        app.insertText("c");
        EXPECT_EQ(text->text(), "abc");
    }
}

// Records the text of each return press and lets a test refuse the start of editing through
// allowBegin.
class FieldLog : public UITextFieldDelegate {
public:
    bool textFieldShouldReturn(UITextField& field) override {
        returned.push_back(field.text());
        return true;
    }
    bool textFieldShouldBeginEditing(UITextField& field) override { return allowBegin; }

    std::vector<std::string> returned;
    bool allowBegin {true};
};

// Two fields, one above the other, in the key window. The first has a delegate, a placeholder and
// handlers for change and on-exit events. A tap moves editing from one field to the other, and the
// recorded notes show the keyboard is never hidden between them.
TEST_F(TextInputTests, TextFieldsEditWithEventsAndFocusMovesWithoutHidingTheKeyboard) {
    auto first = std::make_shared<UITextField>(CGRectMake(0, 0, 320, 40));
    auto second = std::make_shared<UITextField>(CGRectMake(0, 50, 320, 40));
    auto log = std::make_shared<FieldLog>();
    first->setDelegate(log);
    first->setPlaceholder("name");
    m_window->addSubview(first);
    m_window->addSubview(second);
    std::vector<std::string> events;
    first->addTarget(
        nullptr, [&](UIControl&, UIEvent*) { events.push_back("changed"); }, UIControlEventEditingChanged);
    first->addTarget(
        nullptr, [&](UIControl&, UIEvent*) { events.push_back("exit"); }, UIControlEventEditingDidEndOnExit);
    EXPECT_EQ(first->displayedText(), "name");

    UIApplication::sharedApplication().tap({10, 10});
    ASSERT_TRUE(first->isEditing());
    // "h" and "i" each fire a change event. The newline is not inserted: it asks
    // textFieldShouldReturn and fires the on-exit event.
    UIKeyboard::typeText("hi\n");
    EXPECT_EQ(first->text(), "hi");
    EXPECT_EQ(log->returned, std::vector<std::string> {"hi"});
    EXPECT_EQ(events, (std::vector<std::string> {"changed", "changed", "exit"}));

    UIApplication::sharedApplication().tap({10, 60});
    EXPECT_FALSE(first->isEditing());
    EXPECT_TRUE(second->isEditing());
    advance(1);
    // Only the first show and its DidShow have been posted. Moving focus straight from one field
    // to the next posts no hide.
    EXPECT_EQ(
        m_notes, (std::vector<std::string> {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification}));

    second->setSecureTextEntry(true);
    UIKeyboard::typeText("pw");
    // A secure field shows one bullet per character while text() keeps the real characters.
    EXPECT_EQ(second->displayedText(), "\u2022\u2022");
    EXPECT_EQ(second->text(), "pw");

    // A delegate that refuses keeps the field from editing.
    second->resignFirstResponder();
    log->allowBegin = false;
    // Once the delegate refuses, becomeFirstResponder returns false and the field does not start
    // editing.
    EXPECT_FALSE(first->becomeFirstResponder());
    EXPECT_FALSE(first->isEditing());
}

TEST(UITextInputBufferTests, BrokenUtf8BecomesReplacementCharacters) {
    UITextInputBuffer buffer;
    // The lone lead byte 0xC3 becomes one replacement character. Each of the three bytes of the
    // cut-off sequence at the end becomes its own replacement character, as the expected text
    // shows.
    buffer.setText(std::string("a\xC3") + "b\xF0\x9F\x98");
    EXPECT_EQ(buffer.text(), "a\uFFFDb\uFFFD\uFFFD\uFFFD");
    // Both the location and the length are clamped to the end, so "z" is appended. Reading 9 units
    // from the last position likewise clamps to the one "z".
    buffer.replace(NSMakeRange(100, 5), "z"); // clamped to the end
    EXPECT_EQ(buffer.substring(NSMakeRange(buffer.length() - 1, 9)), "z");
}

} // namespace
