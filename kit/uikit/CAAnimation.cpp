/*
 * Turns layer animations into values at a given moment. While the outermost CAFrameTime lives,
 * every CACurrentMediaTime read returns one frozen moment. progressAt maps a local time to a paced
 * fraction of one pass, taking fill, repeats and autoreverse into account. Basic and keyframe
 * animations match their key path against the one asked for, interpolate, and write the result
 * back into the caller's value, either whole or through a sub path. A group maps its own progress
 * onto a time line for its children and applies each child to the same value in order.
 */
#include "kit/uikit/CAAnimation.h"

#include "kit/dispatch/Clock.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The moment the frame being drawn shows, while one is.
std::optional<double> s_frameTime;

} // namespace

double CACurrentMediaTime() {
    return s_frameTime ? *s_frameTime : Clock::current().now();
}

// Only the first live instance sets the moment. A nested one finds s_frameTime already set and
// leaves it alone, so inner frames read the outer frame's moment.
CAFrameTime::CAFrameTime()
    : m_outermost(!s_frameTime) {
    if (m_outermost) s_frameTime = Clock::current().now();
}

// Only the outermost clears the moment, so an inner frame ending does not unfreeze the outer one.
CAFrameTime::~CAFrameTime() {
    if (m_outermost) s_frameTime.reset();
}

namespace {

double mix(double a, double b, double f) {
    // Linear blend. For example, mix(10, 20, 0.25) gives 12.5.
    return a + (b - a) * f;
}

double asNumber(const CAValue& value) {
    // A value of any other kind reads as 0.
    if (auto number = std::get_if<double>(&value)) return *number;
    return 0;
}

// Writes an animated sub-value ("transform.scale", "position.x") into the whole value.
void applySubPath(const std::string& subPath, const CAValue& animated, CAValue& value) {
    const double number = asNumber(animated);
    if (auto transform = std::get_if<CATransform3D>(&value)) {
        // "scale" and "rotation" rebuild the whole transform, dropping its other parts. The .x/.y
        // paths set one entry only. Any other sub path or value kind leaves the value unchanged.
        if (subPath == "scale")
            *transform = CATransform3DMakeScale(number, number, 1);
        else if (subPath == "scale.x")
            transform->m11 = number;
        else if (subPath == "scale.y")
            transform->m22 = number;
        else if (subPath == "rotation" || subPath == "rotation.z")
            *transform = CATransform3DMakeRotation(number, 0, 0, 1);
        else if (subPath == "translation.x")
            transform->m41 = number;
        else if (subPath == "translation.y")
            transform->m42 = number;
    } else if (auto point = std::get_if<CGPoint>(&value)) {
        if (subPath == "x") point->x = number;
        if (subPath == "y") point->y = number;
    } else if (auto size = std::get_if<CGSize>(&value)) {
        if (subPath == "width") size->width = number;
        if (subPath == "height") size->height = number;
    }
}

// Whether `animationPath` animates `keyPath` wholly ("") or in part (the sub path); nullopt if not.
std::optional<std::string> matchKeyPath(const std::string& animationPath, const std::string& keyPath) {
    // For example, "transform.scale" against "transform" yields "scale". "transformX" yields
    // nullopt because the next character is not '.'. "transform" against "transform.scale" also
    // yields nullopt, since only a longer animation path can match in part.
    if (animationPath == keyPath) return std::string();
    if (animationPath.size() > keyPath.size() && animationPath.compare(0, keyPath.size(), keyPath) == 0
        && animationPath[keyPath.size()] == '.')
        return animationPath.substr(keyPath.size() + 1);
    return std::nullopt;
}

void store(const std::string& subPath, const CAValue& animated, CAValue& value) {
    if (subPath.empty())
        value = animated;
    else
        applySubPath(subPath, animated, value);
}

// The value underneath, seen through a sub path, as the start or end of a basic animation.
CAValue readSubPath(const std::string& subPath, const CAValue& value) {
    if (subPath.empty()) return value;
    if (auto transform = std::get_if<CATransform3D>(&value)) {
        // "scale" and "scale.x" both read m11. Rotation is recovered as atan2(m12, m11), the z
        // angle of the matrix.
        if (subPath.rfind("scale", 0) == 0) return subPath == "scale.y" ? transform->m22 : transform->m11;
        if (subPath.rfind("rotation", 0) == 0) return std::atan2(transform->m12, transform->m11);
        if (subPath == "translation.x") return transform->m41;
        if (subPath == "translation.y") return transform->m42;
    }
    // Any sub path other than "y" or "height" reads x or width.
    if (auto point = std::get_if<CGPoint>(&value)) return subPath == "y" ? point->y : point->x;
    if (auto size = std::get_if<CGSize>(&value)) return subPath == "height" ? size->height : size->width;
    return 0.0;
}

} // namespace

