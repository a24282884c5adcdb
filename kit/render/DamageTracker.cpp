/*
 * Works out which screen pixels must be redrawn each frame by walking the visible windows' layer
 * trees and comparing each layer's look and pixel extent with what was recorded for it last frame.
 * collect resets the per-frame state, then visit places each layer as the renderer does and marks
 * both its old and new extents when either changed. After the walk, layers that were not visited
 * mark their old place. damage gathers raw rectangles, and merged shrinks them to a few. m_frame
 * stamps the records each pass, and m_everything switches the result to the whole screen.
 */
#include "kit/render/DamageTracker.h"

#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace {

// Antialiased edges reach into the pixel beside the rounded-out rectangle.
const int kEdgePixels = 1;
// Beyond this many raw rectangles the pairwise merge costs more than it saves.
const size_t kMaxRawRects = 64;

bool isEmpty(const DamageRect& r) {
    return r.width <= 0 || r.height <= 0;
}

DamageRect unite(const DamageRect& a, const DamageRect& b) {
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}

// Edges count, so rectangles that only share a side merge: {0,0,2,2} and {2,0,2,2} touch because 2
// <= 2.
bool touches(const DamageRect& a, const DamageRect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Gives a rectangle with no area when the two do not overlap, which damage then ignores.
DamageRect intersect(const DamageRect& a, const DamageRect& b) {
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= x || bottom <= y) return {};
    return {x, y, right - x, bottom - y};
}

// The result is rounded outward plus one edge pixel. For example, x 1.5 with width 2 gives left
// floor(1.5)-1 = 0 and right ceil(3.5)+1 = 5, so the width is 5.
DamageRect pixelsCovering(CGRect rect) {
    if (CGRectIsEmpty(rect) || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y)
        || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height))
        return {};
    // Clamp before converting so far-off layers cannot overflow an int.
    const auto clamp = [](double v) { return std::clamp(v, -1e6, 1e6); };
    const int left = int(std::floor(clamp(CGRectGetMinX(rect)))) - kEdgePixels;
    const int top = int(std::floor(clamp(CGRectGetMinY(rect)))) - kEdgePixels;
    const int right = int(std::ceil(clamp(CGRectGetMaxX(rect)))) + kEdgePixels;
    const int bottom = int(std::ceil(clamp(CGRectGetMaxY(rect)))) + kEdgePixels;
    return {left, top, right - left, bottom - top};
}

} // namespace

std::vector<DamageRect> DamageTracker::collect(int width, int height, double scale) {
    const DamageRect screen {0, 0, width, height};
    // A change in screen size forces a full redraw, because every old extent was measured against
    // the old screen.
    if (!(screen == m_screen)) m_everything = true;
    m_screen = screen;
    ++m_frame;
    m_animating = false;
    m_animatingToAnEnd = false;
    m_damage.clear();

    // The matrix turns points into pixels, so the clip is already in pixels.
    const Walk root {CGAffineTransformMakeScale(scale, scale), CGRectMake(0, 0, width, height), 1.0};
    for (const auto& window : UIApplication::sharedApplication().visibleWindows()) {
        // Layout runs first so that the walk sees this frame's positions.
        window->layoutIfNeeded();
        visit(*window, root);
    }
    // Layers not drawn this time (removed, hidden, scrolled out) leave their old place bare.
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->second.frame == m_frame) {
            ++it;
            continue;
        }
        // The old extent is marked before the record is erased, and erase returns the next
        // iterator.
        damage(it->second.extent);
        it = m_records.erase(it);
    }
    // This can come from a resize or from damage overflowing, including during the sweep above.
    if (m_everything) {
        m_everything = false;
        return {screen};
    }
    return merged();
}

