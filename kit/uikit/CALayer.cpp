/*
 * Holds a layer's model properties and runs the animations added to it. Every setter stores its
 * value and then calls changed(), which advances the shared display generation and stamps the
 * layer with it. addAnimation wraps a copy of each animation in a Running record in m_animations.
 * It schedules a start callback, plus a stop timer on the main queue when the duration is finite.
 * finish ends a record exactly once, adjusts the shared count and reports start and stop to the
 * callbacks and the delegate. Presentation values start from modelValue, and each record's
 * animation then applies itself at its elapsed time, in list order.
 */
#include "kit/uikit/CALayer.h"

#include <algorithm>
#include <cmath>

namespace {

// Counts records, across all layers, that have been added but have not ended. addAnimation adds
// one and finish subtracts one; the destructor subtracts one for each record still not done.
int s_runningAnimations = 0;
// Shared by every layer; changed() and markDisplayChanged() both advance it, so a change on any
// layer moves it.
uint64_t s_displayGeneration = 0;

} // namespace

// One added animation: its key, the kept copy, the absolute clock time it begins, and its timers.
// started and done each go from false to true at most once.
struct CALayer::Running {
    std::string key;
    std::shared_ptr<CAAnimation> animation;
    double begin {0};
    bool started {false};
    bool done {false};
    std::shared_ptr<DispatchTimer> startTimer;
    std::shared_ptr<DispatchTimer> stopTimer;
};

// finish can no longer run for these records, so the destructor cancels their timers and removes
// unfinished records from the shared count here. Records already done were subtracted in finish.
CALayer::~CALayer() {
    for (const auto& running : m_animations) {
        if (running->startTimer) running->startTimer->cancel();
        if (running->stopTimer) running->stopTimer->cancel();
        if (!running->done) --s_runningAnimations;
    }
}

int CALayer::runningAnimationCount() {
    return s_runningAnimations;
}
uint64_t CALayer::displayGeneration() {
    return s_displayGeneration;
}
void CALayer::markDisplayChanged() {
    ++s_displayGeneration;
}
void CALayer::changed() {
    // Each change takes a fresh, larger generation value, so stamps on this layer only grow.
    m_changeStamp = ++s_displayGeneration;
}
void CALayer::setNeedsDisplay() {
    changed();
}

void CALayer::setBounds(CGRect bounds) {
    m_bounds = bounds;
    changed();
}

void CALayer::setPosition(CGPoint position) {
    m_position = position;
    changed();
}

void CALayer::setAnchorPoint(CGPoint anchorPoint) {
    m_anchorPoint = anchorPoint;
    changed();
}

void CALayer::setTransform(const CATransform3D& transform) {
    m_transform = transform;
    changed();
}

void CALayer::setAffineTransform(const CGAffineTransform& transform) {
    setTransform(CATransform3DMakeAffineTransform(transform));
}

// Offsets the four bounds corners by the anchor point in points, applies the affine part, adds the
// position, and takes the extremes. The bounds origin does not enter. Example: bounds 100x50,
// anchor (0.5, 0.5), identity, position (200, 100): offsets span -50..50 and -25..25, giving the
// frame (150, 75, 100, 50).
CGRect CALayer::frame() const {
    const double w = m_bounds.size.width, h = m_bounds.size.height;
    const double ax = m_anchorPoint.x * w, ay = m_anchorPoint.y * h;
    const CGAffineTransform t = affineTransform();
    // Starts at the infinities so that the first corner sets all four extremes.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (const auto& corner : corners) {
        const double px = corner[0] - ax, py = corner[1] - ay;
        const double x = m_position.x + t.a * px + t.c * py + t.tx;
        const double y = m_position.y + t.b * px + t.d * py + t.ty;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    return CGRect {{minX, minY}, {maxX - minX, maxY - minY}};
}

// Leaves the transform and the bounds origin as they are. Example: frame (10, 20, 100, 40) with
// anchor (0.5, 0.5) gives position (60, 40). With the identity transform, frame() then returns the
// same rectangle.
void CALayer::setFrame(CGRect frame) {
    m_bounds.size = frame.size;
    m_position = CGPoint {frame.origin.x + m_anchorPoint.x * frame.size.width,
        frame.origin.y + m_anchorPoint.y * frame.size.height};
    changed();
}

