#pragma once

#include "kit/uikit/UIScrollView.h"

#include <memory>
#include <optional>

class UIImageView;

/// Told which emoticon key a finger was lifted over. Held weakly; optional.
class TouchScrollViewDelegate {
public:
    virtual ~TouchScrollViewDelegate() = default;
    virtual void selectIndex(int index) { }
};

/// The paged grid of emoticon keys: pages of 320 points, four rows of seven keys each, 88 keys
/// in all. While a finger is down scrolling is off and a bubble magnifies the key under it;
/// lifting the finger over a key reports its number (1 to 88). A finger that moves sideways
/// farther than the tap slop, however slowly, turns the page instead and reports no key, as a
/// drag that starts on a control pages its scroll view. Main queue only.
class TouchScrollView : public UIScrollView {
public:
    static constexpr int kPageWidth = 320;
    static constexpr int kKeysPerRow = 7;
    static constexpr int kRowsPerPage = 4;
    static constexpr int kKeysPerPage = kKeysPerRow * kRowsPerPage;
    static constexpr int kKeyCount = 88;
    static constexpr int kKeyLeft = 15;
    static constexpr int kKeyWidth = 43;
    static constexpr int kKeyHeight = 45;
    static constexpr double kKeyPitch = 43.3;
    static constexpr double kKeySide = 30;
    static constexpr double kBubbleKeyInset = 16;
    static constexpr double kBubbleLift = 70;
    static constexpr double kBubbleFadeDuration = 0.1;

    explicit TouchScrollView(CGRect frame = CGRect {});

    std::shared_ptr<TouchScrollViewDelegate> touchDelegate() const { return m_touchDelegate.lock(); }
    void setTouchDelegate(std::weak_ptr<TouchScrollViewDelegate> delegate) {
        m_touchDelegate = std::move(delegate);
    }

    /// The key index (0 based) at a point of the content, or nothing off the keys. The column
    /// is read within the point's own page, so the right margin of a row is no key.
    static std::optional<int> keyIndexAt(CGPoint point, double viewHeight);
    /// Where the bubble stands for a key index (0 based), in content coordinates.
    static CGPoint bubbleOrigin(int index);

    int preIndex() const { return m_preIndex; }
    bool isSwiping() const { return m_swiping; }
    const std::shared_ptr<UIImageView>& bubble() const { return m_bubble; }
    const std::shared_ptr<UIImageView>& bubbleKey() const { return m_bubbleKey; }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

private:
    std::optional<int> keyUnder(const UITouchSet& touches) const;
    void showBubble(int index);
    void finishTouch(const UITouchSet& touches);
    bool startsSwipe(const UITouchSet& touches) const;
    void hideBubble();

    std::weak_ptr<TouchScrollViewDelegate> m_touchDelegate;
    int m_preIndex {0};
    std::shared_ptr<UIImageView> m_bubble;
    std::shared_ptr<UIImageView> m_bubbleKey;
    CGPoint m_touchStart {};
    bool m_swiping {false};
};
