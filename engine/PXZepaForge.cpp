/*
 * Runs an express template, a list of ops that build pictures in numbered slots from the face
 * images, embedded pictures and a head mask, leaving the sticker's frames in the first slots. load
 * reads the template file within a size limit. loadBytes parses it, stores the head mask in the
 * last slot and applies each op in order. Every op replaces one destination slot through fits and
 * store, which keep a running count of pixel bytes against a budget. A slot read while empty is
 * first filled with face image 0. When a step would exceed the budget, the remaining ops are
 * skipped, every slot is released and the load answers Refused.
 */
#include "engine/PXZepaForge.h"

#include "engine/UIImage+ImageData.h"
#include "kit/coregraphics/CGContext.h"
#include "kit/foundation/CheckedCast.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/imagecodec/ImageCodec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <optional>

using engine::ExpressOp;
using engine::express::OpCode;

namespace {

// The share a/255 in single precision; every blend below sums in double and truncates.
inline double unitAlpha(int a) {
    // Example: 128 gives 0.50196..., worked out in float and then widened.
    return static_cast<double>(static_cast<float>(a) / 255.0f);
}

// trunc(x · (1 − t) + y · t)
inline uint8_t mix(int x, int y, double t) {
    // Example: mix(0, 255, 0.5) is 127.5, which truncates to 127.
    return static_cast<uint8_t>(static_cast<double>(x) * (1.0 - t) + static_cast<double>(y) * t);
}

using engine::PixelBuffer;

// Every byte of the answer is written.
PixelBuffer resizeNearest(const tagStructPXData& src, int width, int height) {
    PixelBuffer out = engine::pixelBuffers::take(static_cast<size_t>(width) * height * 4);
    // For the same size, a straight copy of all the bytes.
    if (width == src.width && height == src.height) {
        std::memcpy(out.data(), src.pixels.data(), out.size());
        return out;
    }
    // Example: a 4-wide source resized to 2 has rx 2, so it takes columns 0 and 2; the min keeps
    // float rounding from reaching past the last column or row.
    float rx = static_cast<float>(src.width) / static_cast<float>(width);
    float ry = static_cast<float>(src.height) / static_cast<float>(height);
    std::vector<int> columns(static_cast<size_t>(width));
    for (int j = 0; j < width; ++j)
        columns[j] = std::min(static_cast<int>(static_cast<float>(j) * rx), src.width - 1);
    for (int i = 0; i < height; ++i) {
        int row = std::min(static_cast<int>(static_cast<float>(i) * ry), src.height - 1);
        const uint8_t* from = &src.pixels[static_cast<size_t>(row) * src.width * 4];
        uint8_t* to = &out[static_cast<size_t>(i) * width * 4];
        for (int j = 0; j < width; ++j)
            std::memcpy(to + j * 4, from + columns[j] * 4, 4);
    }
    return out;
}

PixelBuffer copyOf(const PixelBuffer& pixels) {
    PixelBuffer copy = engine::pixelBuffers::take(pixels.size());
    if (!pixels.empty()) std::memcpy(copy.data(), pixels.data(), pixels.size());
    return copy;
}

// A spare to convert the image's pixels into.
PixelBuffer spareFor(const UIImage& image) {
    const auto& bitmap = image.cgImage();
    // Sized for the bitmap's pixels, or 0 bytes when the image has no bitmap.
    return engine::pixelBuffers::take(bitmap ? size_t(bitmap->width()) * size_t(bitmap->height()) * 4 : 0);
}

bool hasPixels(const tagStructPXData& slot) {
    // A slot can be filled yet 0 x 0, which is what embed leaves for an undecodable picture; ops
    // that need pixels treat it as empty.
    return slot.width > 0 && slot.height > 0;
}

} // namespace

int PXZepaForge::load(const std::vector<std::shared_ptr<UIImage>>& faceImages,
    const std::filesystem::path& templatePath, const std::filesystem::path& headMaskPath) {
    // Each load starts from no slots and the default delay of 10.
    reset();
    // Checked on the opened file before anything is read: a FIFO or a device in a template's
    // place would otherwise block or be read without end.
    auto bytes = FileUtil::readRegularFile(templatePath, m_limits.maxFileBytes);
    if (!bytes) {
        // EFBIG marks a file beyond maxFileBytes, which is answered as Refused rather than
        // NotOpened.
        if (bytes.error().code == EFBIG) {
            logWarning("express", "template refused: file too large");
            return Refused;
        }
        logWarning("express", "cannot open template: " + bytes.error().message);
        return NotOpened;
    }
    return loadBytes(faceImages, *bytes, UIImage::imageWithContentsOfFile(headMaskPath));
}

