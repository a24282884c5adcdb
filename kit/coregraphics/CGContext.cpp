/*
 * Drawing context that pairs a Cairo image surface with pixel memory in one of four
 * CGImageAlphaInfo layouts. Each drawing call runs beginDrawing, which copies the layout's bytes
 * into the surface when the memory is not the context's own, then the Cairo operation, then
 * endDrawing, which converts the surface back into the layout. Native image contexts skip both
 * conversions, because their m_data is the Cairo surface itself. Graphics state lives partly in
 * Cairo (matrix, clip, operator, line width) and partly in members that saveGState pushes onto
 * m_alphaStack, so saves and restores must pair. Native contexts also keep a byte-budgeted cache
 * of pictures already scaled to device pixels.
 */
#include "kit/coregraphics/CGContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Default, Medium and High all map to Cairo's good filter.
cairo_filter_t filterFor(CGInterpolationQuality quality) {
    switch (quality) {
    case CGInterpolationQuality::None:
        return CAIRO_FILTER_NEAREST;
    case CGInterpolationQuality::Low:
        return CAIRO_FILTER_BILINEAR;
    default:
        return CAIRO_FILTER_GOOD;
    }
}

// Normal and any mode without a case draw with OVER.
cairo_operator_t operatorFor(CGBlendMode mode) {
    switch (mode) {
    case CGBlendMode::Copy:
        return CAIRO_OPERATOR_SOURCE;
    case CGBlendMode::Clear:
        return CAIRO_OPERATOR_CLEAR;
    case CGBlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    case CGBlendMode::Screen:
        return CAIRO_OPERATOR_SCREEN;
    case CGBlendMode::SourceIn:
        return CAIRO_OPERATOR_IN;
    case CGBlendMode::DestinationIn:
        return CAIRO_OPERATOR_DEST_IN;
    case CGBlendMode::DestinationOut:
        return CAIRO_OPERATOR_DEST_OUT;
    default:
        return CAIRO_OPERATOR_OVER;
    }
}

// Cairo's good filter matches its bilinear one above three quarters of the size; at exactly
// three quarters (a 2x image in a 1.5x window) rounding sends it to a box filter that costs
// many times more for the same picture.
cairo_filter_t filterForMatrix(const cairo_matrix_t& m, cairo_filter_t filter) {
    if (filter != CAIRO_FILTER_GOOD) return filter;
    // The small margin lets a product of scales that rounds just below 0.75 still count as three
    // quarters.
    const double kBilinearFrom = 0.75 - 1e-9;
    const bool upright = m.xy == 0 && m.yx == 0;
    // Only an axis-aligned matrix with both scales in [0.75, 1) qualifies, so rotated or enlarged
    // drawing keeps the good filter.
    if (upright && std::abs(m.xx) >= kBilinearFrom && std::abs(m.xx) < 1 && std::abs(m.yy) >= kBilinearFrom
        && std::abs(m.yy) < 1)
        return CAIRO_FILTER_BILINEAR;
    return filter;
}

// Reads the matrix in force now, so the caller must have applied the drawing's translate and scale
// first.
cairo_filter_t filterForDrawing(cairo_t* cr, cairo_filter_t filter) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return filterForMatrix(m, filter);
}

uint8_t grayOf(uint32_t p) {
    // The weights sum to 256, so the shift divides by 256 and the +128 rounds; white (255, 255,
    // 255) gives (256 * 255 + 128) >> 8 = 255.
    return uint8_t((77u * redOf(p) + 150u * greenOf(p) + 29u * blueOf(p) + 128u) >> 8);
}

// Each thread has its own stack, and a pushed context stays alive while it is on it.
thread_local std::vector<std::shared_ptr<CGContext>> t_contextStack;

} // namespace

