/*
 * Implements the view tree on top of CALayer: each view owns a layer that holds its geometry, and
 * setters for position, bounds, transform, opacity and background color read the old model and
 * presented values and, inside an animation block, add a basic animation for that key. Animation
 * blocks push a context onto a static stack that these setters read, and a shared block state
 * counts the animations so that the completion runs once after all have stopped. Adding and
 * removing subviews keeps weak superview links, window notifications and redraw flags in step, and
 * setNeedsLayout queues one main-queue pass over every window.
 */
#include "kit/uikit/UIView.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/UnderWay.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace {

// The completion of one animation block: runs once every animation it made has stopped.
struct AnimationBlockState {
    // Animations of this block still running; each stop takes one off.
    int pending {0};
    // Becomes false once any animation stops unfinished, and is what the completion receives.
    bool allFinished {true};
    // Set only after the animations closure returns, so animations stopping during the block
    // cannot run the completion early.
    bool committed {false};
    std::function<void(bool)> completion;

    void stopped(bool finished) {
        allFinished = allFinished && finished;
        if (--pending == 0 && committed) complete();
    }
    void complete() {
        // The completion is moved out before it runs, so it runs at most once.
        if (!completion) return;
        auto run = std::move(completion);
        completion = nullptr;
        run(allFinished);
    }
};

struct AnimationContext {
    double duration;
    double delay;
    UIViewAnimationOptions options;
    std::shared_ptr<AnimationBlockState> state;
};

// A function-local static shared by nested blocks; the innermost block's context is back().
std::vector<AnimationContext>& animationStack() {
    static std::vector<AnimationContext> stack;
    return stack;
}

bool s_animationsEnabled = true;
// Lives with the pass's task, so that a pass dropped unrun is asked for again by the next change.
UnderWay<> s_layoutPass;

const char* curveName(UIViewAnimationOptions options) {
    // Bits 16 to 19 of the options pick the curve; any value other than 1, 2 or 3 gives
    // ease-in-ease-out.
    switch ((unsigned(options) >> 16) & 0xF) {
    case 1:
        return kCAMediaTimingFunctionEaseIn;
    case 2:
        return kCAMediaTimingFunctionEaseOut;
    case 3:
        return kCAMediaTimingFunctionLinear;
    default:
        return kCAMediaTimingFunctionEaseInEaseOut;
    }
}

void scheduleLayoutPass() {
    // At most one pass is queued, and changes made before it runs are picked up by it.
    if (s_layoutPass.isUnderWay()) return;
    DispatchQueue::main()->async([pass = s_layoutPass.start()]() mutable {
        // Changes made by the pass itself ask for another.
        pass.reset();
        // Lays out every window of the application, not only the one that asked.
        for (const auto& window : UIApplication::sharedApplication().windows())
            window->layoutIfNeeded();
    });
}

CGAffineTransform affineOf(const CALayer& layer) {
    return layer.affineTransform();
}

} // namespace

UIView::UIView(CGRect frame)
    : m_layer(CALayer::layer()) {
    // The layer points back at its view; the destructor clears this so the layer never reaches a
    // destroyed view.
    m_layer->setDelegateView(this);
    m_layer->setFrame(frame);
}

UIView::~UIView() {
    DispatchQueue::requireMainThreadToDestroy("a view");
    m_layer->setDelegateView(nullptr);
    // Subviews that live on only lose their weak superview link and get no removal callbacks.
    for (const auto& subview : m_subviews)
        subview->m_superview.reset();
}

std::shared_ptr<UIView> UIView::create(CGRect frame) {
    return std::make_shared<UIView>(frame);
}