int PXZepaForge::loadBytes(const std::vector<std::shared_ptr<UIImage>>& faceImages,
    std::span<const uint8_t> bytes, const std::shared_ptr<UIImage>& headMask) {
    reset();
    engine::ExpressTemplate express = engine::ExpressTemplate::read(bytes, m_limits);
    // The version is kept even for a template that is then refused.
    m_pVersion = express.version();
    if (express.status() != engine::ExpressTemplate::Status::Read) return Refused;

    // The face images are borrowed for the op loop only and cleared after it, so no later call
    // reads them.
    m_imageArray = &faceImages;
    m_pStructCount = express.slotCount();
    m_pResultCount = express.resultCount();
    m_nDelayTime = express.delay();
    m_isFaceInTop = express.isFaceOnTop();
    // Slots 1 to slotCount, all of them empty.
    m_pStructPXData.assign(static_cast<size_t>(m_pStructCount), {});
    // The head slot comes right after the results, e.g. 12 results put it in slot 13; rotate
    // records its margin only for that slot.
    m_nHeadIndex = m_pResultCount + 1;

    // The mask goes into the last slot; a mask too large for the budget refuses the template.
    if (headMask) {
        PixelBuffer pixels = spareFor(*headMask);
        UIImageImageData::ARGBDataInto(*headMask, pixels);
        const auto& bitmap = headMask->cgImage();
        if (!pixels.empty() && fits(bitmap->width(), bitmap->height(), m_pStructCount))
            store(m_pStructCount, std::move(pixels), bitmap->width(), bitmap->height());
    }

    for (const ExpressOp& op : express.ops()) {
        // fits sets m_refused; once it is set, the remaining ops are skipped.
        if (m_refused) break;
        switch (static_cast<OpCode>(op.code)) {
        case OpCode::Copy:
            copy(op);
            break;
        case OpCode::Free:
            empty(op.args[0]);
            break;
        case OpCode::Picture:
            // A Picture op names its embedded file by an offset and a length within the template
            // bytes.
            embed(op, bytes.subspan(op.dataOffset, op.dataLength));
            break;
        case OpCode::Mask:
            mask(op);
            break;
        case OpCode::Composite:
            composite(op);
            break;
        case OpCode::Scale:
            scale(op);
            break;
        case OpCode::Rotate:
            rotate(op);
            break;
        // Every other code is a face op, which selects a face image by its distance from Face.
        default:
            face(op);
            break;
        }
    }
    m_imageArray = nullptr;
    if (m_refused) {
        // Releases every slot, so a refused template leaves no frames; only the version survives.
        refuse();
        return Refused;
    }
    return Read;
}

const tagStructPXData* PXZepaForge::slot(int number) const {
    // Numbers outside 1 to slotCount answer nullptr.
    if (number < 1 || number > m_pStructCount) return nullptr;
    return &m_pStructPXData[static_cast<size_t>(number - 1)];
}

PXZepaForge::~PXZepaForge() {
    reset();
}

// Each slot's buffer goes back to the pool before the slots are dropped.
void PXZepaForge::reset() {
    for (tagStructPXData& slot : m_pStructPXData)
        engine::pixelBuffers::give(std::move(slot.pixels));
    m_pStructPXData.clear();
    m_pStructCount = 0;
    m_pResultCount = 0;
    m_nDelayTime = 10;
    m_nClearColor = 255;
    m_nLeftMargin = 0;
    m_isFaceInTop = false;
    m_pixelBytes = 0;
    m_refused = false;
}

void PXZepaForge::refuse() {
    int version = m_pVersion;
    reset();
    m_pVersion = version;
}

// An empty slot is filled with the unchanged photo (face image 0) the first time it is read.
tagStructPXData& PXZepaForge::read(int number) {
    tagStructPXData& slot = m_pStructPXData[static_cast<size_t>(number - 1)];
    // A filled slot, or a missing photo, leaves the slot as it is, so callers still check
    // hasPixels.
    if (slot.filled || !m_imageArray || m_imageArray->empty() || !m_imageArray->front()) return slot;
    const UIImage& photo = *m_imageArray->front();
    PixelBuffer pixels = spareFor(photo);
    UIImageImageData::ARGBDataInto(photo, pixels);
    if (pixels.empty() || !fits(photo.cgImage()->width(), photo.cgImage()->height(), number)) return slot;
    store(number, std::move(pixels), photo.cgImage()->width(), photo.cgImage()->height());
    return m_pStructPXData[static_cast<size_t>(number - 1)];
}

