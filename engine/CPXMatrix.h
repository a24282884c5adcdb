#pragma once

#include <memory>

/// A dense row-major matrix of doubles that owns its block; copies are deep. A 1 x n or n x 1
/// matrix may also be addressed by one flat index. Operations on matrices of sizes that do not
/// fit, and indices outside the matrix, are programmer errors: they assert in debug builds and
/// give an empty result (or change nothing) in release builds. A value type: any thread.
class CPXMatrix {
public:
    CPXMatrix() = default;
    CPXMatrix(int rows, int cols);
    CPXMatrix(int rows, int cols, double fill);
    CPXMatrix(int rows, int cols, const double* values);
    CPXMatrix(const CPXMatrix& other);
    CPXMatrix(CPXMatrix&& other) noexcept;
    CPXMatrix& operator=(const CPXMatrix& other);
    CPXMatrix& operator=(CPXMatrix&& other) noexcept;
    ~CPXMatrix() = default;

    void Copy(const CPXMatrix& other);
    /// Releases the old block; a new zeroed one, none when either size is 0.
    void Create(int rows, int cols);

    double& At(int index);
    double& At(int row, int col);
    const double& At(int row, int col) const;

    CPXMatrix operator+(const CPXMatrix& other) const;
    CPXMatrix operator-(const CPXMatrix& other) const;
    CPXMatrix operator-=(const CPXMatrix& other);
    CPXMatrix operator*(const CPXMatrix& other) const;
    CPXMatrix operator*(double scalar) const;
    CPXMatrix operator*=(double scalar);
    /// A copy times 1 / scalar; an unchanged copy for 0.
    CPXMatrix operator/(double scalar) const;
    /// Times 1 / scalar in place; unchanged for 0. Returns a copy.
    CPXMatrix operator/=(double scalar);

    CPXMatrix Transpose() const;
    CPXMatrix Row(int row) const;
    void ZeroRow(int row);
    void ZeroCol(int col);
    /// Copies cols() values of source (read flat) into the row.
    void SetRow(int row, const CPXMatrix& source);
    /// 3 x 3 only: the adjugate over the determinant, a zero matrix when the determinant is 0.
    CPXMatrix Inverse() const;
    void Invert();

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    bool empty() const { return !m_data; }
    const double* data() const { return m_data.get(); }
    double* data() { return m_data.get(); }

private:
    size_t count() const { return static_cast<size_t>(m_rows) * static_cast<size_t>(m_cols); }
    bool sameSize(const CPXMatrix& other) const { return m_rows == other.m_rows && m_cols == other.m_cols; }

    std::unique_ptr<double[]> m_data;
    int m_cols {0};
    int m_rows {0};
};
