/*
 * Builds the controls both share popups use: a slot's icon button over its title label, icon
 * buttons that fall back to text, and the corner close button, each running its action on touch-up
 * inside. setSlotTitle joins a title's words and keeps it on one line when it fits the slot's
 * room. Otherwise it parts the title between its marked words, or, with none marked, narrows the
 * label until the wrap gives two lines of about one length. A SlotTitleLabel keeps that room, so a
 * later title is measured against it and not against a frame the last title narrowed.
 */
#include "creation/SharePopupButtons.h"

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UILabel.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace SharePopupButtons {
namespace {

// The title starts 4 points under the 48-point icon at the slot's top.
constexpr double kTitleTop = 52;
constexpr double kTitleHeight = 18;
constexpr int kTitleLines = 2;
constexpr CGSize kCloseSize {34, 30};

// A slot's title, which knows the whole room its slot gives it and whether it takes one line
// there or two.
class SlotTitleLabel final : public UILabel {
public:
    explicit SlotTitleLabel(CGRect frame)
        : UILabel(frame)
        , m_fullFrame(frame) { }
    CGRect fullFrame() const { return m_fullFrame; }
    bool isOneLine() const { return m_oneLine; }
    // From here on, setSlotTitle gives the label this whole room on one line and parts nothing.
    void setOneLine(CGRect frame) {
        m_fullFrame = frame;
        m_oneLine = true;
    }

private:
    CGRect m_fullFrame;
    bool m_oneLine {false};
};

// Measures in a box eight title heights tall, so the box never cuts the height short; 0 lines, as
// balancedWidth passes, lets the text take as many as it needs.
CGSize textSize(const UILabel& label, double width, int lines) {
    return label.textRectForBounds(CGRectMake(0, 0, width, kTitleHeight * 8), lines).size;
}

// The narrowest width at most `full` that holds the title on two lines, so that both lines come
// out about as long: for a title with no words marked.
double balancedWidth(const UILabel& label, double full) {
    const double oneLine = textSize(label, 1e6, 1).width;
    double low = std::floor(oneLine / kTitleLines), high = full;
    while (high - low > 1) {
        const double mid = std::floor((low + high) / 2);
        (textSize(label, mid, 0).height <= textSize(label, full, 0).height ? high : low) = mid;
    }
    return high;
}

std::vector<std::string> wordsOf(const std::string& title) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t at = title.find(kWordBreak); at != std::string::npos; at = title.find(kWordBreak, start)) {
        words.push_back(title.substr(start, at - start));
        start = at + kWordBreak.size();
    }
    words.push_back(title.substr(start));
    return words;
}

// Leaves the measured line as the label's text, so callers set the text they want afterwards.
double lineWidth(UILabel& label, const std::string& line) {
    label.setText(line);
    return textSize(label, 1e6, 1).width;
}

// The two lines of a title parted between words: the parting whose longer line is shortest, so
// that both come out about as long ("存到"/"表情相册", never "存到表"/"情相册").
std::string partedBetweenWords(UILabel& label, const std::vector<std::string>& words) {
    // Every parting after word 1 to n−1 is tried, and only a strictly narrower longer line
    // replaces the best, so among equal partings the earliest stays.
    std::string best;
    double bestWidth = 0;
    for (size_t at = 1; at < words.size(); ++at) {
        std::string first, second;
        for (size_t i = 0; i < words.size(); ++i)
            (i < at ? first : second) += words[i];
        const double width = std::max(lineWidth(label, first), lineWidth(label, second));
        if (best.empty() || width < bestWidth) {
            best = first + "\n" + second;
            bestWidth = width;
        }
    }
    return best;
}

std::shared_ptr<UIButton> addButton(UIView& parent, CGRect frame, Action tap) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->addTarget(
        button.get(), [tap = std::move(tap)](UIControl&, UIEvent*) { tap(); }, UIControlEventTouchUpInside);
    parent.addSubview(button);
    return button;
}

} // namespace