void UIView::animateKey(const std::string& keyPath, const CAValue& oldModel, const CAValue& oldPresentation) {
    auto& stack = animationStack();
    // Outside an animation block, or with animations disabled, a setter changes only the model
    // value.
    if (stack.empty() || !s_animationsEnabled) return;
    const AnimationContext& context = stack.back();
    auto animation = CABasicAnimation::animationWithKeyPath(keyPath);
    // With begin-from-current-state the animation starts from what is on screen, so a change made
    // mid-animation goes on from there instead of jumping back to the old model value.
    const bool fromCurrent = context.options & UIViewAnimationOptionBeginFromCurrentState;
    animation->setFromValue(fromCurrent ? oldPresentation : oldModel);
    animation->setToValue(m_layer->modelValue(keyPath));
    animation->setDuration(context.duration);
    animation->setTimingFunction(CAMediaTimingFunction::functionWithName(curveName(context.options)));
    // A delayed animation starts later, and the backwards fill shows its from value until then.
    if (context.delay > 0) {
        animation->setBeginTime(CACurrentMediaTime() + context.delay);
        animation->setFillMode(CAFillMode::Backwards);
    }
    if (context.options & UIViewAnimationOptionRepeat) animation->setRepeatCount(CAAnimation::kRepeatForever);
    animation->setAutoreverses(context.options & UIViewAnimationOptionAutoreverse);
    // Unless the options allow it, the layer blocks user interaction while animating, which
    // acceptsTouches checks.
    animation->blocksUserInteraction = !(context.options & UIViewAnimationOptionAllowUserInteraction);
    auto state = context.state;
    // Counted before the animation is added, so the block's completion waits for it to stop.
    ++state->pending;
    animation->onStop = [state](bool finished) { state->stopped(finished); };
    m_layer->addAnimation(animation, keyPath);
}

void UIView::animateWithDuration(double duration, double delay, UIViewAnimationOptions options,
    const std::function<void()>& animations, std::function<void(bool)> completion) {
    auto state = std::make_shared<AnimationBlockState>();
    state->completion = std::move(completion);
    // With zero duration and no delay no context is pushed, so the setters change values without
    // animating.
    const bool animate = s_animationsEnabled && (duration > 0 || delay > 0);
    if (animate) animationStack().push_back(AnimationContext {duration, delay, options, state});
    if (animations) animations();
    if (animate) animationStack().pop_back();
    state->committed = true;
    // For example a block that changes nothing, or runs with animations off, leaves pending at 0,
    // so the completion is queued with allFinished still true.
    if (state->pending == 0 && state->completion) {
        // Nothing animates: the completion still comes after the call, as the block's would.
        DispatchQueue::main()->async([state] { state->complete(); });
    }
}

void UIView::animateWithDuration(
    double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, UIViewAnimationOptionNone, animations, std::move(completion));
}

void UIView::setAnimationsEnabled(bool enabled) {
    s_animationsEnabled = enabled;
}
bool UIView::areAnimationsEnabled() {
    return s_animationsEnabled;
}

void UIView::setFrame(CGRect frame) {
    DispatchQueue::requireMainThread("a view");
    // Presented values are read before the model changes; outside a block the old model values are
    // used.
    const CGSize oldSize = bounds().size;
    const CAValue oldPosition = m_layer->position(), oldBounds = m_layer->bounds();
    const bool animating = !animationStack().empty();
    const CAValue presentedPosition = animating ? m_layer->presentationValue("position") : oldPosition;
    const CAValue presentedBounds = animating ? m_layer->presentationValue("bounds") : oldBounds;
    m_layer->setFrame(frame);
    // Position and bounds are animated separately and only when changed, since a new frame may
    // move, resize, or both.
    if (animating) {
        if (!(std::get<CGPoint>(oldPosition) == m_layer->position()))
            animateKey("position", oldPosition, presentedPosition);
        if (!(std::get<CGRect>(oldBounds) == m_layer->bounds()))
            animateKey("bounds", oldBounds, presentedBounds);
    }
    // Only a change of size lets subviews autoresize and asks for layout; a move alone does
    // neither.
    boundsSizeChanged(oldSize);
}

void UIView::setBounds(CGRect bounds) {
    DispatchQueue::requireMainThread("a view");
    const CGSize oldSize = this->bounds().size;
    const CAValue old = m_layer->bounds();
    const CAValue presented = animationStack().empty() ? old : m_layer->presentationValue("bounds");
    m_layer->setBounds(bounds);
    animateKey("bounds", old, presented);
    boundsSizeChanged(oldSize);
}

