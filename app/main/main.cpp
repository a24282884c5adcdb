// The zepa program: opens the app in a desktop window.
#include "app/ZepaProgram.h"

int main(int argc, char** argv) {
    return ZepaProgram::run(argc, argv);
}
