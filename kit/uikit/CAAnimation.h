#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/CAMediaTimingFunction.h"
#include "kit/uikit/CATransform3D.h"
#include "kit/uikit/UIColor.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

/// A value a layer animation carries: a number, a point, a size, a rectangle, a transform or a
/// colour, matching the key path it animates.
using CAValue = std::variant<double, CGPoint, CGSize, CGRect, CATransform3D, UIColor>;

/// The value part way between two values of the same kind; mismatched kinds jump at the middle.
CAValue CAValueInterpolate(const CAValue& from, const CAValue& to, double fraction);

/// The kit clock's time in seconds, the time base of every layer animation; while a frame is
/// drawn (CAFrameTime), the moment the frame shows.
double CACurrentMediaTime();

/// Holds CACurrentMediaTime at one moment while it lives, so that every layer of a frame shows
/// its animations at that moment: the clock runs on while a frame is drawn, and layers read
/// apart would part (a screen sliding out pulls away from the one sliding in, and the window's
/// black shows between). An inner frame keeps the outer one's moment. Main thread only.
class CAFrameTime {
public:
    CAFrameTime();
    ~CAFrameTime();
    CAFrameTime(const CAFrameTime&) = delete;
    CAFrameTime& operator=(const CAFrameTime&) = delete;

private:
    bool m_outermost;
};

enum class CAFillMode { Removed, Forwards, Backwards, Both };

class CAAnimation;

/// Told when an animation begins and when it ends or is removed (finished false). Held weakly.
class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStart(CAAnimation* animation) { }
    virtual void animationDidStop(CAAnimation* animation, bool finished) { }
};

/// The timing shared by every layer animation: duration, begin time, repeats, autoreverse,
/// fill and pacing. A layer copies an animation when it is added, so later changes to the
/// caller's object do not affect a running one. Main queue only.
class CAAnimation {
public:
    static constexpr double kDefaultDuration = 0.25;
    static constexpr float kRepeatForever = std::numeric_limits<float>::infinity();

    virtual ~CAAnimation() = default;
    virtual std::shared_ptr<CAAnimation> copy() const = 0;

    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }
    /// 0 begins when added; otherwise an absolute CACurrentMediaTime() value.
    double beginTime() const { return m_beginTime; }
    void setBeginTime(double beginTime) { m_beginTime = beginTime; }
    float repeatCount() const { return m_repeatCount; }
    void setRepeatCount(float count) { m_repeatCount = count; }
    bool autoreverses() const { return m_autoreverses; }
    void setAutoreverses(bool autoreverses) { m_autoreverses = autoreverses; }
    CAFillMode fillMode() const { return m_fillMode; }
    void setFillMode(CAFillMode mode) { m_fillMode = mode; }
    bool isRemovedOnCompletion() const { return m_removedOnCompletion; }
    void setRemovedOnCompletion(bool removed) { m_removedOnCompletion = removed; }
    const std::shared_ptr<CAMediaTimingFunction>& timingFunction() const { return m_timingFunction; }
    void setTimingFunction(std::shared_ptr<CAMediaTimingFunction> function) {
        m_timingFunction = std::move(function);
    }
    std::shared_ptr<CAAnimationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<CAAnimationDelegate> delegate) { m_delegate = std::move(delegate); }

    /// Kit hooks beside the delegate (the view animation blocks use them).
    std::function<void()> onStart;
    std::function<void(bool finished)> onStop;
    /// Kit flag: the view being animated takes no touches while this runs.
    bool blocksUserInteraction {false};

    double effectiveDuration() const { return m_duration > 0 ? m_duration : kDefaultDuration; }
    /// Duration including repeats and reversal; infinity for a repeat-forever animation.
    double activeDuration() const;
    /// Fraction of one pass (0..1, paced) at `localTime` seconds after the begin, or nothing when
    /// the animation shows no value then (outside its active time and not filling).
    std::optional<double> progressAt(double localTime) const;

    /// Applies this animation's value for `keyPath` at `localTime` onto `value` (which holds the
    /// value below it); returns whether it touched the key path.
    virtual bool apply(const std::string& keyPath, double localTime, CAValue& value) const = 0;
    virtual bool animatesKeyPath(const std::string& keyPath) const = 0;