void UIView::setCenter(CGPoint center) {
    DispatchQueue::requireMainThread("a view");
    const CAValue old = m_layer->position();
    const CAValue presented = animationStack().empty() ? old : m_layer->presentationValue("position");
    m_layer->setPosition(center);
    animateKey("position", old, presented);
}

void UIView::setTransform(const CGAffineTransform& transform) {
    DispatchQueue::requireMainThread("a view");
    const CAValue old = m_layer->transform();
    const CAValue presented = animationStack().empty() ? old : m_layer->presentationValue("transform");
    m_layer->setAffineTransform(transform);
    animateKey("transform", old, presented);
}

void UIView::setAlpha(double alpha) {
    DispatchQueue::requireMainThread("a view");
    // The layer stores opacity as a float, while the animation values are doubles.
    const CAValue old = double(m_layer->opacity());
    const CAValue presented = animationStack().empty() ? old : m_layer->presentationValue("opacity");
    m_layer->setOpacity(float(alpha));
    animateKey("opacity", old, presented);
}

void UIView::setHidden(bool hidden) {
    DispatchQueue::requireMainThread("a view");
    m_layer->setHidden(hidden);
}

void UIView::setBackgroundColor(UIColorPtr color) {
    const CAValue old = m_layer->modelValue("backgroundColor");
    const CAValue presented = animationStack().empty() ? old : m_layer->presentationValue("backgroundColor");
    m_layer->setBackgroundColor(std::move(color));
    animateKey("backgroundColor", old, presented);
}

void UIView::setContentMode(UIViewContentMode mode) {
    m_contentMode = mode;
    setNeedsDisplay();
}

UIWindow* UIView::window() const {
    const UIView* view = this;
    // Climbs to the root, and the result is null unless that root is a window.
    while (auto parent = view->m_superview.lock())
        view = parent.get();
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(view));
}

void UIView::notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow) {
    // Each view in the subtree hears willMoveToWindow before its subviews do and didMoveToWindow
    // after them.
    if (oldWindow == newWindow) return;
    willMoveToWindow(newWindow);
    // Loops over a copy, so subviews moved by the callbacks cannot break the loop.
    for (const auto& subview : std::vector(m_subviews))
        subview->notifyWindowChange(oldWindow, newWindow);
    didMoveToWindow();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    insertSubview(view, m_subviews.size());
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, size_t index) {
    DispatchQueue::requireMainThread("a view");
    // An ancestor as a subview would make the tree a loop.
    if (!view || isDescendantOfView(view.get())) return;
    // Held so the view cannot be freed by the callbacks below, which may drop its last other
    // owner.
    auto keepAlive = view;
    auto self = sharedFrom(this);
    // Read before the move, since afterwards view->window() would give the new window.
    UIWindow* oldWindow = view->window();
    UIWindow* newWindow = window();
    // Inserting again into the same superview only reorders: no superview callbacks, and the weak
    // link stays.
    if (view->superview().get() == this) {
        removeSubviewEntry(view.get());
    } else {
        view->willMoveToSuperview(this);
        if (auto old = view->superview()) {
            old->willRemoveSubview(view.get());
            old->removeSubviewEntry(view.get());
        }
        view->m_superview = std::static_pointer_cast<UIView>(self);
    }
    // An index past the end appends.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(index), view);
    // A window adding a subview has no window above it, so the window itself is the new window.
    if (!newWindow) newWindow = dynamic_cast<UIWindow*>(this);
    view->notifyWindowChange(oldWindow, newWindow);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
    view->layer()->setNeedsDisplay();
}

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const UIView* sibling) {
    auto it = std::find_if(
        m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == sibling; });
    // When the sibling is not a subview, the view goes on top.
    if (it == m_subviews.end()) return addSubview(view);
    // Example: with subviews A, B, C, putting A above B gives index 2, less 1 because A sits
    // before B; once A is removed, B, C receives A at 1, giving B, A, C.
    size_t index = size_t(it - m_subviews.begin()) + 1;
    if (view->superview().get() == this) {
        auto own = std::find(m_subviews.begin(), m_subviews.end(), view);
        if (size_t(own - m_subviews.begin()) < index) --index;
    }
    insertSubview(view, index);
}

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const UIView* sibling) {
    auto it = std::find_if(
        m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == sibling; });
    // When the sibling is not a subview, the view goes to the very back.
    if (it == m_subviews.end()) return insertSubview(view, 0);
    size_t index = size_t(it - m_subviews.begin());
    if (view->superview().get() == this) {
        auto own = std::find(m_subviews.begin(), m_subviews.end(), view);
        if (size_t(own - m_subviews.begin()) < index) --index;
    }
    insertSubview(view, index);
}

