#pragma once

#include "kit/coregraphics/CGAffineTransform.h"
#include "kit/coregraphics/CGImage.h"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <vector>

enum class CGColorSpace { DeviceRGB, DeviceGray, None };

/// The pixel layouts a bitmap context supports (8 bits a component).
enum class CGImageAlphaInfo {
    PremultipliedFirst, // DeviceRGB: bytes A, R, G, B, colour premultiplied
    NoneSkipFirst, // DeviceRGB: bytes x, R, G, B, opaque; the first byte reads 255
    None, // DeviceGray: one byte of gray a pixel, opaque
    Only, // no colour space: one byte of alpha a pixel
};

enum class CGInterpolationQuality { Default, None, Low, Medium, High };

enum class CGBlendMode { Normal, Copy, Clear, Multiply, Screen, SourceIn, DestinationIn, DestinationOut };

/// A drawing context over a bitmap, Cairo underneath. Bitmap contexts keep the platform's
/// bottom-left origin; image contexts (createImageContext) have a top-left origin and a scale.
/// When the caller gives the pixel memory, drawing writes into it in the stated layout, so the
/// caller may read it at any time after a drawing call. One thread at a time.
class CGContext {
public:
    /// nullptr when the layout is not one of CGImageAlphaInfo's, bitsPerComponent is not 8,
    /// bytesPerRow is too small or the size is out of range. data null: the context owns
    /// zeroed memory.
    static std::shared_ptr<CGContext> createBitmap(void* data, size_t width, size_t height,
        size_t bitsPerComponent, size_t bytesPerRow, CGColorSpace space, CGImageAlphaInfo alpha);
    /// A premultiplied ARGB context of size x scale pixels with a top-left origin, user space
    /// in points. Opaque contexts read back with alpha 255.
    static std::shared_ptr<CGContext> createImageContext(CGSize size, bool opaque, double scale);
    /// An opaque image context whose pixels stay in Cairo's own layout: premultiplied ARGB in
    /// one native-endian 32-bit word a pixel (SDL's ARGB8888). It keeps no second copy, so
    /// drawing converts nothing and data() is the memory Cairo draws into (bytesPerRow() is
    /// Cairo's stride); a window hands it to the display as it stands.
    static std::shared_ptr<CGContext> createNativeImageContext(CGSize size, double scale);

    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    size_t width() const { return m_width; }
    size_t height() const { return m_height; }
    size_t bytesPerRow() const { return m_bytesPerRow; }
    double scale() const { return m_scale; }
    /// The pixels in the context's layout, current after every drawing call.
    uint8_t* data() { return m_data; }
    /// A snapshot of the pixels (CGBitmapContextCreateImage); nullptr for an empty context.
    std::shared_ptr<const CGImage> createImage();

    void saveGState();
    void restoreGState();
    void translateCTM(CGFloat tx, CGFloat ty);
    void scaleCTM(CGFloat sx, CGFloat sy);
    void rotateCTM(CGFloat angle);
    void concatCTM(CGAffineTransform t);
    /// The user-space transform relative to the context's base space.
    CGAffineTransform getCTM() const;

    void setInterpolationQuality(CGInterpolationQuality quality) { m_quality = quality; }
    CGInterpolationQuality interpolationQuality() const { return m_quality; }
    void setShouldAntialias(bool antialias);
    void setAlpha(CGFloat alpha) { m_alpha = alpha; }
    CGFloat alpha() const { return m_alpha; }
    void setBlendMode(CGBlendMode mode);
    void setFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    void setStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    void setLineWidth(CGFloat width);

    void fillRect(CGRect rect);
    void strokeRect(CGRect rect);
    void clearRect(CGRect rect);
    void fillEllipseInRect(CGRect rect);
    void clipToRect(CGRect rect);

    void beginPath();
    void moveToPoint(CGFloat x, CGFloat y);
    void addLineToPoint(CGFloat x, CGFloat y);
    void addRect(CGRect rect);
    void addEllipseInRect(CGRect rect);
    void closePath();
    void fillPath();
    void strokePath();
    void clip();

    /// Draws the image stretched over rect, upright in a bottom-left user space (so upside down
    /// in an unflipped top-left one), as the platform does.
    void drawImage(CGRect rect, const CGImage& image);

    /// For the kit's own renderers: the Cairo context. Call commit() after drawing with it.
    cairo_t* cairo() { return m_cr; }
    void commit() { exportPixels(); }

    CGContext() = default;

private:
    void importPixels();
    void exportPixels();
    void beginDrawing();
    void endDrawing();
    void applyColor(const CGFloat (&rgba)[4]);
    bool drawImageScaledOnce(CGRect rect, const CGImage& image);

    // A window's context redraws the same pictures at the same size every frame; it keeps them
    // scaled to device pixels so a frame copies them instead of filtering them again.
    struct ScaledImage {
        // Where a picture lands: its scale on the device and its top-left corner's fraction of
        // a pixel; width and height are the device pixels it touches.
        struct Placement {
            double scaleX {1};
            double scaleY {1};
            double offsetX {0};
            double offsetY {0};
            int width {0};
            int height {0};
            cairo_filter_t filter {CAIRO_FILTER_GOOD};
            bool operator==(const Placement&) const = default;
        };
        std::weak_ptr<const CGImage> image;
        Placement at;
        cairo_surface_t* surface {nullptr};
        uint64_t lastUse {0};
    };
    static constexpr size_t kScaledImageBudget = 32u << 20;
    cairo_surface_t* scaledImage(const CGImage& image, const ScaledImage::Placement& at);
    std::vector<ScaledImage> m_scaledImages;
    size_t m_scaledBytes {0};
    uint64_t m_useClock {0};

    cairo_surface_t* m_surface {nullptr};
    cairo_t* m_cr {nullptr};
    std::vector<uint8_t> m_owned;
    uint8_t* m_data {nullptr};
    size_t m_width {0};
    size_t m_height {0};
    size_t m_bytesPerRow {0};
    double m_scale {1};
    CGImageAlphaInfo m_layout {CGImageAlphaInfo::PremultipliedFirst};
    bool m_opaque {false};
    bool m_native {false};
    cairo_matrix_t m_base {};
    CGInterpolationQuality m_quality {CGInterpolationQuality::Default};
    CGFloat m_alpha {1};
    CGFloat m_fill[4] {0, 0, 0, 1};
    CGFloat m_stroke[4] {0, 0, 0, 1};
    std::vector<CGFloat> m_alphaStack;
};

/// The calling thread's stack of current contexts (the platform's graphics-context stack).
/// Adds a rectangle with circular corners as a new sub-path; the radius is clamped to half the
/// shorter side, and a radius of 0 gives a plain rectangle.
void CGContextAddRoundedRectPath(cairo_t* cr, CGRect rect, CGFloat radius);

namespace CGContextStack {
void push(std::shared_ptr<CGContext> context);
void pop();
std::shared_ptr<CGContext> current();
} // namespace CGContextStack
