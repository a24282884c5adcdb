#pragma once

#include "comic/ComicAsset.h"

/// The face box of a portrait plus the user's adjustments of the face: a shift of its centre
/// (canvas units), an extra rotation (degrees), a factor on its size and a left-right mirror.
/// The adjustments start neutral and last as long as the packets that hold the box. Main queue
/// only.
class ComicFaceAsset : public ComicAsset {
public:
    ComicFaceAsset() = default;
    explicit ComicFaceAsset(const Value& dict)
        : ComicAsset(dict) { }

    CGPoint offsetCenter() const { return m_offsetCenter; }
    void setOffsetCenter(CGPoint offset) { m_offsetCenter = offset; }
    double offsetRotate() const { return m_offsetRotate; }
    void setOffsetRotate(double degrees) { m_offsetRotate = degrees; }
    double offsetScale() const { return m_offsetScale; }
    void setOffsetScale(double scale) { m_offsetScale = scale; }
    bool flip() const { return m_flip; }
    void setFlip(bool flip) { m_flip = flip; }

private:
    CGPoint m_offsetCenter {};
    double m_offsetRotate {0};
    double m_offsetScale {1};
    bool m_flip {false};
};
