/*
 * Wraps a litehtml document built from bounded page text. Impl is the engine's container: it owns
 * fonts, keeps the clip stack and serves linked style sheets and pictures by resolved URL. Callers
 * supply pictures and placeholders through setImage, setImagePlaceholder or takePictures; these
 * record whether the layout must run again. layout renders at a floored integer width and draw
 * lays out first if the page never was. All documents share one engine context with the default
 * stylesheet, and one process-wide watcher is called before each real layout.
 */
#include "kit/web/WebDocument.h"

#include "kit/coregraphics/CGContext.h"
#include "kit/dispatch/HeapTrim.h"
#include "kit/foundation/Log.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/web/PageFonts.h"
#include "kit/web/WebPageBounds.h"
#include "kit/web/WebPageDrawing.h"
#include "kit/web/WebPageText.h"
#include "kit/web/WebURL.h"

#include <algorithm>
#include <cmath>
#include <glib.h>
#include <litehtml.h>
#include <mutex>
#include <set>
#include <string_view>

namespace {

// The web view's "cannot parse" error code.
constexpr int kCannotParse = -1017;

// The defaults every page starts from, in the spirit of a browser's own stylesheet.
constexpr const char* kDefaultStyleSheet = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4,
h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, article, aside, footer, header, main, nav,
section, figure, figcaption, details, summary, legend { display: block; }
head, style, script, title, meta, link, base, noscript, template, [hidden] { display: none; }
html { color: black; }
body { margin: 8px; line-height: 1.2; }
p, dl, blockquote, figure, ul, ol, menu, dir { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: .83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: .67em; margin: 2.33em 0; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: .83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: .83em; }
sup { vertical-align: super; font-size: .83em; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; margin: 1em 0; }
center { text-align: center; }
a:link, a[href] { color: #0645ad; text-decoration: underline; cursor: pointer; }
ul, ol, menu, dir { padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
li { display: list-item; }
dd { margin-left: 40px; }
hr { border: 1px inset #888; margin: .5em auto; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; vertical-align: inherit; }
caption { display: table-caption; text-align: center; }
th { text-align: center; }
input, button, select, textarea { display: inline-block; }
)CSS";

// Never destroyed: a worker may still be making a page while the process exits.
litehtml::context& sharedContext() {
    // Built on first use with the default stylesheet loaded, then shared by every document's
    // build.
    static litehtml::context& context = *[] {
        auto* made = new litehtml::context;
        made->load_master_stylesheet(kDefaultStyleSheet);
        return made;
    }();
    return context;
}

std::mutex g_layoutWatcherMutex;
// Held as a shared pointer so a caller can copy it under the lock and run it after releasing the
// lock.
std::shared_ptr<const std::function<void()>> g_layoutWatcher;

void tellLayoutWatcher() {
    std::shared_ptr<const std::function<void()>> watcher;
    {
        std::lock_guard lock(g_layoutWatcherMutex);
        watcher = g_layoutWatcher;
    }
    // The watcher runs outside the lock, so a watcher that calls setLayoutWatcher does not
    // deadlock.
    if (watcher) (*watcher)();
}

// Pages show pictures upright: a turned one is redrawn once.
std::shared_ptr<const WebPicture> uprightPicture(
    std::shared_ptr<const CGImage> bitmap, double scale, ImageOrientation orientation) {
    // The unturned picture is returned when the orientation is already up, or when the transform
    // or the context cannot be made.
    auto picture = std::make_shared<const WebPicture>(WebPicture {bitmap, scale});
    if (orientation == ImageOrientation::Up) return picture;
    const double w = bitmap->width(), h = bitmap->height();
    CGAffineTransform upright;
    if (!ImageCodec::uprightTransform(orientation, w, h, upright)) return picture;
    // Sideways orientations swap the sides. A 400×300 bitmap at scale 2 becomes 300×400 pixels, in
    // a 150×200 point context.
    const CGSize pixels = ImageCodec::isSideways(orientation) ? CGSizeMake(h, w) : CGSizeMake(w, h);
    const CGSize size = CGSizeMake(pixels.width / scale, pixels.height / scale);
    auto context = CGContext::createImageContext(size, false, scale);
    if (!context) return picture;
    context->saveGState();
    // Scales points by 1/scale (0.5 at scale 2) so that the drawing below can work in bitmap
    // pixels.
    context->scaleCTM(size.width / pixels.width, size.height / pixels.height);
    context->concatCTM(upright);
    // drawImage draws for a y-up space; this space is y-down.
    context->translateCTM(0, h);
    context->scaleCTM(1, -1);
    context->drawImage(CGRectMake(0, 0, w, h), *bitmap);
    context->restoreGState();
    // The redrawn bitmap keeps the caller's scale.
    return std::make_shared<const WebPicture>(WebPicture {context->createImage(), scale});
}

} // namespace

/// The page's drawing and loading callbacks for the layout engine.
struct WebDocument::Impl final : public litehtml::document_container {
    // Keeps a reference to its owner and writes the title, base URL and found image and sheet URLs
    // into it while parsing and drawing.
    explicit Impl(WebDocument& owner)
        : m_owner(owner) { }
    ~Impl() {
        // Members are destroyed in reverse order, so m_fonts would go before m_document. Resetting
        // the document here keeps the fonts alive while the engine calls delete_font.
        m_document.reset(); // it frees its fonts through this container
    }

    // The handle handed to the engine is the address of a font owned by m_fonts. The unique_ptr
    // keeps that address fixed as the vector grows. The metrics are filled only when fm is given.
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
        litehtml::font_style italic, unsigned int decoration, litehtml::font_metrics* fm) override {
        auto font = std::make_unique<WebPageFont>(faceName,
            WebPageFont::Style {.size = size,
                .weight = weight,
                .italic = italic == litehtml::fontStyleItalic,
                .underline = (decoration & litehtml::font_decoration_underline) != 0,
                .lineThrough = (decoration & litehtml::font_decoration_linethrough) != 0});
        if (fm) *fm = metricsOf(*font);
        m_fonts.push_back(std::move(font));
        return reinterpret_cast<litehtml::uint_ptr>(m_fonts.back().get());
    }

    // A handle that is not found is ignored.
    void delete_font(litehtml::uint_ptr handle) override {
        auto it = std::find_if(m_fonts.begin(), m_fonts.end(),
            [&](const auto& font) { return reinterpret_cast<litehtml::uint_ptr>(font.get()) == handle; });
        if (it != m_fonts.end()) m_fonts.erase(it);
    }

    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override {
        WebPageFont* font = fontOf(handle);
        // A missing font or null text measures 0.
        return font && text ? font->width(text) : 0;
    }

    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
        litehtml::web_color color, const litehtml::position& pos) override {
        const WebPageFont* font = fontOf(handle);
        if (font && text) WebPageDrawing(hdc, m_clips).text(*font, text, color, pos);
    }