// Whether width x height pixels may replace the slot's buffer within the memory budget; a
// template that asks for more is refused.
bool PXZepaForge::fits(int64_t width, int64_t height, int replacing) {
    constexpr int64_t kMaxSide = int64_t {1} << 24; // keeps the product below in range
    const tagStructPXData& old = m_pStructPXData[static_cast<size_t>(replacing - 1)];
    // Negative sides, or sides beyond 2^24, refuse the template just as an over-budget size does.
    bool inRange = width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide;
    // Example: replacing a 100 x 100 slot (40000 bytes) with 200 x 100 pixels adds 40000 to the
    // current total before the budget check.
    int64_t total = inRange ? m_pixelBytes - static_cast<int64_t>(old.pixels.size()) + width * height * 4 : 0;
    if (!inRange || total > static_cast<int64_t>(m_limits.maxPixelBytes)) {
        logWarning("express", "template refused: it needs more pixel memory than the budget");
        m_refused = true;
        return false;
    }
    return true;
}

bool PXZepaForge::store(int number, PixelBuffer pixels, int width, int height) {
    tagStructPXData& slot = m_pStructPXData[static_cast<size_t>(number - 1)];
    // The running total trades the old buffer's size for the new one's.
    m_pixelBytes += static_cast<int64_t>(pixels.size()) - static_cast<int64_t>(slot.pixels.size());
    engine::pixelBuffers::give(std::move(slot.pixels));
    slot.pixels = std::move(pixels);
    slot.width = width;
    slot.height = height;
    slot.filled = true;
    return true;
}

void PXZepaForge::empty(int number) {
    tagStructPXData& slot = m_pStructPXData[static_cast<size_t>(number - 1)];
    m_pixelBytes -= static_cast<int64_t>(slot.pixels.size());
    engine::pixelBuffers::give(std::move(slot.pixels));
    // Resetting the slot clears filled and the sides, so the next read refills it with face image
    // 0.
    slot = {};
}

void PXZepaForge::copy(const ExpressOp& op) {
    int dst = op.args[0], src = op.args[1];
    // Source 0 stands for nothing, so dst is emptied.
    if (src == 0) return empty(dst);
    const tagStructPXData& from = read(src);
    // Copying a slot onto itself only fills it through read.
    if (dst == src) return;
    if (!from.filled) return empty(dst);
    if (!fits(from.width, from.height, dst)) return;
    PixelBuffer pixels = copyOf(from.pixels);
    store(dst, std::move(pixels), from.width, from.height);
}

// A picture that does not decode leaves a 0 x 0 picture, which is not an empty slot.
void PXZepaForge::embed(const ExpressOp& op, std::span<const uint8_t> file) {
    int dst = op.args[0];
    std::shared_ptr<UIImage> image;
    // Any format the kit decodes; a picture too large for the slot is refused by its header
    // before it is decoded.
    if (ImageCodec::sniff(file) != ImageCodec::Format::Unknown) {
        // The size in the header is checked first, so an oversized picture refuses the template
        // before it is decoded.
        if (auto announced = ImageCodec::pixelSize(file);
            announced && !fits(announced->width, announced->height, dst))
            return;
        image = UIImage::imageWithData(file);
    }
    if (!image || !image->cgImage()) {
        // Even a 0 x 0 result goes through fits, and storing it takes the old buffer's bytes off
        // the total.
        if (!fits(0, 0, dst)) return;
        store(dst, {}, 0, 0);
        return;
    }
    const int width = image->cgImage()->width(), height = image->cgImage()->height();
    if (!fits(width, height, dst)) return;
    PixelBuffer pixels = spareFor(*image);
    UIImageImageData::PNGImageDataInto(*image, pixels);
    store(dst, std::move(pixels), width, height);
}

