/*
 * Checks that temporaryFilePath puts a plain name, with or without one leading slash, under the
 * sandbox home's tmp folder, and gives an empty path for empty, slash, parent or nested names.
 */
#include "engine/EngineTemporaryFile.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(EngineTemporaryFileTests, FixedNamesLiveInTheAppsOwnTmp) {
    TempDir home;
    Sandbox::setHome(home.path());
    EXPECT_EQ(engine::temporaryFilePath("/temp_src_gif"), home / "tmp" / "temp_src_gif");
    EXPECT_EQ(
        engine::temporaryFilePath("wechat_thumbnail_temp.png"), home / "tmp" / "wechat_thumbnail_temp.png");
    for (const char* bad : {"", "/", "..", "../x", "a/b"})
        EXPECT_TRUE(engine::temporaryFilePath(bad).empty()) << bad;
}