    // At 96 pixels per inch, 12 pt becomes round(12 × 96 / 72) = 16 px.
    int pt_to_px(int pt) const override { return int(std::lround(pt * 96.0 / 72.0)); }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override {
        // The string is never destroyed, so the pointer stays valid for the engine.
        return PageFonts::systemFamilyName().c_str();
    }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        const auto picture = imageFor(marker.image.c_str(), marker.baseurl);
        WebPageDrawing(hdc, m_clips).listMarker(marker, picture.get());
    }

    // Nothing is fetched here. The resolved URL is added once, in first-seen order, to the owner's
    // list for the caller to load.
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
        auto url = resolveImage(src, baseurl);
        if (!url) return;
        auto& urls = m_owner.m_imageURLs;
        if (std::find(urls.begin(), urls.end(), *url) == urls.end()) urls.push_back(*url);
    }

    void get_image_size(
        const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& size) override {
        // Without a picture or a placeholder the size stays 0×0. Otherwise points are rounded to
        // whole pixels, so 99.5 becomes 100.
        size.width = size.height = 0;
        CGSize points = CGSizeZero;
        if (auto image = imageFor(src, baseurl))
            points = image->size();
        else if (auto placeholder = placeholderFor(src, baseurl))
            points = *placeholder;
        size.width = int(std::lround(points.width));
        size.height = int(std::lround(points.height));
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        const auto picture = imageFor(bg.image.c_str(), bg.baseurl.c_str());
        // A placeholder is looked up only when there is no picture.
        const auto placeholder
            = picture ? std::nullopt : placeholderFor(bg.image.c_str(), bg.baseurl.c_str());
        WebPageDrawing(hdc, m_clips).background(bg, picture.get(), placeholder);
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& box,
        bool) override {
        WebPageDrawing(hdc, m_clips).borders(borders, box);
    }

    // A null caption clears the title.
    void set_caption(const litehtml::tchar_t* caption) override { m_owner.m_title = caption ? caption : ""; }

    void set_base_url(const litehtml::tchar_t* base) override {
        if (!base) return;
        // The base is resolved against the page URL. If it cannot be resolved, the previous base
        // stays.
        if (auto url = WebURL::resolve(m_pageURL, base)) m_owner.m_baseURL = *url;
    }

    // Links, anchor clicks and cursors are not acted on.
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override { }
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override { }
    void set_cursor(const litehtml::tchar_t*) override { }

    // Upper and lower case go through glib over the whole UTF-8 text. Capitalize raises only the
    // first character: for "élan" the first character is two bytes long, giving "Élan". Other
    // transforms leave the text as it was.
    void transform_text(litehtml::tstring& text, litehtml::text_transform transform) override {
        if (text.empty()) return;
        gchar* changed = nullptr;
        if (transform == litehtml::text_transform_uppercase)
            changed = g_utf8_strup(text.c_str(), gssize(text.size()));
        else if (transform == litehtml::text_transform_lowercase)
            changed = g_utf8_strdown(text.c_str(), gssize(text.size()));
        else if (transform == litehtml::text_transform_capitalize) {
            const gchar* second = g_utf8_find_next_char(text.c_str(), nullptr);
            if (!second) return;
            const size_t firstLength = size_t(second - text.c_str());
            gchar* first = g_utf8_strup(text.c_str(), gssize(firstLength));
            text = std::string(first) + text.substr(firstLength);
            g_free(first);
            return;
        }
        if (!changed) return;
        text = changed;
        g_free(changed);
    }

    // Linked style sheets come from the map the page was made with; missing ones are listed.
    void import_css(
        litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
        // The text is cleared first, so an unresolvable or missing sheet reaches the engine as an
        // empty sheet.
        text.clear();
        std::string base = m_owner.m_baseURL;
        // The engine's base is relative to the document's base, so it is resolved against it
        // first.
        if (!baseurl.empty())
            if (auto resolved = WebURL::resolve(base, baseurl)) base = *resolved;
        auto absolute = WebURL::resolve(base, url);
        if (!absolute) return;
        auto it = m_styleSheets.find(*absolute);
        if (it == m_styleSheets.end()) {
            auto& missing = m_owner.m_styleSheetURLs;
            // Each missing sheet URL is listed once, so the caller can fetch it and make the page
            // again.
            if (std::find(missing.begin(), missing.end(), *absolute) == missing.end())
                missing.push_back(*absolute);
            return;
        }
        // The stored sheet goes through boundedStyleSheet before the engine reads it.
        text = WebPageBounds::boundedStyleSheet(it->second);
        baseurl = *absolute; // references inside the sheet point from the sheet
    }

    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
        // Only the rectangle is kept; corner radii and the flags are dropped. The stack is what
        // WebPageDrawing clips to.
        m_clips.push_back(pos);
    }
    void del_clip() override {
        // A pop on an empty stack is ignored.
        if (!m_clips.empty()) m_clips.pop_back();
    }

    void get_client_rect(litehtml::position& client) const override {
        // Reports the width and viewport height of the current layout.
        client = litehtml::position(0, 0, m_width, m_viewportHeight);
    }

    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
        const std::shared_ptr<litehtml::document>&) override {
        // Returning null lets the engine make its own element for every tag.
        return nullptr;
    }

    // Media queries see the layout width and viewport height as both the viewport and the device
    // size. The resolution matches pt_to_px's 96 pixels per inch.
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = m_width;
        media.height = m_viewportHeight;
        media.device_width = m_width;
        media.device_height = m_viewportHeight;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }

    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "zh-CN";
    }

    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& onWord,
        const std::function<void(const litehtml::tchar_t*)>& onSpace) override {
        WebPageText::splitText(text, onWord, onSpace);
    }

    static litehtml::font_metrics metricsOf(const WebPageFont& font) {
        litehtml::font_metrics metrics;
        metrics.ascent = font.ascent();
        metrics.descent = font.descent();
        // Height is ascent plus descent, with no added line gap.
        metrics.height = font.ascent() + font.descent();
        metrics.x_height = font.xHeight();
        return metrics;
    }

    // A linear search over the owned fonts. A deleted or unknown handle gives null, which the
    // callers above treat as nothing to measure or draw.
    WebPageFont* fontOf(litehtml::uint_ptr handle) const {
        for (const auto& font : m_fonts)
            if (reinterpret_cast<litehtml::uint_ptr>(font.get()) == handle) return font.get();
        return nullptr;
    }

    std::optional<std::string> resolveImage(const char* src, const char* baseurl) const {
        // A null or empty src has no URL. If baseurl cannot be resolved, the document base is used
        // instead.
        if (!src || !*src) return std::nullopt;
        std::string base = m_owner.m_baseURL;
        if (baseurl && *baseurl) {
            if (auto resolved = WebURL::resolve(base, baseurl)) base = *resolved;
        }
        return WebURL::resolve(base, src);
    }

    // Finds only pictures already given through setImage, matched on the exact resolved URL
    // string.
    std::shared_ptr<const WebPicture> imageFor(const char* src, const char* baseurl) const {
        auto url = resolveImage(src, baseurl);
        if (!url) return nullptr;
        auto it = m_pictures.images.find(*url);
        return it == m_pictures.images.end() ? nullptr : it->second;
    }

    std::optional<CGSize> placeholderFor(const char* src, const char* baseurl) const {
        const auto& placeholders = m_pictures.placeholders;
        // Returns early when there are no placeholders, so the URL is not resolved for nothing.
        if (placeholders.empty()) return std::nullopt;
        auto url = resolveImage(src, baseurl);
        if (!url) return std::nullopt;
        auto it = placeholders.find(*url);
        return it == placeholders.end() ? std::nullopt : std::optional<CGSize>(it->second);
    }

    // Makes the engine's document from the page, with its table boxes bounded by computed style.
    bool build() {
        // Parsing calls back into this container (import_css, set_base_url, create_font), so the
        // page, sheets and base URL must be set before this runs.
        auto document = litehtml::document::createFromUTF8(m_page.c_str(), this, &sharedContext());
        if (!document) return false;
        if (WebPageBounds::boundTables(document)) logWarning("webview", "tables nested too deeply flattened");
        // The document is replaced only on success, so a failed rebuild during layout keeps the
        // old one.
        m_document = std::move(document);
        return true;
    }

    // The image URLs whose every <img> was laid out at a size of the page's own while its
    // picture was not there; worked out again by each layout, on the thread that lays out, so
    // that the picture that comes next does not walk the page where it arrives.
    const std::set<std::string>& sizedByPage() {
        // Cached until layout clears it and works it out again.
        if (m_sizedByPage) return *m_sizedByPage;
        std::set<std::string> sized, unsized;
        auto root = m_document->root();
        std::vector<litehtml::element::ptr> stack;
        if (root) stack.push_back(root);
        while (!stack.empty()) {
            auto element = std::move(stack.back());
            stack.pop_back();
            const char* tag = element->get_tagName();
            const char* src
                = tag && litehtml::t_strcasecmp(tag, "img") == 0 ? element->get_attr("src") : nullptr;
            if (auto url = src ? resolveImage(src, nullptr) : std::nullopt) {
                const litehtml::position place = element->get_placement();
                (place.width > 0 && place.height > 0 ? sized : unsized).insert(*url);
            }
            for (size_t i = 0; i < element->get_children_count(); ++i)
                if (auto child = element->get_child(int(i))) stack.push_back(std::move(child));
        }
        // A URL with any unsized <img> drops out. For two <img> with the same src, one 100×50 and
        // one 0×0, the URL is not sized by the page.
        for (const std::string& url : unsized)
            sized.erase(url);
        // emplace returns the stored set, which is kept as the cache.
        return m_sizedByPage.emplace(std::move(sized));
    }

    WebDocument& m_owner;
    std::string m_pageURL;
    std::string m_page; // the text the engine reads, within the markup bounds
    litehtml::document::ptr m_document;
    std::vector<std::unique_ptr<WebPageFont>> m_fonts;
    std::vector<litehtml::position> m_clips;
    // Pictures and placeholder sizes keyed by resolved URL, filled only by the owner's setters.
    Pictures m_pictures;
    // Linked style sheets keyed by absolute URL, as given to create.
    std::map<std::string, std::string> m_styleSheets;
    std::optional<std::set<std::string>> m_sizedByPage;
    // The last layout size in whole pixels, each at least 1.
    int m_width {320};
    int m_viewportHeight {480};
    bool m_needsLayout {true}; // never laid out: drawing lays it out first
    // Set by the picture setters and cleared by layout. needsLayout reads it.
    bool m_picturesMoved {false}; // pictures came that change the layout
};