void UIView::removeSubviewEntry(const UIView* view) {
    std::erase_if(m_subviews, [&](const auto& v) { return v.get() == view; });
}

void UIView::removeFromSuperview() {
    DispatchQueue::requireMainThread("a view");
    auto parent = superview();
    if (!parent) return;
    // Keeps this view alive while the parent's entry, possibly its last strong owner, is removed.
    auto keepAlive = sharedFrom(this);
    UIWindow* oldWindow = window();
    willMoveToSuperview(nullptr);
    parent->willRemoveSubview(this);
    parent->removeSubviewEntry(this);
    m_superview.reset();
    // After removal the new window is this view itself when it is a window, otherwise null.
    notifyWindowChange(oldWindow, dynamic_cast<UIWindow*>(this));
    didMoveToSuperview();
    // The subtree's layers have left the tree, so the display is marked as changed.
    CALayer::markDisplayChanged();
}

void UIView::bringSubviewToFront(const UIView* view) {
    auto it
        = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(keep);
    keep->layer()->setNeedsDisplay();
}

void UIView::sendSubviewToBack(const UIView* view) {
    auto it
        = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
    keep->layer()->setNeedsDisplay();
}

void UIView::exchangeSubviewAtIndex(size_t index1, size_t index2) {
    // An index out of range does nothing.
    if (index1 >= m_subviews.size() || index2 >= m_subviews.size()) return;
    std::swap(m_subviews[index1], m_subviews[index2]);
    m_subviews[index1]->layer()->setNeedsDisplay();
    m_subviews[index2]->layer()->setNeedsDisplay();
}

bool UIView::isDescendantOfView(const UIView* view) const {
    if (!view) return false;
    // Starts at this view itself, so a view counts as its own descendant.
    for (const UIView* v = this; v;) {
        if (v == view) return true;
        auto parent = v->m_superview.lock();
        v = parent.get();
    }
    return false;
}

std::shared_ptr<UIView> UIView::viewWithTag(int tag) {
    // Depth-first with this view first; the first match in subview order wins.
    if (m_tag == tag) return sharedFrom(this);
    for (const auto& subview : m_subviews)
        if (auto found = subview->viewWithTag(tag)) return found;
    return nullptr;
}

void UIView::setNeedsLayout() {
    DispatchQueue::requireMainThread("a view");
    m_needsLayout = true;
    scheduleLayoutPass();
}

void UIView::layoutIfNeeded() {
    DispatchQueue::requireMainThread("a view");
    // The flag is cleared before layoutSubviews, so a layout that asks for another one schedules a
    // new pass instead of being lost.
    if (m_needsLayout) {
        m_needsLayout = false;
        auto keepAlive = sharedFrom(this);
        layoutSubviews();
        layer()->setNeedsDisplay();
    }
    // Subviews are laid out after their parent, whose layoutSubviews may have resized them.
    for (const auto& subview : std::vector(m_subviews))
        subview->layoutIfNeeded();
}

