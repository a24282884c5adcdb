#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/Result.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/web/WebPageBounds.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;

/// A picture as a page shows it: upright, its size in points the bitmap's size over `scale`.
struct WebPicture {
    std::shared_ptr<const CGImage> bitmap;
    double scale {1};

    CGSize size() const {
        return bitmap ? CGSizeMake(bitmap->width() / scale, bitmap->height() / scale) : CGSizeZero;
    }
};

/// One parsed web page for the web view: its elements laid out at a width, drawn with Cairo
/// and Pango (fonts chosen by fontconfig, so CJK text shows), its title, the absolute URLs of
/// the images it shows and the link under a point. Images arrive later through setImage.
/// Scripts are not run. Made and laid out on any queue, then used by one queue at a time (the
/// web view makes pages on a worker and hands them to the main queue).
class WebDocument {
public:
    /// Deeper element nesting is refused (WebPageBounds).
    static constexpr int kMaxNestingDepth = WebPageBounds::kMaxNestingDepth;
    /// A page of this much text or more gives the heap's free memory back when it is let go
    /// (HeapTrim): its elements take some hundred times its size.
    static constexpr size_t kBigPageBytes = 64 * 1024;

    /// What the page was given for its image URLs: pictures (setImage) and the places of
    /// pictures not shown (setImagePlaceholder).
    struct Pictures {
        std::map<std::string, std::shared_ptr<const WebPicture>> images;
        std::map<std::string, CGSize> placeholders;
    };

    /// The page parsed from HTML text (any bytes; broken markup is repaired as browsers do).
    /// Fails for text nested too deeply to lay out.
    /// `styleSheets` holds the text of linked style sheets by absolute URL; the ones the page
    /// links that are not there are listed in styleSheetURLs().
    [[nodiscard]] static Result<std::unique_ptr<WebDocument>> create(std::string_view html,
        const std::string& pageURL, const std::map<std::string, std::string>& styleSheets = {});
    ~WebDocument();
    WebDocument(const WebDocument&) = delete;
    WebDocument& operator=(const WebDocument&) = delete;

    const std::string& title() const { return m_title; }
    /// Where relative references of the page point from: the page's address or its <base href>.
    const std::string& baseURL() const { return m_baseURL; }
    /// The absolute URLs of the page's images and backgrounds, in the order the page names them.
    const std::vector<std::string>& imageURLs() const { return m_imageURLs; }
    /// The absolute URLs of linked style sheets the page could not be given.
    const std::vector<std::string>& styleSheetURLs() const { return m_styleSheetURLs; }
    /// Gives the picture for an image URL (nullptr: it could not be loaded). Returns whether the
    /// page must be laid out again to show it: a picture whose every <img> the page gives both
    /// sides of is drawn in its box at once; any other shows from the next layout call.
    bool setImage(const std::string& url, std::shared_ptr<const WebPicture> image);
    /// Marks an image URL as a picture of that size (points) that is not shown: its place is
    /// drawn as a plain grey box from the next layout call.
    void setImagePlaceholder(const std::string& url, CGSize size);
    const Pictures& pictures() const;
    /// Gives the page what `pictures` holds that it does not hold yet, as setImage and
    /// setImagePlaceholder do; returns whether the page must be laid out again to show it.
    bool takePictures(const Pictures& pictures);
    /// A page picture decoded from bytes that ImageCodec::admit let through at `cost`, turned
    /// upright, ready for setImage; the codec's error (not logged) when it does not decode. A
    /// picture of more than `maxPixels` is decoded shrunk to fit, and keeps the size in points
    /// of the whole picture. Any queue: pure function.
    static Result<std::shared_ptr<const WebPicture>> pagePicture(
        std::span<const uint8_t> bytes, const ImageCodec::DecodeCost& cost, int64_t maxPixels);
    /// The largest box (points) each image URL's <img> elements are laid out in at the last
    /// layout; a side the page leaves to the picture is 0, and a URL with neither is left out.
    std::map<std::string, CGSize> imageBoxes() const;

    /// Lays the page out at the width (points); returns the page height.
    double layout(double width, double viewportHeight);
    /// Whether layout() at this size would lay the page out again.
    bool needsLayout(double width, double viewportHeight) const;
    /// Told, on the thread that does it, of every layout pass that lays a page out; null stops
    /// it. Tests use it to see which thread lays pages out.
    static void setLayoutWatcher(std::function<void()> watcher);
    CGSize size() const;
    /// Draws the part of the page within `visible` (page coordinates) into the Cairo context,
    /// whose user space is page points, as last laid out.
    void draw(cairo_t* cr, CGRect visible);
    /// The top left of the element a "#fragment" names (by id, or an anchor's name).
    std::optional<CGPoint> anchorPosition(const std::string& fragment);
    /// The absolute URL of the link at a page point, if any.
    std::optional<std::string> linkAt(CGPoint point);

    /// How many tables the layout engine sees around the deepest one: of tables nested deeper
    /// than a few levels only their content is laid out.
    int tableNestingDepth() const;

    struct Impl;

private:
    WebDocument();

    std::unique_ptr<Impl> m_impl;
    std::string m_title;
    std::string m_baseURL;
    std::vector<std::string> m_imageURLs;
    std::vector<std::string> m_styleSheetURLs;
};
