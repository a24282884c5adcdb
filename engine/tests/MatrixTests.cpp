/*
 * Tests CPXMatrix, the regions and copies of CPXGrayImage, ResizeGrayImage and SolveLU. Matrices
 * are compared through values, which flattens storage row by row. Debug builds are expected to
 * stop on a size mismatch. Release builds are checked to refuse mismatched sizes and outside
 * indices by returning empty matrices or leaving values untouched.
 */
#include "engine/CPXGrayImage.h"
#include "engine/CPXMatrix.h"
#include "engine/ResizeGrayImage.h"
#include "engine/SolveLU.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<double> values(const CPXMatrix& m) {
    // Copies rows * cols doubles from data() in storage order; an empty matrix gives an empty
    // vector without reading data().
    return m.empty() ? std::vector<double> {} : std::vector<double>(m.data(), m.data() + m.rows() * m.cols());
}

TEST(CPXMatrixTests, ConstructionCopiesAndEmptiness) {
    const double v[] = {1, 2, 3, 4, 5, 6};
    CPXMatrix m(2, 3, v);
    // Storage is row-major, so (1, 0) is the fourth value; At(5) indexes the flat storage.
    EXPECT_EQ(m.At(1, 0), 4);
    EXPECT_EQ(m.At(5), 6);
    CPXMatrix copy(m);
    copy.At(0, 0) = 9;
    EXPECT_EQ(m.At(0, 0), 1) << "copies are deep";
    const CPXMatrix& alias = copy; // self-assignment must keep the values
    copy = alias;
    EXPECT_EQ(copy.At(0, 0), 9);
    EXPECT_EQ(values(CPXMatrix(2, 2)), (std::vector<double> {0, 0, 0, 0}));
    EXPECT_EQ(values(CPXMatrix(1, 2, 0.0)), (std::vector<double> {0, 0}));
    for (auto sizes : {std::pair {0, 3}, std::pair {3, 0}, std::pair {-1, 2}}) {
        CPXMatrix empty(sizes.first, sizes.second);
        EXPECT_TRUE(empty.empty());
        EXPECT_EQ(empty.rows(), 0);
        EXPECT_EQ(empty.cols(), 0);
    }
    m.Create(1, 1);
    EXPECT_EQ(values(m), (std::vector<double> {0}));
}