void UIView::sizeToFit() {
    // Asks for the size that fits the current size and keeps the origin.
    const CGSize size = sizeThatFits(bounds().size);
    CGRect frame = this->frame();
    frame.size = size;
    setFrame(frame);
}

void UIView::setNeedsDisplay() {
    DispatchQueue::requireMainThread("a view");
    layer()->setNeedsDisplay();
}

void UIView::boundsSizeChanged(CGSize oldSize) {
    const CGSize newSize = bounds().size;
    // Equal sizes return early, so a move alone never autoresizes or asks for layout.
    if (oldSize.width == newSize.width && oldSize.height == newSize.height) return;
    if (m_autoresizesSubviews)
        for (const auto& subview : m_subviews)
            subview->autoresize(oldSize, newSize);
    setNeedsLayout();
}

namespace {

// Spreads `delta` over the flexible parts of one axis in proportion to their lengths.
void resizeAxis(double delta, bool flexibleStart, bool flexibleSize, bool flexibleEnd, double& start,
    double& size, double end) {
    // Each flexible part takes a share of delta in proportion to its length, or an equal share
    // when all of them are zero. Example: width grows by 60 with a flexible left margin of 20 and
    // a flexible width of 100, so the total is 120 and x gains 10 while the width gains 50. The
    // end margin is never written back, because it is whatever remains.
    const double parts[3] = {flexibleStart ? start : 0, flexibleSize ? size : 0, flexibleEnd ? end : 0};
    const int count = int(flexibleStart) + int(flexibleSize) + int(flexibleEnd);
    if (count == 0) return;
    const double total = parts[0] + parts[1] + parts[2];
    auto share = [&](int i, bool flexible) {
        if (!flexible) return 0.0;
        return total > 0 ? delta * parts[i] / total : delta / count;
    };
    start += share(0, flexibleStart);
    size += share(1, flexibleSize);
}

} // namespace

void UIView::autoresize(CGSize oldSuperSize, CGSize newSuperSize) {
    if (m_autoresizingMask == UIViewAutoresizingNone) return;
    CGRect frame = this->frame();
    const unsigned mask = m_autoresizingMask;
    resizeAxis(newSuperSize.width - oldSuperSize.width, mask & UIViewAutoresizingFlexibleLeftMargin,
        mask & UIViewAutoresizingFlexibleWidth, mask & UIViewAutoresizingFlexibleRightMargin, frame.origin.x,
        frame.size.width, oldSuperSize.width - frame.origin.x - frame.size.width);
    resizeAxis(newSuperSize.height - oldSuperSize.height, mask & UIViewAutoresizingFlexibleTopMargin,
        mask & UIViewAutoresizingFlexibleHeight, mask & UIViewAutoresizingFlexibleBottomMargin,
        frame.origin.y, frame.size.height, oldSuperSize.height - frame.origin.y - frame.size.height);
    setFrame(frame);
}

bool UIView::acceptsTouches() const {
    // A view with interaction off, a hidden view, one with alpha below 0.01, or one whose layer
    // blocks interaction while animating refuses touches for its whole subtree.
    return m_userInteractionEnabled && !isHidden() && alpha() >= 0.01
        && !m_layer->isBlockingUserInteraction();
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, UIEvent* event) {
    if (!acceptsTouches() || !pointInside(point, event)) return nullptr;
    // Subviews are tried front-most first, so the top view under the point wins; a subview is
    // reached only through points inside this view's bounds.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto subview = *it;
        if (auto hit = subview->hitTest(subview->pointFromSuperview(point), event)) return hit;
    }
    return sharedFrom(this);
}

bool UIView::pointInside(CGPoint point, UIEvent* event) const {
    const CGRect b = bounds();
    // The bounds are half-open: a point on the right or bottom edge is outside.
    return point.x >= b.origin.x && point.y >= b.origin.y && point.x < b.origin.x + b.size.width
        && point.y < b.origin.y + b.size.height;
}