CAValue CAValueInterpolate(const CAValue& from, const CAValue& to, double f) {
    // Mismatched kinds jump: f=0.4 keeps from, and f=0.5 takes to.
    if (from.index() != to.index()) return f < 0.5 ? from : to;
    return std::visit(
        [&](const auto& a) -> CAValue {
            using T = std::decay_t<decltype(a)>;
            // std::get cannot fail here, because the index check above means both values hold the
            // same alternative.
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return mix(a, b, f);
            } else if constexpr (std::is_same_v<T, CGPoint>) {
                return CGPoint {mix(a.x, b.x, f), mix(a.y, b.y, f)};
            } else if constexpr (std::is_same_v<T, CGSize>) {
                return CGSize {mix(a.width, b.width, f), mix(a.height, b.height, f)};
            } else if constexpr (std::is_same_v<T, CGRect>) {
                return CGRect {{mix(a.origin.x, b.origin.x, f), mix(a.origin.y, b.origin.y, f)},
                    {mix(a.size.width, b.size.width, f), mix(a.size.height, b.size.height, f)}};
            } else if constexpr (std::is_same_v<T, CATransform3D>) {
                return CATransform3DInterpolate(a, b, f);
            } else {
                // UIColor is the only alternative left, interpolated channel by channel.
                return UIColor(mix(a.red(), b.red(), f), mix(a.green(), b.green(), f),
                    mix(a.blue(), b.blue(), f), mix(a.alpha(), b.alpha(), f));
            }
        },
        from);
}

double CAAnimation::activeDuration() const {
    // A repeat count of zero or less means a single pass. For example, with duration 0.5, repeat 3
    // and autoreverses, the active time is 0.5 × 3 × 2 = 3.
    const double passes = m_repeatCount > 0 ? double(m_repeatCount) : 1.0;
    if (std::isinf(passes)) return std::numeric_limits<double>::infinity();
    return effectiveDuration() * passes * (m_autoreverses ? 2 : 1);
}

std::optional<double> CAAnimation::progressAt(double localTime) const {
    const double duration = effectiveDuration();
    const double active = activeDuration();
    double t = localTime;
    // Before the start, only Backwards or Both fill shows the first frame. At or after the active
    // end, only Forwards or Both shows the last frame; otherwise the result is nullopt.
    if (t < 0) {
        if (m_fillMode != CAFillMode::Backwards && m_fillMode != CAFillMode::Both) return std::nullopt;
        t = 0;
    }
    if (t >= active) {
        if (m_fillMode != CAFillMode::Forwards && m_fillMode != CAFillMode::Both) return std::nullopt;
        t = active;
    }
    const double cycle = duration * (m_autoreverses ? 2 : 1);
    double within = std::fmod(t, cycle);
    // The very end of the active time shows the end of the last pass, not the start of another.
    if (within == 0 && t > 0) within = cycle;
    // The second half of a reversed cycle mirrors the first. For example, with duration 1 and
    // autoreverses, t=1.5 gives within 0.5 and fraction 0.5. At the end, t=2 gives within 2,
    // mirrored to 0, so the animation ends back at its start.
    if (m_autoreverses && within > duration) within = cycle - within;
    double fraction = std::clamp(within / duration, 0.0, 1.0);
    // The timing function paces the fraction after it has been clamped to 0..1.
    if (m_timingFunction) fraction = m_timingFunction->solve(fraction);
    return fraction;
}