WebDocument::WebDocument() = default;

WebDocument::~WebDocument() {
    // A big page's elements were made on a worker: what they held stays in its arena unless given
    // back.
    const bool big = m_impl && m_impl->m_page.size() >= kBigPageBytes;
    m_impl.reset();
    if (big) HeapTrim::request();
}

Result<std::unique_ptr<WebDocument>> WebDocument::create(std::string_view html, const std::string& pageURL,
    const std::map<std::string, std::string>& styleSheets) {
    // The layout engine reads a C string, so the page ends at its first NUL byte.
    auto page = WebPageBounds::boundedPage(WebPageText::utf8Text(html.substr(0, html.find('\0'))));
    // A null page means the bounds rejected the nesting depth.
    if (!page) return makeError("webview", "page nested too deeply", kCannotParse);

    std::unique_ptr<WebDocument> document(new WebDocument());
    // The page URL is the starting base. set_base_url may replace it while build parses a <base>
    // element.
    document->m_baseURL = pageURL;
    document->m_impl = std::make_unique<Impl>(*document);
    document->m_impl->m_pageURL = pageURL;
    document->m_impl->m_styleSheets = styleSheets;
    document->m_impl->m_page = std::move(*page);
    // build runs last because parsing reads the page, the sheets and the base set above.
    if (!document->m_impl->build()) return makeError("webview", "page could not be parsed", kCannotParse);
    return document;
}