protected:
    CAAnimation() = default;
    CAAnimation(const CAAnimation&) = default;

private:
    double m_duration {0};
    double m_beginTime {0};
    float m_repeatCount {0};
    bool m_autoreverses {false};
    CAFillMode m_fillMode {CAFillMode::Removed};
    bool m_removedOnCompletion {true};
    std::shared_ptr<CAMediaTimingFunction> m_timingFunction;
    std::weak_ptr<CAAnimationDelegate> m_delegate;
};

/// An animation of one key path of a layer ("position", "bounds", "transform",
/// "transform.scale", "transform.rotation.z", "opacity", "backgroundColor", ...).
class CAPropertyAnimation : public CAAnimation {
public:
    const std::string& keyPath() const { return m_keyPath; }
    void setKeyPath(std::string keyPath) { m_keyPath = std::move(keyPath); }
    bool animatesKeyPath(const std::string& keyPath) const override;

protected:
    explicit CAPropertyAnimation(std::string keyPath)
        : m_keyPath(std::move(keyPath)) { }

private:
    std::string m_keyPath;
};

/// From one value to another; a missing end takes the value underneath.
class CABasicAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(std::string keyPath);
    explicit CABasicAnimation(std::string keyPath)
        : CAPropertyAnimation(std::move(keyPath)) { }

    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CABasicAnimation>(*this); }

    const std::optional<CAValue>& fromValue() const { return m_fromValue; }
    void setFromValue(std::optional<CAValue> value) { m_fromValue = std::move(value); }
    const std::optional<CAValue>& toValue() const { return m_toValue; }
    void setToValue(std::optional<CAValue> value) { m_toValue = std::move(value); }

    bool apply(const std::string& keyPath, double localTime, CAValue& value) const override;

private:
    std::optional<CAValue> m_fromValue;
    std::optional<CAValue> m_toValue;
};

/// Through a list of values at key times (fractions of the duration, evenly spread when not
/// given), each segment paced by its own timing function when given.
class CAKeyframeAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(std::string keyPath);
    explicit CAKeyframeAnimation(std::string keyPath)
        : CAPropertyAnimation(std::move(keyPath)) { }

    std::shared_ptr<CAAnimation> copy() const override {
        return std::make_shared<CAKeyframeAnimation>(*this);
    }

    const std::vector<CAValue>& values() const { return m_values; }
    void setValues(std::vector<CAValue> values) { m_values = std::move(values); }
    const std::vector<double>& keyTimes() const { return m_keyTimes; }
    void setKeyTimes(std::vector<double> keyTimes) { m_keyTimes = std::move(keyTimes); }
    const std::vector<std::shared_ptr<CAMediaTimingFunction>>& timingFunctions() const {
        return m_timingFunctions;
    }
    void setTimingFunctions(std::vector<std::shared_ptr<CAMediaTimingFunction>> functions) {
        m_timingFunctions = std::move(functions);
    }

    bool apply(const std::string& keyPath, double localTime, CAValue& value) const override;
    /// The value at a paced fraction of one pass.
    CAValue valueAtFraction(double fraction) const;

private:
    std::vector<CAValue> m_values;
    std::vector<double> m_keyTimes;
    std::vector<std::shared_ptr<CAMediaTimingFunction>> m_timingFunctions;
};

/// Several animations run together on the group's time line, cut off at the group's duration.
class CAAnimationGroup : public CAAnimation {
public:
    static std::shared_ptr<CAAnimationGroup> animation() { return std::make_shared<CAAnimationGroup>(); }

    std::shared_ptr<CAAnimation> copy() const override;

    const std::vector<std::shared_ptr<CAAnimation>>& animations() const { return m_animations; }
    void setAnimations(std::vector<std::shared_ptr<CAAnimation>> animations) {
        m_animations = std::move(animations);
    }

    bool apply(const std::string& keyPath, double localTime, CAValue& value) const override;
    bool animatesKeyPath(const std::string& keyPath) const override;

private:
    std::vector<std::shared_ptr<CAAnimation>> m_animations;
};