void CALayer::setOpacity(float opacity) {
    m_opacity = opacity;
    changed();
}

void CALayer::setHidden(bool hidden) {
    m_hidden = hidden;
    changed();
}

void CALayer::setBackgroundColor(UIColorPtr color) {
    m_backgroundColor = std::move(color);
    changed();
}

void CALayer::setMasksToBounds(bool masks) {
    m_masksToBounds = masks;
    changed();
}

void CALayer::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    changed();
}

void CALayer::setBorderWidth(double width) {
    m_borderWidth = width;
    changed();
}

void CALayer::setBorderColor(UIColorPtr color) {
    m_borderColor = std::move(color);
    changed();
}

void CALayer::setShadowColor(UIColorPtr color) {
    m_shadowColor = std::move(color);
    changed();
}

void CALayer::setShadowOpacity(float opacity) {
    m_shadowOpacity = opacity;
    changed();
}

void CALayer::setShadowOffset(CGSize offset) {
    m_shadowOffset = offset;
    changed();
}

void CALayer::setShadowRadius(double radius) {
    m_shadowRadius = radius;
    changed();
}

// A null animation is ignored. Any animation already under the key is ended through finish(false)
// first, so its stop is reported asynchronously.
void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
    if (!animation) return;
    // m_nextKey only grows, so generated keys such as "kit.animation.0" do not repeat. A caller
    // key of that same form could still match one.
    const std::string finalKey = key.empty() ? "kit.animation." + std::to_string(m_nextKey++) : key;
    removeAnimationForKey(finalKey);

    auto running = std::make_shared<Running>();
    running->key = finalKey;
    running->animation = animation->copy();
    const double now = CACurrentMediaTime();
    // A positive beginTime is taken as an absolute clock time; zero or a negative value means now.
    // Example: beginTime = now + 0.5 gives a start delay of 0.5.
    running->begin = animation->beginTime() > 0 ? animation->beginTime() : now;
    m_animations.push_back(running);
    // Counted from the moment it is added, even while its start is delayed.
    ++s_runningAnimations;
    changed();

    // The callbacks hold weak pointers, so a destroyed layer or a dropped record turns them into
    // no-ops.
    std::weak_ptr<CALayer> weakSelf = weak_from_this();
    std::weak_ptr<Running> weakRunning = running;
    auto start = [weakRunning] {
        auto r = weakRunning.lock();
        if (!r || r->done || r->started) return;
        r->started = true;
        // A delayed animation changes the look from now on; windows that went idle look again.
        markDisplayChanged();
        auto animation = r->animation;
        if (animation->onStart) animation->onStart();
        if (auto delegate = animation->delegate()) delegate->animationDidStart(animation.get());
    };
    const double startDelay = running->begin - now;
    // With no delay the start still goes through async, so onStart never runs inside addAnimation
    // itself.
    if (startDelay > 0)
        running->startTimer = DispatchQueue::main()->after(startDelay, start);
    else
        DispatchQueue::main()->async(start);

    // An infinite active duration gets no stop timer and ends only by removal. Example: begin =
    // now + 0.5 and active = 2 put the stop 2.5 seconds out.
    const double active = running->animation->activeDuration();
    if (std::isfinite(active)) {
        running->stopTimer
            = DispatchQueue::main()->after(running->begin + active - now, [weakSelf, weakRunning] {
                  auto self = weakSelf.lock();
                  auto r = weakRunning.lock();
                  if (!self || !r || r->done) return;
                  self->finish(r, true);
              });
    }
}

// finished is true from the stop timer and false from a removal. The done check makes a second
// call do nothing.
void CALayer::finish(const std::shared_ptr<Running>& running, bool finished) {
    if (running->done) return;
    running->done = true;
    --s_runningAnimations;
    if (running->startTimer) running->startTimer->cancel();
    if (running->stopTimer) running->stopTimer->cancel();
    auto animation = running->animation;
    // A finished animation that fills forwards and stays keeps showing its end.
    if (!finished || animation->isRemovedOnCompletion()) std::erase(m_animations, running);
    changed();
    // started is captured before it is set below, so a record removed before its start ran reports
    // its start and then its stop.
    auto report = [animation, finished, started = running->started] {
        if (!started) {
            if (animation->onStart) animation->onStart();
            if (auto delegate = animation->delegate()) delegate->animationDidStart(animation.get());
        }
        if (animation->onStop) animation->onStop(finished);
        if (auto delegate = animation->delegate()) delegate->animationDidStop(animation.get(), finished);
    };
    if (finished) {
        report();
    } else {
        // A removal reports later, so code that removes animations is not re-entered.
        running->started = true;
        DispatchQueue::main()->async(report);
    }
}