Result<std::shared_ptr<const WebPicture>> WebDocument::pagePicture(
    std::span<const uint8_t> bytes, const ImageCodec::DecodeCost& cost, int64_t maxPixels) {
    auto decoded = ImageCodec::decodeAdmitted(bytes, cost, maxPixels);
    // Decoding errors are passed back unchanged.
    if (!decoded) return decoded.error();
    // A shrunk picture keeps the size the page lays the whole one out at.
    const int width = decoded->bitmap->width();
    // If the page expects 1000 pixels across and the decode gives 250, the scale is 250 / 1000 =
    // 0.25. When the decode is not narrower, the scale is 1.
    const double scale = cost.size.width > width ? double(width) / double(cost.size.width) : 1.0;
    return uprightPicture(std::move(decoded->bitmap), scale, decoded->orientation);
}

bool WebDocument::setImage(const std::string& url, std::shared_ptr<const WebPicture> image) {
    auto& pictures = m_impl->m_pictures;
    // The engine draws an <img> into its laid-out box, so a box the page sized takes the
    // picture as it is; a box sized by the picture, a background or a marker waits for layout.
    // A page never laid out is laid out before it draws anyway.
    const bool moves = pictures.placeholders.erase(url) > 0 || !image || m_impl->m_needsLayout
        || !m_impl->sizedByPage().contains(url);
    pictures.images[url] = std::move(image);
    // The flag stays set until the next layout, even if later pictures do not move anything.
    m_impl->m_picturesMoved = m_impl->m_picturesMoved || moves;
    return moves;
}

