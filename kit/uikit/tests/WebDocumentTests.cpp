#include "kit/coregraphics/CGContext.h"
#include "kit/uikit/WebDocument.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

// Pages that once broke layout or drawing, one file per fault; each must lay out and draw at
// a wide and a narrow width without undefined behaviour.
TEST(WebDocumentTests, MalformedPagesFromFuzzingDrawQuietly) {
    const char* files[] = {"html-border-width-overflows-int.html"};
    for (const char* file : files) {
        std::ifstream in(testDataDir() / "malformed" / file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = WebDocument::create(html, "http://127.0.0.1/page.html", {});
        ASSERT_TRUE(document) << file;
        for (double width : {320.0, 57.0}) {
            EXPECT_GT((*document)->layout(width, 480), 0) << file;
            auto context = CGContext::createImageContext(CGSizeMake(width, 200), false, 1);
            ASSERT_TRUE(context);
            (*document)->draw(context->cairo(), CGRectMake(0, 0, width, 200));
        }
    }
}
