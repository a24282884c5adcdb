/*
 * Implements a dense row-major matrix of doubles that owns one block of rows x cols values, with
 * element (r, c) at r * cols + c. Every constructor and Copy allocate through Create, so a size of
 * zero or below always leaves an empty matrix with no block. Element access, arithmetic and row
 * operations check sizes first. When sizes do not fit they assert, and in release builds they give
 * an empty result, leave the matrix unchanged or hand back the throwaway value from discarded().
 */
#include "engine/CPXMatrix.h"

#include <algorithm>
#include <cassert>

namespace {

// What an index outside the matrix refers to in release builds: a value that is never kept.
double& discarded() {
    // thread_local gives each thread its own spare, so out-of-range accesses on different threads
    // never write the same variable.
    thread_local double value = 0;
    // Reset on every call so a read through a bad index always sees 0, whatever an earlier bad
    // write stored.
    value = 0;
    return value;
}

} // namespace

CPXMatrix::CPXMatrix(int rows, int cols) {
    Create(rows, cols);
}

CPXMatrix::CPXMatrix(int rows, int cols, double fill) {
    Create(rows, cols);
    // A size of zero or below leaves no block, so the fill length drops to 0 and nothing is
    // written.
    std::fill_n(m_data.get(), m_data ? count() : 0, fill);
}

CPXMatrix::CPXMatrix(int rows, int cols, const double* values) {
    Create(rows, cols);
    // values must hold at least rows x cols doubles; a null values keeps the zeros from Create.
    if (m_data && values) std::copy_n(values, count(), m_data.get());
}

CPXMatrix::CPXMatrix(const CPXMatrix& other) {
    Copy(other);
}

CPXMatrix::CPXMatrix(CPXMatrix&& other) noexcept
    : m_data(std::move(other.m_data))
    , m_cols(other.m_cols)
    , m_rows(other.m_rows) {
    other.m_cols = other.m_rows = 0;
}

CPXMatrix& CPXMatrix::operator=(const CPXMatrix& other) {
    Copy(other);
    return *this;
}

CPXMatrix& CPXMatrix::operator=(CPXMatrix&& other) noexcept {
    if (this != &other) {
        m_data = std::move(other.m_data);
        m_cols = other.m_cols;
        m_rows = other.m_rows;
        other.m_cols = other.m_rows = 0;
    }
    return *this;
}

void CPXMatrix::Copy(const CPXMatrix& other) {
    // Without this check, self-assignment would lose the data, because Create releases the block
    // before the copy reads it.
    if (this == &other) return;
    Create(other.m_rows, other.m_cols);
    if (m_data) std::copy_n(other.m_data.get(), count(), m_data.get());
}

void CPXMatrix::Create(int rows, int cols) {
    m_data.reset();
    m_rows = m_cols = 0;
    if (rows <= 0 || cols <= 0) return;
    m_rows = rows;
    m_cols = cols;
    m_data = std::make_unique<double[]>(count());
}

double& CPXMatrix::At(int index) {
    // The flat index runs over every element in row-major order, so in a 2 x 3 matrix index 4 is
    // row 1, column 1.
    const bool inside = m_data && index >= 0 && static_cast<size_t>(index) < count();
    assert(inside && "matrix index outside the matrix");
    return inside ? m_data[index] : discarded();
}

double& CPXMatrix::At(int row, int col) {
    const bool inside = m_data && row >= 0 && row < m_rows && col >= 0 && col < m_cols;
    assert(inside && "matrix element outside the matrix");
    return inside ? m_data[static_cast<size_t>(row) * m_cols + col] : discarded();
}

const double& CPXMatrix::At(int row, int col) const {
    const bool inside = m_data && row >= 0 && row < m_rows && col >= 0 && col < m_cols;
    assert(inside && "matrix element outside the matrix");
    return inside ? m_data[static_cast<size_t>(row) * m_cols + col] : discarded();
}

CPXMatrix CPXMatrix::operator+(const CPXMatrix& other) const {
    assert(sameSize(other) && "sum of matrices of different sizes");
    if (!sameSize(other)) return {};
    CPXMatrix out(*this);
    for (size_t i = 0; i < count(); ++i)
        out.m_data[i] += other.m_data[i];
    return out;
}

CPXMatrix CPXMatrix::operator-(const CPXMatrix& other) const {
    assert(sameSize(other) && "difference of matrices of different sizes");
    if (!sameSize(other)) return {};
    CPXMatrix out(*this);
    for (size_t i = 0; i < count(); ++i)
        out.m_data[i] -= other.m_data[i];
    return out;
}