void WebDocument::setImagePlaceholder(const std::string& url, CGSize size) {
    // A placeholder replaces any picture for the URL and always asks for a new layout.
    m_impl->m_pictures.images.erase(url);
    m_impl->m_pictures.placeholders[url] = size;
    m_impl->m_picturesMoved = true;
}

const WebDocument::Pictures& WebDocument::pictures() const {
    return m_impl->m_pictures;
}

// Only entries whose picture pointer or placeholder size differs are applied, and held entries
// missing from the argument stay. setImage comes first in the expression so it runs for every
// changed entry.
bool WebDocument::takePictures(const Pictures& pictures) {
    const Pictures& held = m_impl->m_pictures;
    bool moves = false;
    for (const auto& [url, image] : pictures.images)
        if (auto it = held.images.find(url); it == held.images.end() || it->second != image)
            moves = setImage(url, image) || moves;
    for (const auto& [url, size] : pictures.placeholders)
        if (auto it = held.placeholders.find(url); it == held.placeholders.end() || it->second != size) {
            setImagePlaceholder(url, size);
            moves = true;
        }
    return moves;
}

// For each URL, keeps the largest width and the largest height across all its <img> boxes. Boxes
// of 100×20 and 50×80 give 100×80. Boxes that are zero in both sides are skipped.
std::map<std::string, CGSize> WebDocument::imageBoxes() const {
    std::map<std::string, CGSize> boxes;
    auto root = m_impl->m_document->root();
    if (!root) return boxes;
    std::vector<litehtml::element::ptr> stack {root};
    while (!stack.empty()) {
        auto element = std::move(stack.back());
        stack.pop_back();
        const char* tag = element->get_tagName();
        const char* src = tag && litehtml::t_strcasecmp(tag, "img") == 0 ? element->get_attr("src") : nullptr;
        if (auto url = src ? m_impl->resolveImage(src, nullptr) : std::nullopt) {
            const litehtml::position place = element->get_placement();
            if (place.width > 0 || place.height > 0) {
                CGSize& box = boxes[*url];
                box.width = std::max<double>(box.width, place.width);
                box.height = std::max<double>(box.height, place.height);
            }
        }
        for (size_t i = 0; i < element->get_children_count(); ++i)
            if (auto child = element->get_child(int(i))) stack.push_back(std::move(child));
    }
    return boxes;
}

