/*
 * Drives a button through the shared application's simulated touches and checks which control
 * events reach its targets. It also checks how per-state titles, background images and insets
 * resolve. Each touch case builds a fresh key window with the button as a subview, registers one
 * callback per event, then feeds touches in order. Each callback records the event name and
 * whether the sender was highlighted at that moment. The remaining tests set per-state values or
 * insets and read back what the button shows or lays out for its current state.
 */
#include "KitTestSupport.h"

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"

class UIControlTests : public KitTest { };

namespace {

// Maps each event mask to the short name a callback records, so a case's expected sequence can be
// written as plain strings.
const std::pair<unsigned, const char*> kEventNames[] = {
    {UIControlEventTouchDown, "down"},
    {UIControlEventTouchDownRepeat, "down repeat"},
    {UIControlEventTouchDragInside, "inside"},
    {UIControlEventTouchDragOutside, "outside"},
    {UIControlEventTouchDragEnter, "enter"},
    {UIControlEventTouchDragExit, "exit"},
    {UIControlEventTouchUpInside, "up inside"},
    {UIControlEventTouchUpOutside, "up outside"},
    {UIControlEventTouchCancel, "cancel"},
};

// Builds a single-colour image of the given pixel size at scale 1; the tests compare only its
// identity or its size.
std::shared_ptr<UIImage> solidImage(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width * height), 0xFF336699u);
    return UIImage::imageWithCGImage(CGImage::createWithPixels(std::move(pixels), width, height), 1);
}

} // namespace

TEST_F(UIControlTests, SimulatedTouchesBecomeControlEvents) {
    struct Step {
        char kind; // d down, m move, u up, c cancel
        CGPoint at;
    };
    // One touch script: the label for SCOPED_TRACE, the steps fed in order, and the event names
    // expected in the order they are sent.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> events;
    };
    // The button is at (100, 100, 100, 50); a touch counts as inside within 70 points of it.
    const Case cases[] = {
        {"tap", {{'d', {150, 125}}, {'u', {150, 125}}}, {"down", "up inside"}},
        {"drag within the slop", {{'d', {150, 125}}, {'m', {260, 125}}, {'u', {260, 125}}},
            {"down", "inside", "up inside"}},
        {"drag out and release", {{'d', {150, 125}}, {'m', {300, 125}}, {'m', {310, 125}}, {'u', {310, 125}}},
            {"down", "exit", "outside", "outside", "up outside"}},
        {"drag out and back", {{'d', {150, 125}}, {'m', {300, 125}}, {'m', {150, 130}}, {'u', {150, 130}}},
            {"down", "exit", "outside", "enter", "inside", "up inside"}},
        {"cancelled", {{'d', {150, 125}}, {'c', {}}}, {"down", "cancel"}},
        {"touch outside the button", {{'d', {10, 10}}, {'u', {150, 125}}}, {}},
    };
    // Traces for the slop rule: the button's right edge is at 200, so a move to 260 is 60 out and
    // stays inside, while 300 is 100 out and sends exit then outside. A touch that begins at (10,
    // 10) misses the button, so its release over it sends nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = makeKeyWindow();
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(100, 100, 100, 50));
        window->addSubview(button);
        std::vector<std::string> events;
        std::vector<bool> highlighted;
        // The init-capture copies the name pointer because a C++17 lambda cannot capture a
        // structured binding; the two vectors are captured by reference so every callback appends
        // to this case's record.
        for (const auto& [event, name] : kEventNames)
            button->addTarget(
                nullptr,
                [&events, &highlighted, name = name](UIControl& sender, UIEvent*) {
                    events.push_back(name);
                    highlighted.push_back(sender.isHighlighted());
                },
                event);
        auto& application = UIApplication::sharedApplication();
        for (const auto& step : c.steps) {
            if (step.kind == 'd') application.touchDown(step.at);
            if (step.kind == 'm') application.touchMove(step.at);
            if (step.kind == 'u') application.touchUp(step.at);
            if (step.kind == 'c') application.touchCancel();
        }
        // Every script ends with an up or a cancel, so the button must no longer be highlighted
        // afterwards.
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(button->isHighlighted());
        if (!events.empty()) {
            EXPECT_TRUE(highlighted.front()); // highlighted from touch down
        }
        advance(1); // no double tap across cases
    }
}