bool CAPropertyAnimation::animatesKeyPath(const std::string& keyPath) const {
    return matchKeyPath(m_keyPath, keyPath).has_value();
}

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(std::string keyPath) {
    return std::make_shared<CABasicAnimation>(std::move(keyPath));
}

bool CABasicAnimation::apply(const std::string& keyPath, double localTime, CAValue& value) const {
    const auto subPath = matchKeyPath(this->keyPath(), keyPath);
    if (!subPath) return false;
    const auto fraction = progressAt(localTime);
    if (!fraction) return false;
    // The underlying value is read before anything is stored. A missing from or to takes it, so
    // with neither end set the value is written back unchanged.
    const CAValue underneath = readSubPath(*subPath, value);
    const CAValue from = m_fromValue.value_or(underneath);
    const CAValue to = m_toValue.value_or(underneath);
    store(*subPath, CAValueInterpolate(from, to, *fraction), value);
    return true;
}

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(std::string keyPath) {
    return std::make_shared<CAKeyframeAnimation>(std::move(keyPath));
}

CAValue CAKeyframeAnimation::valueAtFraction(double fraction) const {
    const size_t count = m_values.size();
    if (count == 1) return m_values.front();
    // Key times are used only when their count equals the value count. Otherwise the values are
    // spread evenly, so 3 values get 0, 0.5, 1.
    std::vector<double> times = m_keyTimes;
    if (times.size() != count) {
        times.clear();
        for (size_t i = 0; i < count; ++i)
            times.push_back(double(i) / double(count - 1));
    }
    if (fraction <= times.front()) return m_values.front();
    for (size_t i = 0; i + 1 < count; ++i) {
        // Skips to the segment whose end reaches the fraction, and the last segment takes
        // everything beyond. With times 0, 0.5, 1 and fraction 0.75, i=0 is skipped and i=1 gives
        // local 0.5, halfway from values[1] to values[2].
        if (fraction > times[i + 1] && i + 2 < count) continue;
        const double span = times[i + 1] - times[i];
        // A segment of zero length jumps straight to its end value.
        double local = span > 0 ? std::clamp((fraction - times[i]) / span, 0.0, 1.0) : 1.0;
        // Timing functions are per segment. A missing or null entry leaves that segment linear.
        if (i < m_timingFunctions.size() && m_timingFunctions[i]) local = m_timingFunctions[i]->solve(local);
        return CAValueInterpolate(m_values[i], m_values[i + 1], local);
    }
    return m_values.back();
}

bool CAKeyframeAnimation::apply(const std::string& keyPath, double localTime, CAValue& value) const {
    // valueAtFraction reads front(), so an empty list must stop here.
    if (m_values.empty()) return false;
    const auto subPath = matchKeyPath(this->keyPath(), keyPath);
    if (!subPath) return false;
    const auto fraction = progressAt(localTime);
    if (!fraction) return false;
    store(*subPath, valueAtFraction(*fraction), value);
    return true;
}

std::shared_ptr<CAAnimation> CAAnimationGroup::copy() const {
    // Copies each child as well, so the copy shares no child objects with the original.
    auto group = std::make_shared<CAAnimationGroup>(*this);
    std::vector<std::shared_ptr<CAAnimation>> children;
    for (const auto& child : m_animations)
        children.push_back(child->copy());
    group->m_animations = std::move(children);
    return group;
}

bool CAAnimationGroup::animatesKeyPath(const std::string& keyPath) const {
    return std::any_of(m_animations.begin(), m_animations.end(),
        [&](const auto& child) { return child->animatesKeyPath(keyPath); });
}

bool CAAnimationGroup::apply(const std::string& keyPath, double localTime, CAValue& value) const {
    const auto fraction = progressAt(localTime);
    if (!fraction) return false;
    // Children run on the group's own (paced, repeated) time line.
    const double groupTime = *fraction * effectiveDuration();
    bool applied = false;
    for (const auto& child : m_animations) {
        const double childBegin = child->beginTime();
        // The child is applied before the ||, so every child runs even once one has applied. Later
        // children write over earlier ones on the same key path.
        applied = child->apply(keyPath, groupTime - childBegin, value) || applied;
    }
    return applied;
}