bool WebDocument::needsLayout(double width, double viewportHeight) const {
    // Sizes are compared after flooring and clamping to 1. Asking for 320.7 against a stored 320
    // does not lay out again.
    return m_impl->m_needsLayout || m_impl->m_picturesMoved
        || std::max(1, int(std::floor(width))) != m_impl->m_width
        || std::max(1, int(std::floor(viewportHeight))) != m_impl->m_viewportHeight;
}

void WebDocument::setLayoutWatcher(std::function<void()> watcher) {
    std::lock_guard lock(g_layoutWatcherMutex);
    // An empty function clears the watcher.
    g_layoutWatcher = watcher ? std::make_shared<const std::function<void()>>(std::move(watcher)) : nullptr;
}

double WebDocument::layout(double width, double viewportHeight) {
    const int newWidth = std::max(1, int(std::floor(width)));
    const int newHeight = std::max(1, int(std::floor(viewportHeight)));
    if (needsLayout(width, viewportHeight)) {
        // The watcher is told before the new sizes are stored and before the render.
        tellLayoutWatcher();
        m_impl->m_width = newWidth;
        m_impl->m_viewportHeight = newHeight;
        // Styles that change with the viewport may make new tables; the page is made again, so
        // that they are bounded like the rest.
        if (m_impl->m_document->media_changed()) m_impl->build();
        m_impl->m_document->render(newWidth);
        m_impl->m_needsLayout = false;
        m_impl->m_picturesMoved = false;
        // The cache is worked out again right after the render, on this thread, so a later
        // setImage only reads it.
        m_impl->m_sizedByPage.reset();
        m_impl->sizedByPage();
    }
    // The height is returned even when no layout was needed.
    return size().height;
}

