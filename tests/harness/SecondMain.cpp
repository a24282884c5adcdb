// A suite that brings a main of its own, which would run without the shared test main's check
// and home: it must fail to link beside that main.

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