// A record already done is only erased, since its stop was reported when it ended.
void CALayer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(
        m_animations.begin(), m_animations.end(), [&](const auto& running) { return running->key == key; });
    if (it == m_animations.end()) return;
    auto running = *it;
    if (running->done) {
        m_animations.erase(it);
        changed();
        return;
    }
    finish(running, false);
}

void CALayer::removeAllAnimations() {
    // Iterates over a copy because finish and erase both change m_animations.
    auto all = m_animations;
    for (const auto& running : all) {
        if (running->done)
            std::erase(m_animations, running);
        else
            finish(running, false);
    }
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
    for (const auto& running : m_animations)
        if (running->key == key) return running->animation;
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& running : m_animations)
        keys.push_back(running->key);
    return keys;
}

// Only the part before the first dot picks the property, so "position.x" yields the whole point.
// Unknown roots give 0.0, and a null background gives a transparent color.
CAValue CALayer::modelValue(const std::string& keyPath) const {
    const std::string root = keyPath.substr(0, keyPath.find('.'));
    if (root == "position") return m_position;
    if (root == "bounds") return m_bounds;
    if (root == "anchorPoint") return m_anchorPoint;
    if (root == "transform") return m_transform;
    if (root == "opacity") return double(m_opacity);
    if (root == "backgroundColor") return m_backgroundColor ? *m_backgroundColor : UIColor(0, 0, 0, 0);
    if (root == "cornerRadius") return m_cornerRadius;
    if (root == "borderWidth") return m_borderWidth;
    if (root == "shadowOpacity") return double(m_shadowOpacity);
    return 0.0;
}

// Each animation receives the value left by the one before it. The elapsed time is negative before
// a delayed begin, and records that are done but kept still apply.
CAValue CALayer::presentationValue(const std::string& keyPath) const {
    CAValue value = modelValue(keyPath);
    if (m_animations.empty()) return value;
    const double now = CACurrentMediaTime();
    for (const auto& running : m_animations)
        running->animation->apply(keyPath, now - running->begin, value);
    return value;
}

CGPoint CALayer::presentationPosition() const {
    // std::get throws std::bad_variant_access if an animation leaves a different alternative in
    // the value.
    return std::get<CGPoint>(presentationValue("position"));
}
CGRect CALayer::presentationBounds() const {
    return std::get<CGRect>(presentationValue("bounds"));
}

CATransform3D CALayer::presentationTransform() const {
    return std::get<CATransform3D>(presentationValue("transform"));
}

float CALayer::presentationOpacity() const {
    return float(std::get<double>(presentationValue("opacity")));
}

UIColorPtr CALayer::presentationBackgroundColor() const {
    // With no animations the model pointer itself is returned; otherwise a new color object is
    // made from the computed value.
    if (m_animations.empty()) return m_backgroundColor;
    const auto color = presentationValue("backgroundColor");
    if (auto c = std::get_if<UIColor>(&color)) return std::make_shared<UIColor>(*c);
    return m_backgroundColor;
}

// Records not yet at their begin time and kept records that are done do not count.
bool CALayer::hasActiveAnimations() const {
    const double now = CACurrentMediaTime();
    for (const auto& running : m_animations)
        if (!running->done && now >= running->begin) return true;
    return false;
}

// Leaves out animations whose active duration is infinite.
bool CALayer::hasActiveEndingAnimations() const {
    const double now = CACurrentMediaTime();
    for (const auto& running : m_animations)
        if (!running->done && now >= running->begin && std::isfinite(running->animation->activeDuration()))
            return true;
    return false;
}

bool CALayer::isBlockingUserInteraction() const {
    const double now = CACurrentMediaTime();
    for (const auto& running : m_animations)
        if (running->animation->blocksUserInteraction && !running->done && now >= running->begin) return true;
    return false;
}
