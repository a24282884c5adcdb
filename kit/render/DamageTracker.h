#pragma once

#include "kit/coregraphics/CGAffineTransform.h"
#include "kit/coregraphics/CGGeometry.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CALayer;
class UIView;

/// A rectangle of device pixels, top-left origin.
struct DamageRect {
    int x {0};
    int y {0};
    int width {0};
    int height {0};

    int64_t area() const { return int64_t(width) * int64_t(height); }
    bool operator==(const DamageRect&) const = default;
};

/// Remembers where each layer of the visible windows was drawn in the last frame and how it
/// looked, and finds the screen rectangles that differ now: a changed layer damages where it
/// was and where it is, a layer that appeared or vanished damages its place. Only the
/// rectangles a layer's own drawing covers count, so one small animating view costs its own
/// size however large the screen. Main queue only.
class DamageTracker {
public:
    /// More rectangles than this are merged; Cairo clips and SDL uploads cost per rectangle.
    static constexpr size_t kMaxRects = 4;
    /// Past this share of the screen, one full-screen rectangle is cheaper than several.
    static constexpr double kFullScreenShare = 0.6;

    /// Walks the visible windows as they look now (laying them out first) and returns the
    /// rectangles of a `width` x `height` pixel screen at `scale` pixels a point that need
    /// drawing; empty when nothing visible changed.
    std::vector<DamageRect> collect(int width, int height, double scale);
    /// The next collect() returns the whole screen (first frame, window exposed, resized).
    void invalidateAll() { m_everything = true; }
    /// Whether a drawn layer ran an animation at the last collect(): its next frame may differ.
    bool isAnimating() const { return m_animating; }
    /// Whether every such animation repeats forever (a flashing tip, a pulsing badge): nothing
    /// a person started and waits to see end.
    bool isAnimatingOnlyForever() const { return m_animating && !m_animatingToAnEnd; }

private:
    struct Look {
        uint64_t stamp {0};
        uint64_t contentFrame {0};
        CGAffineTransform matrix {};
        CGRect bounds {};
        double alpha {1};
        double background[4] {0, 0, 0, 0};
        bool operator==(const Look&) const = default;
    };
    struct Record {
        std::weak_ptr<CALayer> layer;
        Look look;
        DamageRect extent;
        uint64_t frame {0};
    };
    struct Walk {
        CGAffineTransform matrix;
        CGRect clip;
        double alpha;
    };

    void visit(UIView& view, const Walk& parent);
    void damage(const DamageRect& rect);
    std::vector<DamageRect> merged() const;

    std::unordered_map<const CALayer*, Record> m_records;
    std::vector<DamageRect> m_damage;
    DamageRect m_screen;
    uint64_t m_frame {0};
    bool m_everything {true};
    bool m_animating {false};
    bool m_animatingToAnEnd {false};
};