void DamageTracker::visit(UIView& view, const Walk& parent) {
    CALayer& layer = *view.layer();
    if (layer.isHidden()) return;
    const double opacity = layer.presentationOpacity();
    // Skipping here also skips every subview, so their records go stale and the sweep in collect
    // marks their old places.
    if (opacity <= 0) return;

    // The same placement the renderer draws with.
    const CGPoint position = layer.presentationPosition();
    const CGRect bounds = layer.presentationBounds();
    const CGPoint anchor = layer.anchorPoint();
    const CGAffineTransform t = CATransform3DGetAffineTransform(layer.presentationTransform());
    // The anchor point is moved to the origin, t is applied, and the result is moved to position.
    // With bounds 100x50, anchor 0.5,0.5, position (200,100) and identity t, the top-left corner
    // lands at (150,75).
    const CGAffineTransform local = CGAffineTransformConcat(
        CGAffineTransformConcat(
            CGAffineTransformMakeTranslation(-anchor.x * bounds.size.width - bounds.origin.x,
                -anchor.y * bounds.size.height - bounds.origin.y),
            t),
        CGAffineTransformMakeTranslation(position.x, position.y));
    // local comes first and then parent.matrix, taking the layer's points to screen pixels.
    const Walk walk {CGAffineTransformConcat(local, parent.matrix), parent.clip, parent.alpha * opacity};

    CGRect own = bounds;
    if (layer.shadowOpacity() > 0 && layer.shadowColor())
        own = CGRectUnion(own, CGRectOffset(bounds, layer.shadowOffset().width, layer.shadowOffset().height));
    // The extent is clipped by the ancestors' masks and by the screen, never by this layer's own
    // mask.
    const DamageRect extent = intersect(
        pixelsCovering(CGRectIntersection(CGRectApplyAffineTransform(own, walk.matrix), parent.clip)),
        m_screen);

    Look look {layer.changeStamp(), view.contentFrame(), walk.matrix, bounds, walk.alpha};
    if (auto background = layer.presentationBackgroundColor()) {
        look.background[0] = background->red();
        look.background[1] = background->green();
        look.background[2] = background->blue();
        look.background[3] = background->alpha();
    }
    // Both flags are cleared at the start of collect, so they describe only this frame.
    if (layer.hasActiveAnimations() || look.contentFrame != 0) m_animating = true;
    // A picture sequence keeps its own pace, so it counts as one that needs every frame.
    if (look.contentFrame != 0 || layer.hasActiveEndingAnimations()) m_animatingToAnEnd = true;

    auto [it, inserted] = m_records.try_emplace(&layer);
    Record& record = it->second;
    auto known = record.layer.lock();
    // The old and new places are both marked when the layer is new, its look changed or it moved.
    if (inserted || known.get() != &layer || !(record.look == look) || !(record.extent == extent)) {
        // A record whose layer died belongs to another layer that had this address.
        if (!inserted) damage(record.extent);
        damage(extent);
        record.layer = layer.weak_from_this();
        record.look = look;
        record.extent = extent;
    }
    // This stamp is what keeps the record through the sweep in collect.
    record.frame = m_frame;

    Walk inner = walk;
    // The tighter clip applies only to descendants.
    if (layer.masksToBounds())
        inner.clip = CGRectIntersection(parent.clip, CGRectApplyAffineTransform(bounds, walk.matrix));
    for (const auto& subview : view.subviews())
        visit(*subview, inner);
}

void DamageTracker::damage(const DamageRect& rect) {
    if (isEmpty(rect)) return;
    // Beyond this point pairwise merging costs more than drawing everything.
    if (m_damage.size() >= kMaxRawRects) {
        m_everything = true;
        return;
    }
    m_damage.push_back(rect);
}

std::vector<DamageRect> DamageTracker::merged() const {
    std::vector<DamageRect> rects = m_damage;
    // Overlapping or touching rectangles become one, until none overlap.
    for (bool again = true; again;) {
        again = false;
        // The scan restarts after each merge, because the united rectangle may now touch ones
        // already passed.
        for (size_t i = 0; i < rects.size() && !again; ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                if (!touches(rects[i], rects[j])) continue;
                rects[i] = unite(rects[i], rects[j]);
                rects.erase(rects.begin() + std::ptrdiff_t(j));
                again = true;
                break;
            }
        }
    }
    // Then the pair that wastes the fewest pixels together, until few enough are left.
    while (rects.size() > kMaxRects) {
        size_t bestI = 0, bestJ = 1;
        int64_t bestWaste = INT64_MAX;
        for (size_t i = 0; i < rects.size(); ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                // For {0,0,2,2} and {4,0,2,2}, the union is 6x2 = 12, so the waste is 12-4-4 = 4.
                // Once the first pass has run, nothing overlaps, so the waste is never negative.
                const int64_t waste = unite(rects[i], rects[j]).area() - rects[i].area() - rects[j].area();
                if (waste < bestWaste) {
                    bestWaste = waste;
                    bestI = i;
                    bestJ = j;
                }
            }
        }
        rects[bestI] = unite(rects[bestI], rects[bestJ]);
        rects.erase(rects.begin() + std::ptrdiff_t(bestJ));
    }
    int64_t total = 0;
    for (const auto& rect : rects)
        total += rect.area();
    // The total counts merged rectangles, wasted pixels included, so heavy merging can tip the
    // result to the whole screen.
    if (double(total) > kFullScreenShare * double(m_screen.area())) return {m_screen};
    return rects;
}