CGSize WebDocument::size() const {
    // Negative engine sizes are clamped to 0.
    return CGSizeMake(std::max(m_impl->m_document->width(), 0), std::max(m_impl->m_document->height(), 0));
}

void WebDocument::draw(cairo_t* cr, CGRect visible) {
    // A page never laid out is drawn at its stored size, 320×480 for a new document.
    if (m_impl->m_needsLayout) layout(m_impl->m_width, m_impl->m_viewportHeight);
    // The origin is floored and the size rounded up plus one. Visible (10.5, 0, 99.2, 200) gives
    // (10, 0, 101, 201), so partly covered pixels are drawn.
    const litehtml::position clip(int(std::floor(visible.origin.x)), int(std::floor(visible.origin.y)),
        int(std::ceil(visible.size.width)) + 1, int(std::ceil(visible.size.height)) + 1);
    // The clip stack is emptied before and after, so clips left by one draw do not carry into the
    // next.
    m_impl->m_clips.clear();
    m_impl->m_document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
    m_impl->m_clips.clear();
}

std::optional<std::string> WebDocument::linkAt(CGPoint point) {
    auto root = m_impl->m_document->root();
    if (!root) return std::nullopt;
    const int x = int(std::floor(point.x)), y = int(std::floor(point.y));
    // Walks from the hit element up its parents. The first <a> decides: without an href the result
    // is empty, even if an outer <a> has one. The href is resolved against the document base.
    for (auto element = root->get_element_by_point(x, y, x, y); element; element = element->parent()) {
        const char* tag = element->get_tagName();
        if (!tag || litehtml::t_strcasecmp(tag, "a") != 0) continue;
        const char* href = element->get_attr("href");
        if (!href) return std::nullopt;
        return WebURL::resolve(m_baseURL, href);
    }
    return std::nullopt;
}

std::optional<CGPoint> WebDocument::anchorPosition(const std::string& fragment) {
    auto root = m_impl->m_document->root();
    // An empty fragment matches nothing.
    if (!root || fragment.empty()) return std::nullopt;
    std::vector<litehtml::element::ptr> stack {root};
    while (!stack.empty()) {
        auto element = std::move(stack.back());
        stack.pop_back();
        const char* id = element->get_attr("id");
        const char* name = element->get_attr("name");
        const char* tag = element->get_tagName();
        const bool anchor = tag && litehtml::t_strcasecmp(tag, "a") == 0;
        // id matches on any element, but name only on <a>. The first match in page order wins, and
        // its placement origin is returned.
        if ((id && fragment == id) || (anchor && name && fragment == name)) {
            const litehtml::position place = element->get_placement();
            return CGPointMake(place.x, place.y);
        }
        // Children in reverse so the first in page order is found first.
        for (size_t i = element->get_children_count(); i > 0; --i)
            if (auto child = element->get_child(int(i - 1))) stack.push_back(std::move(child));
    }
    return std::nullopt;
}

// Counts table and inline-table boxes along each path from the root, including the element itself,
// and returns the largest count. A table inside a cell of another table gives 2.
int WebDocument::tableNestingDepth() const {
    auto root = m_impl->m_document->root();
    if (!root) return 0;
    std::vector<std::pair<litehtml::element::ptr, int>> stack {{root, 0}};
    int deepest = 0;
    while (!stack.empty()) {
        auto [element, tables] = std::move(stack.back());
        stack.pop_back();
        const auto display = element->get_display();
        if (display == litehtml::display_table || display == litehtml::display_inline_table) ++tables;
        deepest = std::max(deepest, tables);
        for (size_t i = 0; i < element->get_children_count(); ++i)
            if (auto child = element->get_child(int(i))) stack.emplace_back(std::move(child), tables);
    }
    return deepest;
}
