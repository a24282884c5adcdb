/*
 * Tests ExpressTemplate::read on byte templates built with TemplateWriter. The tests check where
 * version 2 reads its face-on-top flag and op count, how unknown op codes are skipped, and how
 * short headers and out-of-range delays are handled. They also check that any single fault makes
 * the whole template Malformed, while nearby legal forms read.
 */
#include "engine/tests/TemplateWriter.h"

#include "engine/ExpressTemplate.h"

#include <gtest/gtest.h>

#include <limits>

using engine::ExpressTemplate;
using Status = ExpressTemplate::Status;

TEST(ExpressTemplateTests, VersionTwoReadsTheFlagByteAndItsOpCountOneByteLater) {
    auto v2 = TemplateWriter(2, 3, 1, 8, 1).free(2).data();
    // In version 2 the flag byte sits at offset 16, which moves the op count one byte later.
    ASSERT_EQ(0x01, v2[16]);
    ExpressTemplate two = ExpressTemplate::read(v2);
    ASSERT_EQ(Status::Read, two.status());
    EXPECT_TRUE(two.isFaceOnTop());
    ASSERT_EQ(1u, two.ops().size());
    EXPECT_EQ(1, two.ops()[0].code);
    EXPECT_EQ(2, two.ops()[0].args[0]);

    // The same ops in version 1: no flag byte, op count at 16, never on top.
    ExpressTemplate one = ExpressTemplate::read(TemplateWriter(1, 3, 1, 8, 1).free(2).data());
    ASSERT_EQ(Status::Read, one.status());
    EXPECT_FALSE(one.isFaceOnTop());
    EXPECT_EQ(1u, one.ops().size());

    // Any non-zero flag byte means on top.
    EXPECT_TRUE(ExpressTemplate::read(TemplateWriter(2, 3, 1, 8, 0x80).data()).isFaceOnTop());
    // Version 3 is refused with its own status, not reported as Malformed.
    EXPECT_EQ(Status::VersionRefused, ExpressTemplate::read(TemplateWriter(3, 3, 1).data()).status());
}

TEST(ExpressTemplateTests, UnknownCodesTakeNoArguments) {
    // Codes 7, 14 and -1 are unknown and consume no argument bytes, so the free op after them
    // still parses as code 1 with argument 3.
    auto bytes = TemplateWriter(2, 3, 1).op(7, {}).op(14, {}).op(-1, {}).free(3).data();
    ExpressTemplate t = ExpressTemplate::read(bytes);
    ASSERT_EQ(Status::Read, t.status());
    ASSERT_EQ(1u, t.ops().size());
    EXPECT_EQ(1, t.ops()[0].code);
    EXPECT_EQ(3, t.ops()[0].args[0]);
}

TEST(ExpressTemplateTests, ShortHeaderFieldsReadAsZeroAndTheDelayIsClamped) {
    auto header = TemplateWriter(2, 4, 2, 12).data();
    header.resize(16); // no flag, no op count
    // The flag and op count missing from the cut header read as zero, so the template reads with
    // no ops.
    ExpressTemplate t = ExpressTemplate::read(header);
    EXPECT_EQ(Status::Read, t.status());
    EXPECT_EQ(12, t.delay());
    EXPECT_TRUE(t.ops().empty());

    // Delays below 0 clamp to 0, and delays above 65535 clamp to 65535.
    EXPECT_EQ(0, ExpressTemplate::read(TemplateWriter(2, 4, 2, -5).data()).delay());
    EXPECT_EQ(65535, ExpressTemplate::read(TemplateWriter(2, 4, 2, 1 << 20).data()).delay());
}

TEST(ExpressTemplateTests, BrokenTemplatesAreRefusedWhole) {
    std::vector<uint8_t> png(40, 0x89);
    // Dropping the last two bytes leaves the composite op's arguments incomplete.
    auto cut = TemplateWriter(2, 3, 1).composite(1, 2, 3, 0, 0).data();
    cut.resize(cut.size() - 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"no slots", TemplateWriter(2, 0, 0).data()},
        {"too many slots", TemplateWriter(2, 5000, 1).data()},
        {"negative results", TemplateWriter(2, 3, -1).data()},
        {"results not below slots", TemplateWriter(2, 3, 3).data()},
        {"slot 0", TemplateWriter(2, 3, 1).free(0).data()},
        {"slot past the table", TemplateWriter(2, 3, 1).mask(1, 2, 4).data()},
        {"copy to slot 0", TemplateWriter(2, 3, 1).copy(0, 1).data()},
        {"negative slot", TemplateWriter(2, 3, 1).face(-2, 0).data()},
        {"rotate past the table", TemplateWriter(1, 3, 1).rotate(9, 10).data()},
        {"ops announced but missing", TemplateWriter(2, 3, 1).free(1).announceOps(2).data()},
        {"file ends inside arguments", cut},
        {"negative picture length", TemplateWriter(2, 3, 1).op(2, {1, -4}).data()},
        {"picture past the end", TemplateWriter(2, 3, 1).op(2, {1, 100}).bytes(png).data()},
        {"picture above the cap", TemplateWriter(2, 3, 1).op(2, {1, 1 << 30}).data()},
        {"too many ops", TemplateWriter(2, 3, 1).announceOps(1 << 30).data()},
        {"angle not a number",
            TemplateWriter(2, 3, 1).rotate(1, std::numeric_limits<float>::quiet_NaN()).data()},
    };
    // Every case must yield Malformed rather than a partial template.
    for (const Case& c : cases)
        EXPECT_EQ(Status::Malformed, ExpressTemplate::read(c.bytes).status()) << c.name;

    // Legal neighbours of the cases above.
    EXPECT_EQ(Status::Read, ExpressTemplate::read(TemplateWriter(2, 3, 1).copy(1, 0).data()).status());
    // A single slot with no results is legal.
    EXPECT_EQ(Status::Read, ExpressTemplate::read(TemplateWriter(2, 1, 0).data()).status());
    // An embedded picture may hold 40 bytes or none at all.
    EXPECT_EQ(Status::Read, ExpressTemplate::read(TemplateWriter(2, 3, 1).embed(3, png).data()).status());
    EXPECT_EQ(Status::Read, ExpressTemplate::read(TemplateWriter(2, 3, 1).embed(3, {}).data()).status());
}
