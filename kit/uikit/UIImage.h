#pragma once

#include "kit/coregraphics/CGContext.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/imagecodec/ImageCodec.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The widget kit's name for the codec's orientations, as the app's code spells it.
using UIImageOrientation = ImageOrientation;

/// An immutable picture: a bitmap of premultiplied pixels with a scale and one of the eight
/// orientations. Its size in points is the upright bitmap size divided by the scale. Decodes
/// PNG, JPEG (with its EXIF orientation), GIF (first frame) and BMP; loads resources by name
/// from the bundle. Immutable, so any queue.
class UIImage {
public:
    struct AnimationFrame {
        std::shared_ptr<UIImage> image;
        double delay {0}; // seconds
    };

    UIImage(std::shared_ptr<const CGImage> bitmap, double scale, UIImageOrientation orientation);

    static std::shared_ptr<UIImage> imageWithCGImage(std::shared_ptr<const CGImage> bitmap, double scale = 1,
        UIImageOrientation orientation = UIImageOrientation::Up);
    /// nullptr for data that is not a readable image, the reason logged.
    static std::shared_ptr<UIImage> imageWithData(std::span<const uint8_t> data, double scale = 1);
    /// imageWithData that logs nothing: the error says why the picture is refused, for a caller
    /// that logs it once with the picture's name.
    [[nodiscard]] static Result<std::shared_ptr<UIImage>> decodedImageWithData(
        std::span<const uint8_t> data, double scale = 1);
    /// Reads the file. On a tall screen "name_ip5@2x.ext", then "name-568h@2x.ext" beside it are
    /// preferred (inserted at the file name's first "."; ".png" appended when it has none).
    /// Its name sets the scale (scaleForFileName). Only a regular file of at most kMaxFileBytes is read.
    /// A file that is there but refused is logged with its path and reason.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::filesystem::path& path);
    /// imageWithContentsOfFile that logs nothing: the error says why there is no picture.
    [[nodiscard]] static Result<std::shared_ptr<UIImage>> decodedImageWithContentsOfFile(
        const std::filesystem::path& path);
    static constexpr uint64_t kMaxFileBytes = 64 * 1024 * 1024;
    /// The scale a picture file's name gives: 2 or 3 for a name ending in "@2x" or "@3x", else 1.
    static double scaleForFileName(const std::filesystem::path& path);
    /// A resource of the main bundle: "name" tries "name.png", "@2x" at scale 2 first, then the
    /// plain file. On a tall screen, when the bundle holds the tall name, that is loaded instead:
    /// "-568h" before the name's first "@", or without one "-568h@2x" before its first "."
    /// ("-568h@2x.png" appended when it has none).
    static std::shared_ptr<UIImage> imageNamed(std::string_view name);
    /// Decoded named images stay in memory up to a budget of bytes, least recently used out.
    static constexpr size_t kNamedImageCacheBudget = 48u << 20;
    static void setNamedImageCacheLimit(size_t bytes);
    static size_t namedImageCacheBytes();
    /// Every frame of animated GIF data; empty for data that is not a readable GIF.
    static std::vector<AnimationFrame> animatedFramesWithGIFData(std::span<const uint8_t> data);

    /// Set once at start-up on a 568-point-high screen: loading prefers "-568h" variants.
    static void setPrefersTallScreenVariants(bool prefers);
    static bool prefersTallScreenVariants();
    /// Where imageNamed looks: the main bundle's resource folder.
    static std::filesystem::path resourceFolder();

    const std::shared_ptr<const CGImage>& cgImage() const { return m_bitmap; }
    double scale() const { return m_scale; }
    UIImageOrientation imageOrientation() const { return m_orientation; }
    /// Points, upright.
    CGSize size() const;

    /// Draws upright into the current image context (top-left origin).
    void drawInRect(CGRect rect) const;
    void drawAtPoint(CGPoint point) const;

    /// The platform's stretchable image: the left and top caps keep their size, the column and
    /// row after them stretch.
    std::shared_ptr<UIImage> stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;
    int leftCapWidth() const { return m_leftCapWidth; }
    int topCapHeight() const { return m_topCapHeight; }

    /// The transform that draws the bitmap (W x H) upright in a top-left space of the upright
    /// size; false for an orientation value outside the eight.
    static bool uprightTransform(UIImageOrientation orientation, CGFloat bitmapWidth, CGFloat bitmapHeight,
        CGAffineTransform& transform);

private:
    /// imageNamed without the tall-screen rule.
    static std::shared_ptr<UIImage> namedResource(std::string_view name);

    std::shared_ptr<const CGImage> m_bitmap;
    double m_scale {1};
    UIImageOrientation m_orientation {UIImageOrientation::Up};
    int m_leftCapWidth {0};
    int m_topCapHeight {0};
};

/// PNG bytes of the bitmap (straight alpha); empty when it cannot be encoded.
std::vector<uint8_t> UIImagePNGRepresentation(const UIImage& image);
/// JPEG bytes with a quality 0..1; the orientation goes into an EXIF tag.
std::vector<uint8_t> UIImageJPEGRepresentation(const UIImage& image, double quality);