std::shared_ptr<CGContext> CGContext::createBitmap(void* data, size_t width, size_t height,
    size_t bitsPerComponent, size_t bytesPerRow, CGColorSpace space, CGImageAlphaInfo alpha) {
    if (bitsPerComponent != 8 || !CGImage::sizeIsAcceptable(int64_t(width), int64_t(height))) return nullptr;
    // The two 4-byte layouts need DeviceRGB; gray needs DeviceGray and alpha-only needs no colour
    // space.
    bool rgb = alpha == CGImageAlphaInfo::PremultipliedFirst || alpha == CGImageAlphaInfo::NoneSkipFirst;
    if (rgb && space != CGColorSpace::DeviceRGB) return nullptr;
    if (alpha == CGImageAlphaInfo::None && space != CGColorSpace::DeviceGray) return nullptr;
    if (alpha == CGImageAlphaInfo::Only && space != CGColorSpace::None) return nullptr;
    size_t pixelBytes = rgb ? 4 : 1;
    // A bytesPerRow of 0 means tightly packed rows; width 10 in an RGB layout gives 40.
    if (bytesPerRow == 0) bytesPerRow = width * pixelBytes;
    if (bytesPerRow < width * pixelBytes) return nullptr;

    auto context = std::make_shared<CGContext>();
    context->m_width = width;
    context->m_height = height;
    context->m_bytesPerRow = bytesPerRow;
    context->m_layout = alpha;
    if (data) {
        context->m_data = static_cast<uint8_t*>(data);
    } else {
        // m_data points into m_owned, so the vector must never be resized after this.
        context->m_owned.assign(bytesPerRow * height, 0);
        context->m_data = context->m_owned.data();
    }
    // Gray is widened to RGB24 words by importPixels; alpha-only maps onto Cairo's one-byte A8
    // rows.
    cairo_format_t format = CAIRO_FORMAT_ARGB32;
    if (alpha == CGImageAlphaInfo::Only) format = CAIRO_FORMAT_A8;
    if (alpha == CGImageAlphaInfo::NoneSkipFirst || alpha == CGImageAlphaInfo::None)
        format = CAIRO_FORMAT_RGB24;
    context->m_surface = cairo_image_surface_create(format, int(width), int(height));
    context->m_cr = cairo_create(context->m_surface);
    // On failure the half-built context is dropped and its destructor releases the surface and the
    // Cairo context.
    if (cairo_status(context->m_cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Bottom-left origin, y up.
    cairo_matrix_init(&context->m_base, 1, 0, 0, -1, 0, double(height));
    // With height 100 the flip sends user (0, 0) to device (0, 100), the bottom row.
    cairo_set_matrix(context->m_cr, &context->m_base);
    // Starts the surface from the caller's bytes, or from the zeroed owned buffer.
    context->importPixels();
    return context;
}

std::shared_ptr<CGContext> CGContext::createImageContext(CGSize size, bool opaque, double scale) {
    if (scale <= 0) scale = 1;
    // Pixel sizes truncate: 10.3 points at scale 1.5 give 15 pixels.
    auto width = int64_t(size.width * scale), height = int64_t(size.height * scale);
    if (!CGImage::sizeIsAcceptable(width, height)) return nullptr;
    auto context = createBitmap(nullptr, size_t(width), size_t(height), 8, size_t(width) * 4,
        CGColorSpace::DeviceRGB, CGImageAlphaInfo::PremultipliedFirst);
    if (!context) return nullptr;
    context->m_opaque = opaque;
    context->m_scale = scale;
    // Replaces the flip that createBitmap set up, so y runs down from the top-left and one point
    // is scale pixels.
    cairo_matrix_init_scale(&context->m_base, scale, scale);
    cairo_set_matrix(context->m_cr, &context->m_base);
    // Writes the fresh surface out straight away, so the owned bytes read as opaque black with
    // alpha 255 before any drawing.
    if (opaque) context->exportPixels();
    return context;
}

std::shared_ptr<CGContext> CGContext::createNativeImageContext(CGSize size, double scale) {
    if (scale <= 0) scale = 1;
    auto width = int64_t(size.width * scale), height = int64_t(size.height * scale);
    if (!CGImage::sizeIsAcceptable(width, height)) return nullptr;
    auto context = std::make_shared<CGContext>();
    context->m_width = size_t(width);
    context->m_height = size_t(height);
    context->m_native = true;
    context->m_opaque = true;
    context->m_scale = scale;
    context->m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    context->m_cr = cairo_create(context->m_surface);
    if (cairo_status(context->m_cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    context->m_data = cairo_image_surface_get_data(context->m_surface);
    // Cairo's stride can be larger than width * 4, so rows must always be stepped by bytesPerRow.
    context->m_bytesPerRow = size_t(cairo_image_surface_get_stride(context->m_surface));
    cairo_matrix_init_scale(&context->m_base, scale, scale);
    cairo_set_matrix(context->m_cr, &context->m_base);
    // Fills the surface with opaque black; the save and restore keep that black source from
    // becoming the context's current source.
    cairo_save(context->m_cr);
    cairo_set_source_rgb(context->m_cr, 0, 0, 0);
    cairo_paint(context->m_cr);
    cairo_restore(context->m_cr);
    // The flush makes the painted pixels visible through m_data.
    cairo_surface_flush(context->m_surface);
    return context;
}

CGContext::~CGContext() {
    for (auto& entry : m_scaledImages)
        cairo_surface_destroy(entry.surface);
    if (m_cr) cairo_destroy(m_cr);
    if (m_surface) cairo_surface_destroy(m_surface);
}

void CGContext::importPixels() {
    // Cairo must finish pending work before the surface memory is overwritten, even for native
    // contexts, which then have nothing to copy.
    cairo_surface_flush(m_surface);
    if (m_native) return;
    uint8_t* surface = cairo_image_surface_get_data(m_surface);
    size_t stride = size_t(cairo_image_surface_get_stride(m_surface));
    for (size_t y = 0; y < m_height; ++y) {
        const uint8_t* s = m_data + y * m_bytesPerRow;
        uint8_t* row = surface + y * stride;
        auto* d = reinterpret_cast<uint32_t*>(row);
        switch (m_layout) {
        case CGImageAlphaInfo::PremultipliedFirst:
            for (size_t x = 0; x < m_width; ++x, s += 4)
                d[x] = packARGB(s[0], s[1], s[2], s[3]);
            break;
        case CGImageAlphaInfo::NoneSkipFirst:
            for (size_t x = 0; x < m_width; ++x, s += 4)
                d[x] = packARGB(255, s[1], s[2], s[3]);
            break;
        case CGImageAlphaInfo::None:
            for (size_t x = 0; x < m_width; ++x)
                d[x] = packARGB(255, s[x], s[x], s[x]);
            break;
        case CGImageAlphaInfo::Only:
            // A8 rows hold one byte a pixel, the same as the layout, so the row is copied
            // unchanged.
            std::memcpy(row, s, m_width);
            break;
        }
    }
    // Tells Cairo its memory was changed behind its back, so it drops anything it had cached from
    // it.
    cairo_surface_mark_dirty(m_surface);
}

void CGContext::exportPixels() {
    cairo_surface_flush(m_surface);
    if (m_native) return;
    const uint8_t* surface = cairo_image_surface_get_data(m_surface);
    size_t stride = size_t(cairo_image_surface_get_stride(m_surface));
    for (size_t y = 0; y < m_height; ++y) {
        uint8_t* d = m_data + y * m_bytesPerRow;
        const uint8_t* row = surface + y * stride;
        const auto* s = reinterpret_cast<const uint32_t*>(row);
        switch (m_layout) {
        case CGImageAlphaInfo::PremultipliedFirst:
            for (size_t x = 0; x < m_width; ++x, d += 4) {
                uint32_t p = s[x];
                // Opaque contexts always write 255 here, even where Cairo left a pixel
                // transparent, for example after clearRect; colour stays premultiplied.
                d[0] = m_opaque ? 255 : alphaOf(p);
                d[1] = redOf(p);
                d[2] = greenOf(p);
                d[3] = blueOf(p);
            }
            break;
        case CGImageAlphaInfo::NoneSkipFirst:
            for (size_t x = 0; x < m_width; ++x, d += 4) {
                uint32_t p = s[x];
                d[0] = 255;
                d[1] = redOf(p);
                d[2] = greenOf(p);
                d[3] = blueOf(p);
            }
            break;
        case CGImageAlphaInfo::None:
            for (size_t x = 0; x < m_width; ++x)
                d[x] = grayOf(s[x]);
            break;
        case CGImageAlphaInfo::Only:
            std::memcpy(d, row, m_width);
            break;
        }
    }
}

// The owned buffer is only ever written by exportPixels, so it already matches the surface and
// needs no copy.
void CGContext::beginDrawing() {
    // Callers that gave the memory may have written into it since the last call.
    if (m_owned.empty()) importPixels();
}

void CGContext::endDrawing() {
    // Runs after every drawing call, so data() is current as soon as the call returns.
    exportPixels();
}

// Snapshots the pixels into packed ARGB words, one a pixel, row after row with no padding.
std::shared_ptr<const CGImage> CGContext::createImage() {
    if (m_width == 0 || m_height == 0) return nullptr;
    std::vector<uint32_t> pixels(m_width * m_height);
    if (m_native) {
        cairo_surface_flush(m_surface);
        for (size_t y = 0; y < m_height; ++y) {
            const auto* s = reinterpret_cast<const uint32_t*>(m_data + y * m_bytesPerRow);
            uint32_t* d = pixels.data() + y * m_width;
            // Native pixels are copied with alpha forced to 0xff, matching the context's opaque
            // promise.
            for (size_t x = 0; x < m_width; ++x)
                d[x] = s[x] | 0xff000000u;
        }
        return CGImage::createWithPixels(std::move(pixels), int(m_width), int(m_height));
    }
    for (size_t y = 0; y < m_height; ++y) {
        const uint8_t* s = m_data + y * m_bytesPerRow;
        uint32_t* d = pixels.data() + y * m_width;
        for (size_t x = 0; x < m_width; ++x) {
            switch (m_layout) {
            case CGImageAlphaInfo::PremultipliedFirst:
                d[x] = packARGB(s[4 * x], s[4 * x + 1], s[4 * x + 2], s[4 * x + 3]);
                break;
            case CGImageAlphaInfo::NoneSkipFirst:
                d[x] = packARGB(255, s[4 * x + 1], s[4 * x + 2], s[4 * x + 3]);
                break;
            case CGImageAlphaInfo::None:
                d[x] = packARGB(255, s[x], s[x], s[x]);
                break;
            case CGImageAlphaInfo::Only:
                // Alpha-only pixels become black with the stored alpha.
                d[x] = packARGB(s[x], 0, 0, 0);
                break;
            }
        }
    }
    return CGImage::createWithPixels(std::move(pixels), int(m_width), int(m_height));
}

// Pushes ten values (alpha, quality, four fill components, four stroke components); restoreGState
// pops them in reverse order.
void CGContext::saveGState() {
    cairo_save(m_cr);
    m_alphaStack.push_back(m_alpha);
    // The quality enum is stored as a CGFloat and cast back on restore.
    m_alphaStack.push_back(CGFloat(m_quality));
    for (CGFloat v : m_fill)
        m_alphaStack.push_back(v);
    for (CGFloat v : m_stroke)
        m_alphaStack.push_back(v);
}

void CGContext::restoreGState() {
    // With fewer than ten values there is no matching save, so neither Cairo nor the members are
    // touched.
    if (m_alphaStack.size() < 10) return;
    cairo_restore(m_cr);
    for (int i = 3; i >= 0; --i) {
        m_stroke[i] = m_alphaStack.back();
        m_alphaStack.pop_back();
    }
    for (int i = 3; i >= 0; --i) {
        m_fill[i] = m_alphaStack.back();
        m_alphaStack.pop_back();
    }
    m_quality = CGInterpolationQuality(int(m_alphaStack.back()));
    m_alphaStack.pop_back();
    m_alpha = m_alphaStack.back();
    m_alphaStack.pop_back();
}

void CGContext::translateCTM(CGFloat tx, CGFloat ty) {
    cairo_translate(m_cr, tx, ty);
}
void CGContext::scaleCTM(CGFloat sx, CGFloat sy) {
    if (sx == 0 || sy == 0) return; // Cairo refuses a singular matrix for good.
    cairo_scale(m_cr, sx, sy);
}
void CGContext::rotateCTM(CGFloat angle) {
    cairo_rotate(m_cr, angle);
}

void CGContext::concatCTM(CGAffineTransform t) {
    // A zero determinant is skipped for the same reason as a zero scale in scaleCTM.
    if (t.a * t.d - t.b * t.c == 0) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cr, &m);
}

// The device matrix is the user matrix followed by m_base, so following it with m_base's inverse
// leaves the user part; in a bitmap context, after translateCTM(10, 20) this returns tx 10 and ty
// 20 without the flip.
CGAffineTransform CGContext::getCTM() const {
    cairo_matrix_t m, inverseBase = m_base;
    cairo_get_matrix(m_cr, &m);
    cairo_matrix_invert(&inverseBase);
    cairo_matrix_t user;
    cairo_matrix_multiply(&user, &m, &inverseBase);
    // Cairo's xx, yx, xy and yy correspond to a, b, c and d.
    return {user.xx, user.yx, user.xy, user.yy, user.x0, user.y0};
}

void CGContext::setShouldAntialias(bool antialias) {
    cairo_set_antialias(m_cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CGContext::setBlendMode(CGBlendMode mode) {
    cairo_set_operator(m_cr, operatorFor(mode));
}

// Colours are stored and only handed to Cairo when a fill or stroke happens, so a later setAlpha
// still affects them.
void CGContext::setFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    m_fill[0] = r;
    m_fill[1] = g;
    m_fill[2] = b;
    m_fill[3] = a;
}

void CGContext::setStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    m_stroke[0] = r;
    m_stroke[1] = g;
    m_stroke[2] = b;
    m_stroke[3] = a;
}

void CGContext::setLineWidth(CGFloat width) {
    // A negative width is clamped to 0.
    cairo_set_line_width(m_cr, std::max<CGFloat>(width, 0));
}

void CGContext::applyColor(const CGFloat (&rgba)[4]) {
    // The global alpha multiplies the colour's own alpha: 0.5 and 0.5 give 0.25.
    cairo_set_source_rgba(m_cr, rgba[0], rgba[1], rgba[2], rgba[3] * m_alpha);
}

// Starting a new path discards whatever path was being built.
void CGContext::fillRect(CGRect rect) {
    beginPath();
    addRect(rect);
    fillPath();
}

void CGContext::strokeRect(CGRect rect) {
    beginPath();
    addRect(rect);
    strokePath();
}

// The save and restore keep the CLEAR operator and the rectangle from leaking into later drawing;
// the cleared pixels become zero.
void CGContext::clearRect(CGRect rect) {
    beginDrawing();
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    rect = CGRectStandardize(rect);
    cairo_rectangle(m_cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    endDrawing();
}

void CGContext::fillEllipseInRect(CGRect rect) {
    beginPath();
    addEllipseInRect(rect);
    fillPath();
}

// Discards the current path; a clip only narrows the drawable area until restoreGState.
void CGContext::clipToRect(CGRect rect) {
    cairo_new_path(m_cr);
    rect = CGRectStandardize(rect);
    cairo_rectangle(m_cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(m_cr);
}

void CGContext::beginPath() {
    cairo_new_path(m_cr);
}
void CGContext::moveToPoint(CGFloat x, CGFloat y) {
    cairo_move_to(m_cr, x, y);
}
void CGContext::addLineToPoint(CGFloat x, CGFloat y) {
    // Without a current point a line-to becomes a move-to, so a path may start with it.
    if (cairo_has_current_point(m_cr))
        cairo_line_to(m_cr, x, y);
    else
        cairo_move_to(m_cr, x, y);
}

void CGContext::addRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    cairo_rectangle(m_cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

// Traces the corners clockwise in a y-down space starting at the top right; the rect is not
// standardized here. Example: width 10, height 4 and radius 5 clamp to radius 2, giving
// semicircular ends.
void CGContextAddRoundedRectPath(cairo_t* cr, CGRect r, CGFloat radius) {
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        return;
    }
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void CGContext::addEllipseInRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    // An empty rectangle adds nothing to the path.
    if (CGRectIsEmpty(rect)) return;
    // The save and restore only shape the arc's points: Cairo's path is not part of the saved
    // state, so the ellipse stays in the path afterwards.
    cairo_save(m_cr);
    cairo_translate(m_cr, CGRectGetMidX(rect), CGRectGetMidY(rect));
    cairo_scale(m_cr, rect.size.width / 2, rect.size.height / 2);
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(m_cr);
    cairo_restore(m_cr);
}

void CGContext::closePath() {
    if (cairo_has_current_point(m_cr)) cairo_close_path(m_cr);
}

// cairo_fill consumes the current path, as cairo_stroke does in strokePath.
void CGContext::fillPath() {
    beginDrawing();
    applyColor(m_fill);
    cairo_fill(m_cr);
    endDrawing();
}

void CGContext::strokePath() {
    beginDrawing();
    applyColor(m_stroke);
    cairo_stroke(m_cr);
    endDrawing();
}

void CGContext::clip() {
    // The current path becomes the clip and is consumed.
    cairo_clip(m_cr);
}

void CGContext::drawImage(CGRect rect, const CGImage& image) {
    rect = CGRectStandardize(rect);
    if (CGRectIsEmpty(rect)) return;
    beginDrawing();
    // Native contexts first try the cached scaled copy and fall back to filtering the picture
    // directly when it declines.
    if (m_native && drawImageScaledOnce(rect, image)) {
        endDrawing();
        return;
    }
    cairo_surface_t* source = image.createCairoSurface();
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    cairo_translate(m_cr, rect.origin.x, rect.origin.y + rect.size.height);
    // The negative y scale puts the image's first row at the rect's top in y-up space: rect (0, 0,
    // 200, 100) and a 100x50 image scale by 2 and -2, so image (0, 0) lands at user (0, 100).
    cairo_scale(m_cr, rect.size.width / image.width(), -rect.size.height / image.height());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    // The filter is chosen only now, when the matrix holds the full scale.
    cairo_pattern_set_filter(pattern, filterForDrawing(m_cr, filterFor(m_quality)));
    // PAD repeats edge pixels, so the filter does not fade the picture's border by sampling
    // outside it.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(m_cr, pattern);
    cairo_rectangle(m_cr, 0, 0, image.width(), image.height());
    // cairo_fill takes no alpha, so a partial alpha clips to the rectangle and paints through it.
    if (m_alpha < 1) {
        cairo_clip(m_cr);
        cairo_paint_with_alpha(m_cr, m_alpha);
    } else {
        cairo_fill(m_cr);
    }
    cairo_restore(m_cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(source);
    endDrawing();
}

// Only pictures that land upright on the device: there a copy of the picture as this context
// would draw it, taken once at the same fraction of a pixel, gives the same pixels again.
bool CGContext::drawImageScaledOnce(CGRect rect, const CGImage& image) {
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    // Rotation or skew on the device disqualifies the picture.
    if (m.xy != 0 || m.yx != 0) return false;
    ScaledImage::Placement at;
    at.scaleX = m.xx * rect.size.width / image.width();
    // The image is drawn with a negative y scale, so it is upright on the device only when the
    // matrix's yy is negative, as in a flipped top-left context.
    at.scaleY = -m.yy * rect.size.height / image.height();
    if (at.scaleX <= 0 || at.scaleY <= 0) return false;
    const double x = m.xx * rect.origin.x + m.x0;
    // The device position of the picture's top-left corner, whose top edge in y-up user space is
    // origin.y + height.
    const double y = m.yy * (rect.origin.y + rect.size.height) + m.y0;
    // The margin makes 9.9999999 count as 10; left and top are whole pixels and the offsets keep
    // the fraction, so x 10.25 gives left 10 and offset 0.25.
    const double left = std::floor(x + 1e-6), top = std::floor(y + 1e-6);
    at.offsetX = std::max(0.0, x - left);
    at.offsetY = std::max(0.0, y - top);
    // A one-to-one copy on whole pixels gains nothing from a cached copy.
    if (at.scaleX == 1 && at.scaleY == 1 && at.offsetX == 0 && at.offsetY == 0) return false;
    // Device pixels touched: offset 0.25, scale 1.5 and a 100-pixel image give ceil(150.25) = 151.
    const double width = std::ceil(at.offsetX + at.scaleX * image.width() - 1e-6);
    const double height = std::ceil(at.offsetY + at.scaleY * image.height() - 1e-6);
    // A single copy may take a quarter of the budget, 8 MiB, for example 2048 x 1024 pixels.
    if (width < 1 || height < 1 || width * height * 4 > double(kScaledImageBudget / 4)) return false;
    if (std::abs(left) > 1e6 || std::abs(top) > 1e6) return false;
    at.width = int(width);
    at.height = int(height);
    cairo_matrix_t toDevice;
    cairo_matrix_init_scale(&toDevice, at.scaleX, at.scaleY);
    // Only the scale matters to filterForMatrix, so this picks the same filter a direct draw
    // would.
    at.filter = filterForMatrix(toDevice, filterFor(m_quality));
    cairo_surface_t* scaled = scaledImage(image, at);
    if (!scaled) return false;
    cairo_save(m_cr);
    // With the identity matrix, left and top are device pixels.
    cairo_identity_matrix(m_cr);
    cairo_new_path(m_cr);
    cairo_set_source_surface(m_cr, scaled, left, top);
    cairo_rectangle(m_cr, left, top, at.width, at.height);
    if (m_alpha < 1) {
        cairo_clip(m_cr);
        cairo_paint_with_alpha(m_cr, m_alpha);
    } else {
        cairo_fill(m_cr);
    }
    cairo_restore(m_cr);
    return true;
}

// The cache key is the picture's identity plus the whole placement, filter included.
cairo_surface_t* CGContext::scaledImage(const CGImage& image, const ScaledImage::Placement& at) {
    auto identity = image.weak_from_this();
    // A picture not owned by a shared_ptr cannot be cached, and the caller then draws it directly.
    if (identity.expired()) return nullptr;
    // The clock ticks on every lookup and marks the entry found or added as the most recent.
    ++m_useClock;
    for (auto& entry : m_scaledImages) {
        if (!(entry.at == at)) continue;
        // Owner comparison, so a new picture at a freed one's address is never taken for it.
        if (entry.image.owner_before(identity) || identity.owner_before(entry.image)) continue;
        entry.lastUse = m_useClock;
        return entry.surface;
    }
    cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, at.width, at.height);
    cairo_t* cr = cairo_create(scaled);
    cairo_surface_t* source = image.createCairoSurface();
    cairo_translate(cr, at.offsetX, at.offsetY);
    cairo_scale(cr, at.scaleX, at.scaleY);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_filter(pattern, at.filter);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, 0, 0, image.width(), image.height());
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(source);
    // On failure nothing is cached and the caller draws the picture directly.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!ok) {
        cairo_surface_destroy(scaled);
        return nullptr;
    }
    // Flushed so the finished pixels are in place before it serves as a source.
    cairo_surface_flush(scaled);
    const auto bytesOf
        = [](const ScaledImage& entry) { return size_t(entry.at.width) * size_t(entry.at.height) * 4; };
    // Pictures that are gone first, then the least recently drawn, until the new one fits.
    std::erase_if(m_scaledImages, [&](ScaledImage& entry) {
        // Entries whose picture has been freed can never match again.
        if (!entry.image.expired()) return false;
        m_scaledBytes -= bytesOf(entry);
        cairo_surface_destroy(entry.surface);
        return true;
    });
    const size_t bytes = size_t(at.width) * size_t(at.height) * 4;
    // Each entry is at most a quarter of the budget, so the loop ends before the new copy could
    // crowd out more than it must.
    while (!m_scaledImages.empty() && m_scaledBytes + bytes > kScaledImageBudget) {
        auto oldest = std::min_element(m_scaledImages.begin(), m_scaledImages.end(),
            [](const ScaledImage& a, const ScaledImage& b) { return a.lastUse < b.lastUse; });
        m_scaledBytes -= bytesOf(*oldest);
        cairo_surface_destroy(oldest->surface);
        m_scaledImages.erase(oldest);
    }
    m_scaledImages.push_back({identity, at, scaled, m_useClock});
    m_scaledBytes += bytes;
    return scaled;
}

namespace CGContextStack {

void push(std::shared_ptr<CGContext> context) {
    t_contextStack.push_back(std::move(context));
}

void pop() {
    // Popping an empty stack does nothing.
    if (!t_contextStack.empty()) t_contextStack.pop_back();
}

std::shared_ptr<CGContext> current() {
    // nullptr when nothing has been pushed on this thread.
    return t_contextStack.empty() ? nullptr : t_contextStack.back();
}

} // namespace CGContextStack
