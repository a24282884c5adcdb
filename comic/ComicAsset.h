#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Value.h"

/// A box on the 640 x 853 comic canvas: centre, size and a rotation about the centre in degrees,
/// clockwise on screen. Read from an asset dictionary of the comic packet list ("Center" and
/// "Size" as geometry texts, "Rotate" a number or numeric text; missing entries read as zero).
/// Main queue only, like the packets that hold it.
class ComicAsset {
public:
    ComicAsset() = default;
    explicit ComicAsset(const Value& dict) { initWithDict(dict); }
    virtual ~ComicAsset() = default;

    void initWithDict(const Value& dict);

    CGPoint center() const { return m_center; }
    void setCenter(CGPoint center) { m_center = center; }
    CGSize size() const { return m_size; }
    void setSize(CGSize size) { m_size = size; }
    double rotate() const { return m_rotate; }
    void setRotate(double rotate) { m_rotate = rotate; }

private:
    CGPoint m_center {};
    CGSize m_size {};
    double m_rotate {0};
};