TEST(CPXMatrixTests, Arithmetic) {
    const double a[] = {1, 2, 3, 4, 5, 6};
    const double b[] = {1, 0, 0, 1, 2, 2};
    CPXMatrix A(2, 3, a), B(3, 2, b);
    // Worked example: row 0 of A times column 0 of B is 1*1 + 2*0 + 3*2 = 7, and row 1 times
    // column 1 is 4*0 + 5*1 + 6*2 = 17.
    EXPECT_EQ(values(A * B), (std::vector<double> {7, 8, 16, 17}));
    EXPECT_EQ(values(A.Transpose()), (std::vector<double> {1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(values(A + A), (std::vector<double> {2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(values(A - A * 2.0), (std::vector<double> {-1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(values(A / 2.0), (std::vector<double> {0.5, 1, 1.5, 2, 2.5, 3}));
    EXPECT_EQ(values(A / 0.0), values(A));
    CPXMatrix C(A);
    EXPECT_EQ(values(C /= 0.0), values(A)) << "dividing by 0 changes nothing";
    EXPECT_EQ(values(C), values(A));
    EXPECT_EQ(values(C *= 2.0), values(A + A));
    EXPECT_EQ(values(C -= A), values(A));
    EXPECT_EQ(values(A.Row(1)), (std::vector<double> {4, 5, 6}));
    // C equals A at this point (2A minus A), so zeroing row 0 and column 2 leaves 0, 0, 0, 4, 5,
    // 0.
    C.ZeroRow(0);
    C.ZeroCol(2);
    EXPECT_EQ(values(C), (std::vector<double> {0, 0, 0, 4, 5, 0}));
    C.SetRow(0, A.Row(1));
    EXPECT_EQ(values(C), (std::vector<double> {4, 5, 6, 4, 5, 0}));
}

TEST(CPXMatrixTests, InvertThreeByThree) {
    const double m[] = {2, 0, 0, 0, 4, 0, 1, 0, 1};
    CPXMatrix M(3, 3, m);
    const CPXMatrix product = M * M.Inverse();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(product.At(r, c), r == c ? 1.0 : 0.0, 1e-12);
    // This matrix is singular because its second row is twice its first; Inverse then returns all
    // zeros.
    const double singular[] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    EXPECT_EQ(values(CPXMatrix(3, 3, singular).Inverse()), std::vector<double>(9, 0.0));
}

TEST(CPXMatrixTests, MismatchedSizesAndOutsideIndicesAreRefused) {
    const double v[] = {1, 2, 3, 4};
    CPXMatrix A(2, 2, v), B(1, 2, v);
    CPXMatrix result(1, 1);
    // In debug builds the mismatched addition must stop the process, with any message. In release
    // builds it runs, and the checks below see its result.
    EXPECT_DEBUG_DEATH(result = A + B, "");
#ifdef NDEBUG
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE((A - B).empty());
    EXPECT_TRUE((A * B).empty());
    EXPECT_TRUE((A -= B).empty());
    EXPECT_EQ(values(A), (std::vector<double> {1, 2, 3, 4}));
    // Writes outside the 2 x 2 range are ignored and an outside read gives 0, as the unchanged
    // values show.
    A.At(2, 0) = 7;
    A.At(-1) = 7;
    EXPECT_EQ(A.At(0, 5), 0);
    EXPECT_EQ(values(A), (std::vector<double> {1, 2, 3, 4}));
    EXPECT_TRUE(A.Row(2).empty());
    A.SetRow(0, CPXMatrix(1, 1));
    A.ZeroCol(3);
    A.Invert();
    EXPECT_EQ(values(A), (std::vector<double> {1, 2, 3, 4}));
#endif
}

TEST(CPXGrayImageTests, RegionsCopiesAndBounds) {
    std::vector<uint8_t> bytes(4 * 3);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    // Constructed with height 3, then width 4; At(2, 1) reads row 2, column 1, which is the byte
    // at 2 * 4 + 1 = 9.
    const CPXGrayImage image(3, 4, bytes.data());
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(image.At(2, 1), 9);
    // The rect is x, y, width, height. Region (0, 0) is source (1, 1) = 5, and region (1, 2) is
    // source (2, 3) = 11.
    const CPXGrayImage region(image, CPXRect {1, 1, 3, 2});
    ASSERT_EQ(region.width(), 3);
    EXPECT_EQ(region.At(0, 0), 5);
    EXPECT_EQ(region.At(1, 2), 11);
    // Each rectangle passes the right or bottom edge (2 + 3 > 4, 2 + 2 > 3), starts at a negative
    // x, or has a zero or negative width; all of them give an empty image.
    const CPXRect outside[] = {{2, 0, 3, 1}, {0, 2, 1, 2}, {-1, 0, 1, 1}, {4, 0, 0, 1}, {0, 0, -1, 1}};
    for (const CPXRect& rect : outside)
        EXPECT_TRUE(CPXGrayImage(image, rect).empty()) << rect.x << "," << rect.y << "," << rect.width;
    CPXGrayImage copy;
    copy = image;
    EXPECT_EQ(copy.At(2, 3), 11);
    // Create zeroes the copy while the source keeps 11, so the assignment copied the pixels.
    copy.Create(2, 2);
    EXPECT_EQ(copy.At(1, 1), 0);
    EXPECT_EQ(image.At(2, 3), 11);
}

TEST(ResizeGrayImageTests, SamplesBetweenSourcePixels) {
    const uint8_t source[16] = {10, 20, 30, 40, 50, 61, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    uint8_t half[4] = {};
    ResizeGrayImage(source, half, 4, 4, 2, 2);
    // Halving averages each 2 x 2 block: (10 + 20 + 50 + 61) / 4 = 35 after truncation.
    EXPECT_EQ(half[0], (10 + 20 + 50 + 61) / 4);
    EXPECT_EQ(half[3], (110 + 120 + 150 + 160) / 4);
    uint8_t same[16] = {};
    ResizeGrayImage(source, same, 4, 4, 4, 4);
    EXPECT_TRUE(std::equal(source, source + 16, same));
    // Upscaling a plane whose border is white and inside black stays in range at the border.
    const uint8_t edge[4] = {255, 0, 0, 0};
    uint8_t up[16] = {};
    ResizeGrayImage(edge, up, 2, 2, 4, 4);
    EXPECT_EQ(up[0], 255);
    EXPECT_GE(up[1], up[2]);
}

TEST(SolveLUTests, SolvesPivotsAndReportsSingularSystems) {
    double a[3][3] = {{0, 2, 1}, {4, 1, 0}, {2, 1, 3}};
    double b[3][2] = {{7, 1}, {6, 1}, {13, 1}};
    // Strides are passed in bytes (the size of one row), and the zero first pivot forces a row
    // swap. A return of 1 means solved, with the solutions written over b. (1, 2, 3) satisfies
    // 0+4+3 = 7, 4+2+0 = 6 and 2+2+9 = 13.
    ASSERT_EQ(SolveLU(&a[0][0], sizeof a[0], 3, &b[0][0], sizeof b[0], 2), 1);
    EXPECT_NEAR(b[0][0], 1, 1e-12);
    EXPECT_NEAR(b[1][0], 2, 1e-12);
    EXPECT_NEAR(b[2][0], 3, 1e-12);
    double small[2][2] = {{0.9, 0.1}, {-0.5, 0.7}};
    double rhs[2] = {1, 1};
    EXPECT_EQ(SolveLU(&small[0][0], sizeof small[0], 2, rhs, sizeof rhs[0], 1), 0);
    double only[2][2] = {{2, 5}, {4, 3}};
    // A null right-hand side with 0 columns only factorises a in place, so the row swap shows in a
    // itself.
    EXPECT_EQ(SolveLU(&only[0][0], sizeof only[0], 2, nullptr, 0, 0), 1);
    EXPECT_EQ(only[0][0], 4) << "the larger pivot row moved up";
}

} // namespace