ShareSlot addShareSlot(
    UIView& parent, CGRect frame, const std::string& title, const std::string& icon, Action tap) {
    // The icon is centred at the slot's top, and only it takes taps: in a 75-point slot its left
    // edge is 13.5 points in.
    auto button = addButton(parent,
        CGRectMake(frame.origin.x + (frame.size.width - kIconSide) / 2, frame.origin.y, kIconSide, kIconSide),
        std::move(tap));
    if (auto image = UIImage::imageNamed(icon)) button->setImage(image, UIControlStateNormal);
    auto label = std::make_shared<SlotTitleLabel>(CGRectMake(frame.origin.x + kLabelInset,
        frame.origin.y + kTitleTop, frame.size.width - 2 * kLabelInset, kTitleHeight));
    label->setFont(UIFont::systemFontOfSize(12));
    label->setTextColor(Palette::ink());
    label->setTextAlignment(UITextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    // Shrunk to one line a long title became too small to read and ran up to the popup's edge.
    label->setNumberOfLines(kTitleLines);
    label->setLineBreakMode(UILineBreakMode::WordWrap);
    setSlotTitle(*label, title);
    parent.addSubview(label);
    return {button, label};
}

void setSlotTitle(UILabel& label, std::string title) {
    auto* slot = dynamic_cast<SlotTitleLabel*>(&label);
    // A plain label has no remembered room, so its current frame stands in, which a previous call
    // may have narrowed.
    const CGRect full = slot ? slot->fullFrame() : label.frame();
    const auto words = wordsOf(title);
    std::string oneLine;
    for (const auto& word : words)
        oneLine += word;
    label.setText(oneLine);
    if (slot && slot->isOneLine()) {
        label.setFrame(full);
        return;
    }
    // When the title is too wide, marked words are parted by a newline at full width; an unmarked
    // title keeps its text, and the label narrows so the wrap falls near the middle.
    double width = full.size.width;
    if (textSize(label, 1e6, 1).width > full.size.width) {
        if (words.size() > 1)
            label.setText(partedBetweenWords(label, words));
        else
            width = balancedWidth(label, full.size.width);
    }
    // At least one title high, centred on the room, with its top kept, so a second line grows the
    // label downwards.
    const double height = std::max(kTitleHeight, std::ceil(textSize(label, width, kTitleLines).height));
    label.setFrame(CGRectMake(CGRectGetMidX(full) - width / 2, full.origin.y, width, height));
}

void setSlotTitleOnOneLine(UILabel& label, CGRect frame, double fontSize) {
    const CGRect inset = CGRectMake(frame.origin.x + kLabelInset, frame.origin.y,
        std::max(0.0, frame.size.width - 2 * kLabelInset), frame.size.height);
    label.setFont(UIFont::systemFontOfSize(fontSize));
    label.setNumberOfLines(1);
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumFontSize(kMinimumOneLineSize);
    std::string title = label.text();
    // A title parted onto two lines comes back together.
    std::erase(title, '\n');
    // A slot remembers the one-line room so later titles stay on it; a plain label is just
    // retitled and placed.
    if (auto* slot = dynamic_cast<SlotTitleLabel*>(&label)) {
        slot->setOneLine(inset);
        setSlotTitle(*slot, title);
    } else {
        label.setText(title);
        label.setFrame(inset);
    }
}

std::shared_ptr<UIButton> addIconButton(
    UIView& parent, CGRect frame, const char* icon, const char* fallback, Action tap) {
    auto button = addButton(parent, frame, std::move(tap));
    if (auto image = UIImage::imageNamed(icon))
        button->setImage(image, UIControlStateNormal);
    else
        button->setTitle(fallback, UIControlStateNormal);
    button->setTitleColor(Palette::ink(), UIControlStateNormal);
    return button;
}

std::shared_ptr<UIButton> addCloseButton(UIView& parent, Action tap) {
    // Placed from the parent's bounds at this call, so the parent needs its final width first.
    const CGRect corner
        = CGRectMake(parent.bounds().size.width - kCloseSize.width, 0, kCloseSize.width, kCloseSize.height);
    return addIconButton(parent, corner, "btn_popup_close", "×", std::move(tap));
}

} // namespace SharePopupButtons