CGPoint UIView::pointToSuperview(CGPoint point) const {
    const CGRect b = m_layer->bounds();
    const CGPoint anchor = m_layer->anchorPoint();
    const CGPoint position = m_layer->position();
    const CGAffineTransform t = affineOf(*m_layer);
    // Takes the offset from the anchor point within the bounds, applies the layer's affine
    // transform, then adds the position. Example: bounds 0, 0, 100, 50 with anchor 0.5, 0.5,
    // position 200, 100 and the identity transform gives offset -50, -25, so point 0, 0 maps to
    // 150, 75.
    const double px = point.x - b.origin.x - anchor.x * b.size.width;
    const double py = point.y - b.origin.y - anchor.y * b.size.height;
    return CGPoint {position.x + t.a * px + t.c * py + t.tx, position.y + t.b * px + t.d * py + t.ty};
}

CGPoint UIView::pointFromSuperview(CGPoint point) const {
    const CGRect b = m_layer->bounds();
    const CGPoint anchor = m_layer->anchorPoint();
    const CGPoint position = m_layer->position();
    const CGAffineTransform t = affineOf(*m_layer);
    const double qx = point.x - position.x - t.tx, qy = point.y - position.y - t.ty;
    const double det = t.a * t.d - t.b * t.c;
    double px = qx, py = qy;
    // A transform with determinant 0 has no inverse, so the offset is then used untransformed.
    if (det != 0) {
        px = (t.d * qx - t.c * qy) / det;
        py = (-t.b * qx + t.a * qy) / det;
    }
    return CGPoint {px + b.origin.x + anchor.x * b.size.width, py + b.origin.y + anchor.y * b.size.height};
}

namespace {

std::vector<const UIView*> chainUp(const UIView* view) {
    std::vector<const UIView*> chain;
    for (const UIView* v = view; v;) {
        // The chain starts with the view itself and ends at its root.
        chain.push_back(v);
        auto parent = v->superview();
        v = parent.get();
    }
    return chain;
}

const UIView* windowOrRoot(const UIView* view) {
    // A view outside any window converts against its top-most ancestor.
    if (auto window = view->window()) return window;
    return chainUp(view).back();
}

} // namespace

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    const UIView* target = view ? view : windowOrRoot(this);
    // Up towards the root (into screen coordinates when the target is elsewhere), then down.
    CGPoint p = point;
    // Climbing stops as soon as the target is met, when it is an ancestor; otherwise the point
    // goes past the root into the root's superview space and then descends from the target's root
    // down to the target.
    for (const UIView* v : chainUp(this)) {
        if (v == target) return p;
        p = v->pointToSuperview(p);
    }
    const auto down = chainUp(target);
    for (auto it = down.rbegin(); it != down.rend(); ++it)
        p = (*it)->pointFromSuperview(p);
    return p;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    const UIView* source = view ? view : windowOrRoot(this);
    // Converting from a view is that view converting to this one.
    return source->convertPointToView(point, this);
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
    // All four corners are converted and their bounding box is taken, so a rotated rect gives the
    // box around it.
    const CGPoint corners[4] = {rect.origin, {rect.origin.x + rect.size.width, rect.origin.y},
        {rect.origin.x, rect.origin.y + rect.size.height},
        {rect.origin.x + rect.size.width, rect.origin.y + rect.size.height}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& corner : corners) {
        const CGPoint p = convertPointToView(corner, view);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return CGRect {{minX, minY}, {maxX - minX, maxY - minY}};
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
    const CGPoint corners[4] = {rect.origin, {rect.origin.x + rect.size.width, rect.origin.y},
        {rect.origin.x, rect.origin.y + rect.size.height},
        {rect.origin.x + rect.size.width, rect.origin.y + rect.size.height}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& corner : corners) {
        const CGPoint p = convertPointFromView(corner, view);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return CGRect {{minX, minY}, {maxX - minX, maxY - minY}};
}

UIResponder* UIView::nextResponder() const {
    // A view's controller comes before its superview in the responder chain.
    if (auto controller = m_viewController.lock()) return controller.get();
    if (auto parent = m_superview.lock()) return parent.get();
    return nullptr;
}