void PXZepaForge::mask(const ExpressOp& op) {
    int dst = op.args[0];
    // Both inputs are taken as they were before the op, whichever of them dst is.
    const tagStructPXData& src = read(op.args[1]);
    const tagStructPXData& maskSlot = read(op.args[2]);
    // If either input has no pixels, dst is emptied.
    if (!hasPixels(src) || !hasPixels(maskSlot)) return empty(dst);
    // The result takes the mask's size, and the source is stretched to fit it.
    const int width = maskSlot.width, height = maskSlot.height;
    if (!fits(width, height, dst)) return;
    // Built whole in a buffer of its own before dst is replaced; each pixel needs only its own
    // colour, so the resized copy becomes the result in place.
    PixelBuffer out = resizeNearest(src, width, height);
    const uint8_t clear = static_cast<uint8_t>(m_nClearColor & 0xFF);
    for (size_t i = 0; i < out.size(); i += 4) {
        // Byte 1 of each ARGB mask pixel, its red, decides the result: 255 makes the pixel
        // transparent in the clear colour, and any other r gives alpha 255 − r, e.g. r 55 gives
        // alpha 200 over the source's colour.
        uint8_t r = maskSlot.pixels[i + 1];
        if (r == 255) {
            out[i] = 0;
            out[i + 1] = out[i + 2] = out[i + 3] = clear;
        } else {
            out[i] = static_cast<uint8_t>(255 - r);
        }
    }
    store(dst, std::move(out), width, height);
}

void PXZepaForge::composite(const ExpressOp& op) {
    const int dst = op.args[0], overNumber = op.args[1], baseNumber = op.args[2];
    // Over is filled first and base second; the reference to over is taken afterwards from the
    // slot array.
    read(overNumber);
    tagStructPXData& base = read(baseNumber);
    tagStructPXData& over = m_pStructPXData[static_cast<size_t>(overNumber - 1)];
    if (!hasPixels(base)) return empty(dst);
    const int width = base.width, height = base.height;

    // The result is base itself when base is dst, else a copy; over may share its buffer.
    PixelBuffer copyOfBase;
    // When base is dst, the op draws into base's own buffer and changes it in place.
    uint8_t* result = base.pixels.data();
    if (baseNumber != dst) {
        if (!fits(width, height, dst)) return;
        copyOfBase = copyOf(base.pixels);
        result = copyOfBase.data();
    }

    int64_t x = op.args[3];
    const int64_t y = op.args[4];
    // An over twice as wide as it is high, as rotate makes, is shifted left by the margin the last
    // head rotate recorded; any other over resets that margin to 0.
    if (over.width == over.height * 2) {
        x -= m_nLeftMargin;
    } else {
        m_nLeftMargin = 0;
    }

    const int k = m_nClearColor & 0xFF;
    if (hasPixels(over)) {
        // Clipped to where over and the result overlap; e.g. x −30 with an over 160 wide on a base
        // 100 wide covers columns 0 to 99.
        const int64_t top = std::max<int64_t>(0, y), bottom = std::min<int64_t>(height, y + over.height);
        const int64_t left = std::max<int64_t>(0, x), right = std::min<int64_t>(width, x + over.width);
        for (int64_t row = top; row < bottom; ++row) {
            for (int64_t col = left; col < right; ++col) {
                uint8_t* o = &over.pixels[static_cast<size_t>(((row - y) * over.width + (col - x)) * 4)];
                uint8_t* r = &result[static_cast<size_t>((row * width + col) * 4)];
                const int a = o[0];
                // Fully transparent over pixels leave the result untouched.
                if (a == 0) continue;
                const double t = unitAlpha(a);
                // Face on top: an over pixel at least as opaque as the result replaces it whole,
                // alpha included; a less opaque one blends only the colours by over's share and
                // keeps the result's alpha.
                if (m_isFaceInTop) {
                    if (a >= r[0]) {
                        std::memcpy(r, o, 4);
                    } else {
                        for (int c = 1; c < 4; ++c)
                            r[c] = mix(r[c], o[c], t);
                    }
                    continue;
                }
                // Over lies underneath: flatten it onto the clear colour where it is, then
                // show it through the result's transparency.
                for (int c = 1; c < 4; ++c)
                    o[c] = mix(k, o[c], t);
                // Over's own pixels are rewritten here, so its slot stays flattened and opaque
                // after the op.
                o[0] = 255;
                // The result's alpha then weighs its own colour against over's; e.g. alpha 0 shows
                // only over.
                const double b = unitAlpha(r[0]);
                for (int c = 1; c < 4; ++c)
                    r[c] = mix(o[c], r[c], b);
                r[0] = 255;
            }
        }
    }

    // Finally every pixel of the result is laid onto the clear colour and made opaque, so no
    // transparency remains.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    for (size_t i = 0; i < bytes; i += 4) {
        const int a = result[i];
        if (a == 255) continue; // a blend at full share keeps the colour exactly
        if (a == 0) {
            result[i + 1] = result[i + 2] = result[i + 3] = static_cast<uint8_t>(k);
            continue;
        }
        const double t = unitAlpha(a);
        for (int c = 1; c < 4; ++c)
            result[i + c] = mix(k, result[i + c], t);
        result[i] = 255;
    }
    // Only a separate copy needs storing; when base is dst, it has already been changed in place.
    if (baseNumber != dst) store(dst, std::move(copyOfBase), width, height);
}

