#pragma once

#include <cstddef>

/// Solves a x X = b in place (X replaces b, a is overwritten by its factors) for the n x n
/// matrix a and the n x m right-hand side b, by Gaussian elimination with partial pivoting.
/// Rows are aStep and bStep bytes apart. Pivots are compared by their truncated magnitudes;
/// one whose magnitude is below 1 ends the solve with 0 (singular). 1 on success. With b null
/// only the elimination runs. Any thread: works only on the caller's buffers.
int SolveLU(double* a, size_t aStep, int n, double* b, size_t bStep, int m);
