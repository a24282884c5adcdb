// Making a web page (parse, styles, layout at 320 points with Pango measuring text) against the
// layout engine's own parse and layout of the same page with a trivial measurer (every
// character 7 pixels wide), both timed here in one run; the counters give both times and the
// ratio, for a page of 64 KiB and one of 1 MiB.

#include "kit/web/WebDocument.h"

#include <benchmark/benchmark.h>
#include <litehtml.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

// A page of mixed text: headings, paragraphs with links and emphasis, lists, small tables and
// Chinese sentences, repeated up to the size.
std::string pageOfSize(size_t bytes) {
    // The page's own style sheet is part of the text both engines parse, so each of them pays for
    // it.
    std::string html = "<!DOCTYPE html><html><head><title>Bench</title><style>"
                       "p { margin: 0.5em 0 } .note { color: #555; font-size: 14px }</style></head><body>";
    // Whole sections are added until the text reaches the size, so the page can overshoot by up to
    // one section. The section number makes each section's words and link differ.
    for (int section = 0; html.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        html += "<h2>Section " + n + "</h2><p>The quick brown fox " + n
            + " jumps over the lazy dog while <a href='#s" + n
            + "'>a link</a> and <b>bold words</b> and "
              "<i>italic words</i> wrap across the narrow column of a phone screen.</p>"
              "<p class='note'>这是一段中文文字，用来检查断行和字体的选择，"
            + n
            + "。</p>"
              "<ul><li>first item "
            + n
            + "</li><li>second item with more words</li></ul>"
              "<table><tr><td>cell "
            + n + "</td><td>another cell</td></tr></table>";
    }
    return html + "</body></html>";
}

// The layout engine is handed these rules as its master sheet. They give it display, margin, font
// and table rules for the tags pageOfSize writes, so it lays out the same blocks, lists and tables
// as the web page.
constexpr const char* kPeerStyleSheet = R"CSS(
html, body, div, p, h1, h2, h3, ul, ol, li, table { display: block; }
head, style, script, title { display: none; }
body { margin: 8px; line-height: 1.2; }
p, ul { margin-top: 1em; margin-bottom: 1em; }
h2 { font-size: 1.5em; font-weight: bold; }
b { font-weight: bold; } i { font-style: italic; }
ul { padding-left: 40px; list-style-type: disc; } li { display: list-item; }
a[href] { color: #0645ad; text-decoration: underline; }
table { display: table; border-spacing: 2px; } tr { display: table-row; } td { display: table-cell; padding: 1px; }
)CSS";

// Fixed metrics and widths: only the engine's own work is left.
class TrivialContainer final : public litehtml::document_container {
public:
    // Every font shares handle 1, and its metrics come from the size alone. For size 16: ascent
    // 16, descent 4, height 20, x-height 8. The metrics are filled only when the engine passes
    // somewhere to put them.
    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style,
        unsigned int, litehtml::font_metrics* fm) override {
        if (fm) {
            fm->ascent = size;
            fm->descent = size / 4;
            fm->height = fm->ascent + fm->descent;
            fm->x_height = size / 2;
        }
        return 1;
    }
    void delete_font(litehtml::uint_ptr) override { }
    // The width counts bytes, not characters. "fox" is 21 pixels, and a Chinese character, three
    // bytes in UTF-8, is also 21 pixels.
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override {
        return static_cast<int>(std::strlen(text)) * 7;
    }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
        const litehtml::position&) override { }
    // 96 pixels to 72 points, so 12 pt becomes 16 px.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override { }
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override { }
    // Each image is sized 0 x 0, so none takes room in the layout.
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& size) override {
        size.width = size.height = 0;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override { }
    void draw_borders(
        litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override { }
    void set_caption(const litehtml::tchar_t*) override { }
    void set_base_url(const litehtml::tchar_t*) override { }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override { }
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override { }
    void set_cursor(const litehtml::tchar_t*) override { }
    void transform_text(litehtml::tstring&, litehtml::text_transform) override { }
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override { }
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override { }
    void del_clip() override { }
    // The same 320 x 480 screen that the web page is laid out on.
    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, 320, 480);
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
        const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    // Media features report the same 320 x 480 screen as the client rect.
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = 320;
        media.height = media.device_height = 480;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "zh-CN";
    }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each iteration times one build of the web page and then one parse and render by the engine. Each
// side keeps its fastest iteration, so a slow run on one side does not skew the ratio.
void BM_WebPageAgainstLayoutEngine(benchmark::State& state) {
    // The argument is in KiB: 64 asks for a page of at least 65,536 bytes.
    const std::string html = pageOfSize(static_cast<size_t>(state.range(0)) * 1024);
    litehtml::context context;
    context.load_master_stylesheet(kPeerStyleSheet);
    TrivialContainer container;
    (void)WebDocument::create("<p>warm the fonts</p>", "about:blank");
    // Starting both at 1e30 lets the first iteration's times become the first minimums.
    double ours = 1e30, peer = 1e30;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto document = WebDocument::create(html, "about:blank");
        if (!document)
            state.SkipWithError("the page was refused");
        else
            benchmark::DoNotOptimize(document.value()->layout(320, 480));
        // This time covers making the document and laying it out at 320 x 480.
        ours = std::min(ours, seconds(start));

        start = std::chrono::steady_clock::now();
        // Parsing and rendering at 320 are timed together, to match the create-and-layout pair
        // above.
        auto engine = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
        engine->render(320);
        // Reading the height keeps the render's result in use.
        benchmark::DoNotOptimize(engine->height());
        peer = std::min(peer, seconds(start));
    }
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["engine_ms"] = peer * 1e3;
    // Above 1 means the web page took longer. For example, 30 ms over 10 ms gives 3.
    state.counters["ours_over_engine"] = ours / peer;
}

} // namespace

// The 64 KiB page repeats for at least three seconds, so its minimum comes from many runs.
BENCHMARK(BM_WebPageAgainstLayoutEngine)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// The best of a few: one run of the big page is at the mercy of the machine's load.
BENCHMARK(BM_WebPageAgainstLayoutEngine)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(4);
