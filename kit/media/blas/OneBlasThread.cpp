// Linked into every program that links the face models (kit/media/CMakeLists.txt).
#include <cstring>
#include <sched.h>

namespace {

// The BLAS library under the face models starts a spinning thread per CPU it may run on as it
// loads, before any code of ours runs; the face search needs one. Its count comes from the
// environment or, without one there, from the CPUs the process may use. A program's own
// pre-initialisers run before any library's initialiser and its constructors after them, so
// the program runs on one CPU only while the libraries load, and on all of them again from its
// first constructor on. A count the caller gave in the environment stays.
cpu_set_t s_allowed;
bool s_narrowed = false;

bool countGiven(char** environment) {
    for (char** entry = environment; entry && *entry; ++entry)
        if (std::strncmp(*entry, "OPENBLAS_NUM_THREADS=", 21) == 0) return true;
    return false;
}

void narrowWhileLibrariesLoad(int, char**, char** environment) {
    if (countGiven(environment) || sched_getaffinity(0, sizeof s_allowed, &s_allowed) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    CPU_SET(cpu >= 0 && CPU_ISSET(cpu, &s_allowed) ? cpu : 0, &one);
    s_narrowed = sched_setaffinity(0, sizeof one, &one) == 0;
}

[[gnu::constructor]] void widenOnceLoaded() {
    if (s_narrowed) sched_setaffinity(0, sizeof s_allowed, &s_allowed);
    s_narrowed = false;
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const s_narrow)(int, char**, char**)
    = narrowWhileLibrariesLoad;

} // namespace