// Changes this matrix in place and returns a copy of the result; on a size mismatch this matrix
// stays as it was and an empty matrix is returned.
CPXMatrix CPXMatrix::operator-=(const CPXMatrix& other) {
    assert(sameSize(other) && "difference of matrices of different sizes");
    if (!sameSize(other)) return {};
    for (size_t i = 0; i < count(); ++i)
        m_data[i] -= other.m_data[i];
    return *this;
}

CPXMatrix CPXMatrix::operator*(const CPXMatrix& other) const {
    assert(m_cols == other.m_rows && "product of matrices whose inner sizes differ");
    if (m_cols != other.m_rows) return {};
    // The result takes the outer sizes: a 2 x 3 times a 3 x 4 gives a 2 x 4, each element a sum of
    // 3 products.
    CPXMatrix out(m_rows, other.m_cols);
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < other.m_cols; ++c) {
            double sum = 0;
            for (int k = 0; k < m_cols; ++k)
                sum += m_data[static_cast<size_t>(r) * m_cols + k]
                    * other.m_data[static_cast<size_t>(k) * other.m_cols + c];
            out.m_data[static_cast<size_t>(r) * out.m_cols + c] = sum;
        }
    }
    return out;
}

CPXMatrix CPXMatrix::operator*(double scalar) const {
    CPXMatrix out(*this);
    out *= scalar;
    return out;
}

CPXMatrix CPXMatrix::operator*=(double scalar) {
    for (size_t i = 0; i < count(); ++i)
        m_data[i] *= scalar;
    return *this;
}

CPXMatrix CPXMatrix::operator/(double scalar) const {
    if (scalar == 0) return *this;
    return *this * (1.0 / scalar);
}

CPXMatrix CPXMatrix::operator/=(double scalar) {
    if (scalar != 0) *this *= 1.0 / scalar;
    return *this;
}

CPXMatrix CPXMatrix::Transpose() const {
    CPXMatrix out(m_cols, m_rows);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c)
            out.m_data[static_cast<size_t>(c) * m_rows + r] = m_data[static_cast<size_t>(r) * m_cols + c];
    return out;
}

CPXMatrix CPXMatrix::Row(int row) const {
    const bool inside = row >= 0 && row < m_rows;
    assert(inside && "row outside the matrix");
    if (!inside) return {};
    return CPXMatrix(1, m_cols, m_data.get() + static_cast<size_t>(row) * m_cols);
}

void CPXMatrix::ZeroRow(int row) {
    const bool inside = row >= 0 && row < m_rows;
    assert(inside && "row outside the matrix");
    if (inside) std::fill_n(m_data.get() + static_cast<size_t>(row) * m_cols, m_cols, 0.0);
}

void CPXMatrix::ZeroCol(int col) {
    const bool inside = col >= 0 && col < m_cols;
    assert(inside && "column outside the matrix");
    if (!inside) return;
    for (int r = 0; r < m_rows; ++r)
        m_data[static_cast<size_t>(r) * m_cols + col] = 0;
}

void CPXMatrix::SetRow(int row, const CPXMatrix& source) {
    // Any shape of source with enough elements fits, so a 3 x 1 column can fill a row of a
    // 3-column matrix.
    const bool fits = row >= 0 && row < m_rows && source.count() >= static_cast<size_t>(m_cols);
    assert(fits && "row outside the matrix or source too short");
    if (fits) std::copy_n(source.m_data.get(), m_cols, m_data.get() + static_cast<size_t>(row) * m_cols);
}

CPXMatrix CPXMatrix::Inverse() const {
    CPXMatrix out(*this);
    out.Invert();
    return out;
}

void CPXMatrix::Invert() {
    const bool square3 = m_rows == 3 && m_cols == 3;
    assert(square3 && "only 3 x 3 matrices are inverted");
    if (!square3) return;
    const double* m = m_data.get();
    // c00, c01 and c02 are the cofactors of the first row, and det expands the determinant along
    // that row; for the identity they are 1, 0, 0 and det is 1.
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (det == 0) {
        std::fill_n(m_data.get(), 9, 0.0);
        return;
    }
    // The cofactors are laid out transposed, so this array is the adjugate, and each entry divided
    // by det gives the inverse.
    const double adjugate[9] = {
        c00,
        m[2] * m[7] - m[1] * m[8],
        m[1] * m[5] - m[2] * m[4],
        c01,
        m[0] * m[8] - m[2] * m[6],
        m[2] * m[3] - m[0] * m[5],
        c02,
        m[1] * m[6] - m[0] * m[7],
        m[0] * m[4] - m[1] * m[3],
    };
    for (int i = 0; i < 9; ++i)
        m_data[i] = adjugate[i] / det;
}
