// The zepa program: opens the app in a desktop window.
#include "app/ZepaProgram.h"

// BLAS starts on one thread through the face models' pre-initialiser (kit/media/blas).
int main(int argc, char** argv) {
    return ZepaProgram::run(argc, argv);
}
