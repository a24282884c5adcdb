// Feeds arbitrary bytes as an HTML page to the web view's page engine: parse, lay out at two
// widths, draw, look for links, and resolve the page's references. The bytes after the first NUL
// are the page's linked style sheet "s.css". No network: pictures are given as missing.
#include "kit/coregraphics/CGContext.h"
#include "kit/web/WebDocument.h"
#include "kit/web/WebURL.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Pango starts fontconfig on a thread of its own and fills its caches on first use; done here,
// once, so every run of the same inputs takes the same paths.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto document = WebDocument::create("<p>warm <b>up</b> 中文</p>", "http://127.0.0.1/page.html", {});
    if (!document) return 0;
    (*document)->layout(320, 480);
    auto context = CGContext::createImageContext(CGSizeMake(320, 200), false, 1);
    if (context) (*document)->draw(context->cairo(), CGRectMake(0, 0, 320, 200));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0; // layout time grows with the page, not new paths
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\0');
    const std::string html = "<link rel=stylesheet href=s.css>" + std::string(text.substr(0, split));
    const std::string css
        = split == std::string_view::npos ? std::string() : std::string(text.substr(split + 1));
    auto document
        = WebDocument::create(html, "http://127.0.0.1/dir/page.html", {{"http://127.0.0.1/dir/s.css", css}});
    if (!document) return 0;
    WebDocument& page = **document;
    for (const auto& url : page.imageURLs()) {
        (void)WebURL::filePath(url);
        page.setImage(url, nullptr);
    }
    for (double width : {320.0, 57.0}) {
        const double height = page.layout(width, 480);
        auto context = CGContext::createImageContext(CGSizeMake(width, 200), false, 1);
        if (context) page.draw(context->cairo(), CGRectMake(0, 0, width, 200));
        for (double y : {5.0, 40.0, height / 2})
            (void)page.linkAt(CGPointMake(10, y));
    }
    (void)WebURL::resolve(page.baseURL(), text.substr(0, 200));
    return 0;
}
