/*
 * Tests how WebDocument and WebPageBounds keep pages bounded. The tests cover heap trimming after
 * a page is let go, table nesting from markup and from style sheets, flattening that keeps a deep
 * page's content, and pruning of style rules too costly to match. They also check that malformed
 * pages still lay out and draw, and when setting a picture needs a new layout. Some helpers parse
 * with Gumbo directly so that WebPageBounds can be checked on the parse tree apart from layout.
 */
#include "kit/coregraphics/CGContext.h"
#include "kit/dispatch/HeapTrim.h"
#include "kit/web/WebDocument.h"
#include "kit/web/WebPageBounds.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gumbo.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kPageURL = "http://127.0.0.1/page.html";

// Used to build nested openings with no closing tags; the parser closes them all at the end of the
// text.
std::string repeated(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Whether the HTML, parsed, still has tables deeper than the limit.
bool parsesOutOfBounds(const std::string& html) {
    // The check is given the root element, while flattened() passes the whole document node, whose
    // rewrite is expected to keep the doctype.
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    const bool deep = WebPageBounds::needsRewrite(parsed->root);
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return deep;
}

std::string flattened(const std::string& html) {
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::string out = WebPageBounds::rewrite(parsed->document);
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return out;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Searching again one byte past each match counts overlapping matches: "aa" occurs three times
    // in "aaaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

// A page is built on a worker, whose heap arena kept what the page freed: a big page gives the
// heap back once it is let go, a small one does not cost a trim.
TEST(WebDocumentTests, LettingGoOfABigPageGivesTheHeapBackAndOfASmallOneDoesNot) {
    const std::string row = "<tr><td>1</td><td>价格 2</td><td>Some words in a cell</td></tr>";
    std::string big = "<table>";
    // Rows are added until the page reaches WebDocument::kBigPageBytes, the size at which letting
    // go is expected to cost a trim.
    while (big.size() < WebDocument::kBigPageBytes)
        big += row;
    big += "</table>";
    const struct {
        const char* name;
        std::string page;
        int trims;
    } cases[] = {
        {"small", "<table>" + row + "</table>", 0},
        {"big", big, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Waiting first keeps work left from an earlier case out of the count read next.
        ASSERT_TRUE(waitForWorkers());
        const int before = HeapTrim::trimsDone();
        {
            auto document = WebDocument::create(c.page, "http://127.0.0.1/page.html");
            ASSERT_TRUE(document);
            (*document)->layout(320, 480);
        }
        ASSERT_TRUE(waitForWorkers());
        EXPECT_EQ(HeapTrim::trimsDone() - before, c.trims);
    }
}

TEST(WebDocumentTests, DeeplyNestedTablesKeepOnlyTheirContent) {
    constexpr int kLimit = WebPageBounds::kMaxTableNesting;
    struct Case {
        std::string name;
        std::string unit; // one level of nesting
        int levels;
        int tablesSeen;
    };
    // Up to the limit every level is seen as a table; past it the depth stays at the limit,
    // whether the tables come from markup, from heading cells or from inline styles written in any
    // case or with !important.
    const std::vector<Case> cases {
        {"shallow", "<table><tr><td>", kLimit - 1, kLimit - 1},
        {"at the limit", "<table><tr><td>", kLimit, kLimit},
        {"one past", "<table><tr><td>", kLimit + 1, kLimit},
        // 270 bytes that took half a minute to lay out.
        {"eighteen", "<table><tr><td>", 18, kLimit},
        {"a hundred, with heading cells", "<table><tbody><tr><th>", 100, kLimit},
        {"styled", "<div style='display: table'><div style='DISPLAY:table-cell'>", 18, kLimit},
        {"styled and important", "<div style='display: table !important'><div style='display:table-cell'>",
            18, kLimit},
    };
    for (const Case& c : cases) {
        auto document = WebDocument::create(repeated(c.unit, c.levels) + "x", kPageURL);
        ASSERT_TRUE(document) << c.name;
        EXPECT_EQ((*document)->tableNestingDepth(), c.tablesSeen) << c.name;
        // A positive height shows the clamped page still lays out.
        EXPECT_GT((*document)->layout(320, 480), 0) << c.name;
    }
}

// Whether a link to the URL lies somewhere on the laid-out page.
bool showsLink(WebDocument& document, double width, const std::string& url) {
    const double height = document.layout(width, 480);
    // Samples every second point of the laid-out page, so the link counts only if hit testing
    // reaches it, not merely if it is in the markup.
    for (double y = 0; y < height; y += 2)
        for (double x = 0; x < width; x += 2)
            if (document.linkAt(CGPointMake(x, y)) == url) return true;
    return false;
}

TEST(WebDocumentTests, TablesFromStyleSheetsAreBoundedLikeMarkup) {
    constexpr int kLimit = WebPageBounds::kMaxTableNesting;
    const std::string deepLink = "<a href='deep.html'>deep</a>";
    struct Case {
        std::string name;
        std::string html;
        std::map<std::string, std::string> sheets;
        double width;
    };
    // Here the tables come only from CSS: type and class selectors, inline tables, an !important
    // rule overriding the style attribute, a linked sheet, and a media query that turns the divs
    // into cells only at 150 pixels.
    const std::vector<Case> cases {
        {"cells", "<style>div{display:table-cell}</style>" + repeated("<div>", 100) + deepLink, {}, 320},
        {"list items as tables",
            "<style>li{display:table}ul{padding:0}</style>" + repeated("<ul><li>", 60) + deepLink, {}, 320},
        {"rows and tables by class",
            "<style>.t{display:table}.r{display:table-row}.c{display:table-cell}</style>"
                + repeated("<div class=t><div class=r><div class=c>", 30) + deepLink,
            {}, 320},
        {"inline tables", "<style>span{display:inline-table}</style>" + repeated("<span>", 100) + deepLink,
            {}, 320},
        {"important over the style attribute",
            "<style>div{display:table-cell!important}</style>" + repeated("<div style='display:block'>", 100)
                + deepLink,
            {}, 320},
        {"linked sheet", "<link rel=stylesheet href=s.css>" + repeated("<section>", 100) + deepLink,
            {{"http://127.0.0.1/s.css", "section{display:table-cell}"}}, 320},
        // The cells appear only once the page is laid out narrower than at first.
        {"cells at a narrow width",
            "<style>@media (max-width: 200px){div{display:table-cell}}</style>" + repeated("<div>", 100)
                + deepLink,
            {}, 150},
    };
    for (const Case& c : cases) {
        auto document = WebDocument::create(c.html, kPageURL, c.sheets);
        ASSERT_TRUE(document) << c.name;
        // An unbounded page is reported and skipped, since calling showsLink on it would lay it
        // out again and again.
        if ((*document)->tableNestingDepth() > kLimit) { // laying it out would take minutes
            ADD_FAILURE() << c.name << ": " << (*document)->tableNestingDepth() << " tables deep";
            continue;
        }
        EXPECT_TRUE(showsLink(**document, c.width, "http://127.0.0.1/deep.html")) << c.name;
        EXPECT_LE((*document)->tableNestingDepth(), kLimit) << c.name;
        // Tables made by style sheets may stop one level short of the markup limit, so either
        // depth passes.
        EXPECT_GE((*document)->tableNestingDepth(), kLimit - 1) << c.name;
    }
}

TEST(WebDocumentTests, FlattenedCellsAndRowsKeepTheirTextsApart) {
    // A word after a flattened cell or row stands a space further on than after a span.
    const std::string cells = "<style>div{display:table-cell}</style>" + repeated("<div>", 10);
    const std::string rows
        = "<style>p{display:table-row}</style>" + repeated("<div style='display:table-cell'>", 10);
    const std::string second = "<span id=second style=display:inline-block>bbbb</span>";
    const struct {
        std::string apart;
        std::string together;
    } cases[] = {
        {cells + "<div>aaaa</div><div>" + second + "</div>", cells + "<span>aaaa</span>" + second},
        {rows + "<p>aaaa</p><p>" + second + "</p>", rows + "<span>aaaa</span>" + second},
    };
    for (const auto& c : cases) {
        auto apart = WebDocument::create(c.apart, kPageURL);
        auto together = WebDocument::create(c.together, kPageURL);
        ASSERT_TRUE(apart && together);
        (*apart)->layout(320, 480);
        (*together)->layout(320, 480);
        // The span is an inline-block with an id, so its position can be found; on the same line,
        // it must start further right after flattened cells or rows than after a plain span.
        const auto a = (*apart)->anchorPosition("second");
        const auto t = (*together)->anchorPosition("second");
        ASSERT_TRUE(a && t) << c.apart;
        EXPECT_EQ(a->y, t->y) << c.apart;
        EXPECT_GT(a->x, t->x) << c.apart;
    }
}

TEST(WebDocumentTests, FlatteningKeepsTheContentOfDeepTables) {
    const std::string page = "<!DOCTYPE html><html><head><style>td > p { color: red }</style></head><body>"
        + repeated("<table class=t><colgroup><col span=2></colgroup><tr><td style='color:blue'>", 6)
        + "<p title='a&quot;b'>x &amp; y &lt;z&gt; 中文</p><pre>\n\nline</pre><!-- gone --><br>"
          "<script>if (a < b && c) {}</script><textarea>&lt;b&gt;</textarea>";
    ASSERT_TRUE(parsesOutOfBounds(page));
    const std::string out = flattened(page);
    EXPECT_FALSE(parsesOutOfBounds(out)) << out;
    // Six nested tables come out as four: the inner ones keep their content but lose their table,
    // column and cell markup.
    EXPECT_EQ(occurrences(out, "<table"), 4u) << out;
    EXPECT_EQ(occurrences(out, "<col "), 4u) << out; // the flattened tables lose their columns
    EXPECT_EQ(occurrences(out, "<td style=\"color:blue\">"), 4u) << out;
    EXPECT_EQ(occurrences(out, "color:blue"), 4u) << out; // the inner cells leave no box
    EXPECT_NE(out.find(" <br> <br></td>"), std::string::npos) << out; // two inner cells and rows
    // Doctype, style text, escaped entities and attribute quotes, leading newlines in pre, raw
    // script text and escaped textarea text all survive being written out again.
    for (const char* kept : {"<!DOCTYPE html>", "<style>td > p { color: red }</style>",
             "<p title=\"a&quot;b\">x &amp; y &lt;z&gt; 中文</p>", "<pre>\n\nline</pre>", "<br>",
             "<script>if (a < b && c) {}</script>", "<textarea>&lt;b&gt;</textarea>"})
        EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
    // Comments are dropped when the page is written out.
    EXPECT_EQ(out.find("gone"), std::string::npos);

    // Written out again, the page reads the same.
    EXPECT_EQ(flattened(out), out);
}

TEST(WebDocumentTests, StyleSheetsLoseRulesTooCostlyToMatch) {
    const std::string nine = "a b c d e f g h i";
    const std::string eight = "a b c d e f g h";
    struct Case {
        std::string css;
        std::string bounded;
    };
    // Rules of up to eight compound parts are kept, and a ninth drops the rule, its whole selector
    // list, and the combinator-joined "a>b>c>d+e~f g h i" with it. An argument inside :not counts
    // as a single part, and braces inside strings or comments do not end a block. The fourth
    // nested @media is emptied. An unfinished rule is left as written. A hundred thousand opened
    // @media blocks keep only their first four openings.
    const std::vector<Case> cases {
        {"p{color:red} a > b{x:1}", "p{color:red} a > b{x:1}"},
        {eight + "{x:1}", eight + "{x:1}"},
        {nine + "{x:1} p{y:2}", " p{y:2}"},
        {"a>b>c>d+e~f g h i{x:1}p{}", "p{}"},
        {"p, " + nine + "{x:1}", ""},
        {"p:not(" + nine + "){x:1}", "p:not(" + nine + "){x:1}"}, // one part with an argument
        {"a[title=\"{\"] {x:1} /* } { */ b{y:2}", "a[title=\"{\"] {x:1} /* } { */ b{y:2}"},
        {"@media a{@media b{@media c{p{x:1}@media d{q{y:2}}}}}r{}",
            "@media a{@media b{@media c{p{x:1}@media d{}}}}r{}"},
        {"@import url(s.css); p{", "@import url(s.css); p{"},
        {repeated("div ", 100'000) + "{x:1}", ""},
        {repeated("@media screen{", 100'000) + "p{}", repeated("@media screen{", 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebPageBounds::boundedStyleSheet(c.css), c.bounded) << c.css.substr(0, 80);
}

TEST(WebDocumentTests, PagesWithCostlySelectorsAreRewritten) {
    // A long selector over deeply nested elements: the engine tries every way to match it.
    const std::string page = "<style>p{color:red}" + repeated("div ", 30) + "{color:red}</style>"
        + repeated("<div>", 400) + "<p>x</p>";
    ASSERT_TRUE(parsesOutOfBounds(page));
    const std::string out = flattened(page);
    EXPECT_FALSE(parsesOutOfBounds(out));
    EXPECT_NE(out.find("<style>p{color:red}</style>"), std::string::npos) << out.substr(0, 200);
    auto document = WebDocument::create(page, kPageURL);
    ASSERT_TRUE(document);
    EXPECT_GT((*document)->layout(320, 480), 0);
}

// Pages that once broke layout or drawing, one file per fault; each must lay out and draw at
// a wide and a narrow width without undefined behaviour.
TEST(WebDocumentTests, MalformedPagesFromFuzzingDrawQuietly) {
    const char* files[] = {"html-border-width-overflows-int.html", "html-style-sheet-table-cells.html",
        "html-list-items-as-tables.html"};
    for (const char* file : files) {
        std::ifstream in(testDataDir() / "malformed" / file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = WebDocument::create(html, "http://127.0.0.1/page.html", {});
        ASSERT_TRUE(document) << file;
        // A width of 57 pixels squeezes boxes far below their usual size, and each width is both
        // laid out and drawn.
        for (double width : {320.0, 57.0}) {
            EXPECT_GT((*document)->layout(width, 480), 0) << file;
            auto context = CGContext::createImageContext(CGSizeMake(width, 200), false, 1);
            ASSERT_TRUE(context);
            (*document)->draw(context->cairo(), CGRectMake(0, 0, width, 200));
        }
    }
}

// The page is drawn as last laid out, so a picture shows at once only where the page gave its
// box both sides; one that sizes its own box, or that other parts of the page draw, waits for
// the next layout, which makes room for it.
TEST(WebDocumentTests, APictureNeedsALayoutUnlessThePageSizedItsBox) {
    const std::string picture = "http://127.0.0.1/p.png";
    struct Case {
        const char* name;
        std::string body;
        bool needsLayout;
        bool grows; // the layout after it makes room
    };
    const Case cases[] = {
        {"both sides", "<img src='p.png' width=40 height=30>", false, false},
        {"both sides in style", "<img src='p.png' style='width:40px;height:30px'>", false, false},
        {"width only", "<img src='p.png' width=40>", true, true},
        {"no size", "<img src='p.png'>", true, true},
        {"sized once, unsized once", "<img src='p.png' width=40 height=30><p><img src='p.png'></p>", true,
            true},
        {"a background", "<div style='background-image:url(p.png);height:30px'></div>", true, false},
    };
    // A 40 by 30 bitmap, the same size as the box the first cases give the picture.
    auto bitmap = CGImage::createWithPixels(std::vector<uint32_t>(40 * 30, 0xffff0000), 40, 30);
    auto shown = std::make_shared<const WebPicture>(WebPicture {std::move(bitmap), 1});
    for (const Case& c : cases) {
        auto document
            = WebDocument::create("<body style='margin:0'>" + c.body + "<p>after</p></body>", kPageURL);
        ASSERT_TRUE(document) << c.name;
        const double height = (*document)->layout(320, 480);
        // setImage reports whether a layout is needed. One use of the picture without a sized box
        // is enough to need one. The background needs one too but keeps its fixed 30-pixel height,
        // so only the cases with unsized images grow.
        EXPECT_EQ((*document)->setImage(picture, shown), c.needsLayout) << c.name;
        EXPECT_EQ((*document)->layout(320, 480) > height, c.grows) << c.name;
    }
}
