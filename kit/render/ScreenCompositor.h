#pragma once

#include "kit/coregraphics/CGContext.h"
#include "kit/render/DamageTracker.h"

#include <cstdint>
#include <memory>
#include <vector>

/// The screen's picture, kept from frame to frame: each frame redraws only the rectangles that
/// changed since the one before. The pixels stay in Cairo's native layout (SDL's ARGB8888), so
/// a window uploads the drawn rectangles as they stand. Main queue only.
class ScreenCompositor {
public:
    /// The screen's point size times `zoom` pixels; nullptr when that is too large.
    static std::unique_ptr<ScreenCompositor> create(double zoom);

    /// Redraws what changed and returns the rectangles drawn; empty when nothing did.
    const std::vector<DamageRect>& renderFrame();
    /// The next frame redraws the whole screen (its pixels were lost or must be refreshed).
    void invalidateAll() { m_tracker.invalidateAll(); }
    /// Whether the last frame had an animation running in view, so the next one may differ.
    bool isAnimating() const { return m_tracker.isAnimating(); }
    /// Frames a second the animations in view need: none when nothing animates, a few for
    /// animations that repeat forever (their small steps go unseen, their cost would not),
    /// else the full rate.
    int framesPerSecondWanted() const {
        if (!m_tracker.isAnimating()) return 0;
        return m_tracker.isAnimatingOnlyForever() ? kForeverAnimationRate : kFullRate;
    }
    static constexpr int kFullRate = 60;
    static constexpr int kForeverAnimationRate = 20;

    CGContext& context() { return *m_context; }
    int width() const { return int(m_context->width()); }
    int height() const { return int(m_context->height()); }
    /// Pixels and frames drawn since creation, for tests and benchmarks.
    uint64_t pixelsDrawn() const { return m_pixelsDrawn; }
    uint64_t framesDrawn() const { return m_framesDrawn; }

private:
    ScreenCompositor() = default;

    std::shared_ptr<CGContext> m_context;
    DamageTracker m_tracker;
    std::vector<DamageRect> m_drawn;
    uint64_t m_pixelsDrawn {0};
    uint64_t m_framesDrawn {0};
};