TEST_F(UIControlTests, DisabledControlsSendNothingAndRemovedTargetsStop) {
    auto window = makeKeyWindow();
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, 100, 100));
    window->addSubview(button);
    int a = 0, b = 0;
    // The owner integers are never read; only their addresses tell the two targets apart for
    // removeTarget.
    int ownerA = 0, ownerB = 0;
    button->addTarget(
        &ownerA, [&](UIControl&, UIEvent*) { ++a; }, UIControlEventTouchUpInside);
    button->addTarget(
        &ownerB, [&](UIControl&, UIEvent*) { ++b; }, UIControlEventTouchUpInside);
    auto& application = UIApplication::sharedApplication();
    application.tap(CGPointMake(50, 50));
    // After the first tap both counters are 1; dropping owner A for all events lets the second tap
    // reach only b, giving a == 1 and b == 2.
    button->removeTarget(&ownerA, UIControlEventAllEvents);
    application.tap(CGPointMake(50, 50));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // Once disabled, the tap must not reach b, and the state reads as disabled alone, with no
    // highlight left from the tap.
    button->setEnabled(false);
    application.tap(CGPointMake(50, 50));
    EXPECT_EQ(b, 2);
    EXPECT_EQ(button->state(), unsigned(UIControlStateDisabled));
}

TEST_F(UIControlTests, ButtonStateValuesFallBackToNormal) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    auto normal = solidImage(10, 10), pressed = solidImage(12, 12);
    button->setTitle("确定", UIControlStateNormal);
    button->setBackgroundImage(normal, UIControlStateNormal);
    button->setBackgroundImage(pressed, UIControlStateHighlighted);
    // No highlighted title and no disabled background were set, so both lookups fall back to the
    // normal-state value.
    EXPECT_EQ(button->titleForState(UIControlStateHighlighted), "确定");
    EXPECT_EQ(button->backgroundImageForState(UIControlStateDisabled), normal);
    // Highlighting switches the current background and the label's text to the highlighted values
    // where set; a highlighted title set while highlighted shows at once, and unhighlighting
    // restores the normal title.
    button->setHighlighted(true);
    EXPECT_EQ(button->currentBackgroundImage(), pressed);
    EXPECT_EQ(button->titleLabel()->text(), "确定");
    button->setTitle("按下", UIControlStateHighlighted);
    EXPECT_EQ(button->titleLabel()->text(), "按下");
    button->setHighlighted(false);
    EXPECT_EQ(button->titleLabel()->text(), "确定");
}

TEST_F(UIControlTests, ButtonLaysOutImageThenTitleWithinInsets) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, 200, 60));
    button->setImage(solidImage(20, 20), UIControlStateNormal);
    button->setTitle("Go", UIControlStateNormal);
    button->layoutIfNeeded();
    const CGRect image = button->imageView()->frame();
    const CGRect title = button->titleLabel()->frame();
    EXPECT_EQ(image.size, CGSizeMake(20, 20));
    // The 20-point image in a 60-point-high button is centred vertically at (60 - 20) / 2 = 20,
    // and the title starts where the image ends.
    EXPECT_EQ(image.origin.y, 20);
    EXPECT_EQ(title.origin.x, image.origin.x + 20);
    EXPECT_NEAR(image.origin.x + (20 + title.size.width) / 2, 100, 1); // the pair is centred

    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    button->setContentEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 0));
    button->setImageEdgeInsets(UIEdgeInsetsMake(0, 5, 0, -5));
    button->layoutIfNeeded();
    // Left alignment with a 10-point content inset puts the image at 10 plus its own left inset of
    // 5, giving 15. The title sits at 10 + 20 = 30, so image insets move only the image.
    EXPECT_EQ(button->imageView()->frame().origin.x, 15);
    EXPECT_EQ(button->titleLabel()->frame().origin.x, 30);
}
