// The zepa program: opens the app in a desktop window.
#include "app/ZepaProgram.h"

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    // The BLAS library under the face models starts a spinning thread per core as it loads,
    // before any code of ours runs; the face search needs one. It reads the count only at load,
    // so the program starts afresh with it set (and goes on as it is if that fails).
    if (!std::getenv("OPENBLAS_NUM_THREADS")) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    return ZepaProgram::run(argc, argv);
}