void PXZepaForge::scale(const ExpressOp& op) {
    const int dst = op.args[0], flag = op.args[2], size = op.args[3];
    tagStructPXData& src = read(op.args[1]);
    // A nonzero flag or a size that is not positive empties dst.
    if (flag != 0 || size <= 0 || !hasPixels(src)) return empty(dst);
    const float d = static_cast<float>(size);
    // The larger side is fitted to size with the aspect kept; e.g. 200 x 100 with size 50 gives s
    // 4 and a result of 50 x 25.
    const float s = std::max(static_cast<float>(src.width) / d, static_cast<float>(src.height) / d);
    // A huge size asks for more pixels than an int can count: the op leaves nothing.
    const std::optional<int> width = checkedCast<int>(static_cast<float>(src.width) / s);
    const std::optional<int> height = checkedCast<int>(static_cast<float>(src.height) / s);
    if (!width || !height || *width <= 0 || *height <= 0) return empty(dst);
    if (!fits(*width, *height, dst)) return;
    PixelBuffer out = resizeNearest(src, *width, *height);
    store(dst, std::move(out), *width, *height);
}

// The picture turned about a point at its horizontal centre, 85% of the way down, on a white
// canvas twice as wide as high.
void PXZepaForge::rotate(const ExpressOp& op) {
    const int number = op.args[0];
    tagStructPXData& slot = read(number);
    if (!hasPixels(slot)) return empty(number);
    const int w = slot.width, h = slot.height;
    // The canvas is 2h x h; e.g. a 100 x 80 picture becomes 160 x 80.
    if (!fits(int64_t {2} * h, h, number)) return;
    auto picture = CGImage::createWithARGB(slot.pixels.data(), w, h);
    auto context = CGContext::createImageContext(CGSizeMake(2.0 * h, h), false, 1);
    if (!picture || !context) return empty(number);

    const CGFloat hh = h;
    // The origin moves to the pivot; x h is the middle of the 2h-wide canvas, and y is flipped
    // after the rotation.
    context->translateCTM(hh, 0.85 * hh);
    context->rotateCTM(static_cast<double>(op.angle) * std::numbers::pi / 180.0);
    context->scaleCTM(1, -1);
    context->setStrokeColor(1, 1, 1, 1);
    // A white stroke 2h wide around the rectangle paints the area about the pivot before the
    // picture is drawn.
    context->setLineWidth(2 * hh);
    context->strokeRect(CGRectMake(-hh, -0.15 * hh, 2 * hh, hh));
    // The margin centres the picture across the canvas, e.g. (160 − 100) / 2 = 30 in the example
    // above.
    const int margin = static_cast<int>((2.0 * h - w) * 0.5);
    context->drawImage(CGRectMake(margin - hh, -0.15 * hh, w, hh), *picture);

    auto canvas = context->createImage();
    if (!canvas) return empty(number);
    const int width = canvas->width(), height = canvas->height();
    auto turned = UIImage::imageWithCGImage(std::move(canvas));
    PixelBuffer pixels = spareFor(*turned);
    UIImageImageData::PNGImageDataInto(*turned, pixels);
    store(number, std::move(pixels), width, height);
    // Only the head slot records its margin; the next composite of a 2:1 over subtracts it from x.
    if (number == m_nHeadIndex) m_nLeftMargin = margin;
}

void PXZepaForge::face(const ExpressOp& op) {
    const int dst = op.args[0];
    // Face op codes count up from Face: Face picks image 0 and Face + 1 picks image 1.
    const size_t index = static_cast<size_t>(op.code - static_cast<int32_t>(OpCode::Face));
    // A missing face image, or an index past the list, empties dst.
    if (index >= m_imageArray->size() || !(*m_imageArray)[index]) return empty(dst);
    const UIImage& image = *(*m_imageArray)[index];
    PixelBuffer pixels = spareFor(image);
    UIImageImageData::ARGBDataInto(image, pixels);
    if (pixels.empty()) return empty(dst);
    if (!fits(image.cgImage()->width(), image.cgImage()->height(), dst)) return;
    store(dst, std::move(pixels), image.cgImage()->width(), image.cgImage()->height());
}
