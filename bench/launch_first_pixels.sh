#!/usr/bin/env bash
# How long after its start the app shows the first pixels of its first window, and where that
# time goes: each run starts build/app/zepa on a fresh home in a virtual display and stops it
# at its first present. A small preloaded library notes, in milliseconds after the start, when
# the libraries were loaded and initialised (the C library starts the program), when main began,
# when the program was prepared, when the display answered, when the window opened and when the
# first frame was presented.
# Prints the median of the runs and the load average. --breakdown prints the median of each
# step's own time instead, and of the app's launch up to its first frame after the launch image,
# with what the dynamic loader reports of its share (LD_DEBUG).
#   bench/launch_first_pixels.sh [--breakdown] [path/to/zepa] [runs] [zepa args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
breakdown=0
if [ "${1:-}" = "--breakdown" ]; then breakdown=1; shift; fi
zepa="${1:-$root/build/app/zepa}"
runs="${2:-7}"
shift $(( $# > 2 ? 2 : $# ))
[ -x "$zepa" ] || { echo "build zepa first (cmake --build build --target zepa)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "needs Xvfb" >&2; exit 1; }

work="$(mktemp -d)"
display=""
cleanup() { [ -n "${xpid:-}" ] && kill "$xpid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

cat > "$work/firstpixels.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double sinceStart(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const char* start = getenv("FIRST_PIXELS_START_NS");
    return start ? ((double)now.tv_sec * 1e9 + now.tv_nsec - atof(start)) / 1e6 : 0;
}

static void note(const char* what) {
    const char* path = getenv("FIRST_PIXELS_LOG");
    FILE* log = path ? fopen(path, "a") : NULL;
    if (!log) return;
    fprintf(log, "%s %.1f\n", what, sinceStart());
    fclose(log);
}

typedef int (*MainFunction)(int, char**, char**);
static MainFunction realMain;

static int noteMain(int argc, char** argv, char** environment) {
    note("main");
    return realMain(argc, argv, environment);
}

/* The C library starts the program once every library is loaded and initialised. */
int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(void), void (*fini)(void),
    void (*rtldFini)(void), void* stackEnd) {
    int (*real)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void), void*)
        = dlsym(RTLD_NEXT, "__libc_start_main");
    note("libraries");
    realMain = main;
    return real(noteMain, argc, argv, init, fini, rtldFini, stackEnd);
}

int SDL_Init(unsigned flags) {
    static int (*real)(unsigned);
    if (!real) real = dlsym(RTLD_NEXT, "SDL_Init");
    note("prepared");
    int result = real(flags);
    note("display");
    return result;
}

void* SDL_CreateWindow(const char* title, int x, int y, int w, int h, unsigned flags) {
    static void* (*real)(const char*, int, int, int, int, unsigned);
    if (!real) real = dlsym(RTLD_NEXT, "SDL_CreateWindow");
    void* window = real(title, x, y, w, h, flags);
    note("window");
    return window;
}

void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*);
    if (!real) real = dlsym(RTLD_NEXT, "SDL_RenderPresent");
    static int presents;
    real(renderer);
    /* The launch image, then with FIRST_PIXELS_APP_FRAME the first frame the app drew. */
    note(presents++ == 0 ? "first-present" : "app-frame");
    const char* appFrame = getenv("FIRST_PIXELS_APP_FRAME");
    if (presents >= (appFrame && atoi(appFrame) ? 2 : 1)) _exit(0);
}
C
cc -shared -fPIC -O2 -o "$work/firstpixels.so" "$work/firstpixels.c" -ldl

n=90; while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 800x1000x24 >/dev/null 2>&1 & xpid=$!
sleep 0.5
export DISPLAY=":$n"

for i in $(seq "$runs"); do
  rm -rf "$work/home" && mkdir -p "$work/home"
  FIRST_PIXELS_LOG="$work/run$i.log" FIRST_PIXELS_START_NS="$(date +%s%N)" \
    FIRST_PIXELS_APP_FRAME="$breakdown" LD_PRELOAD="$work/firstpixels.so" \
    "$zepa" --home "$work/home" --zoom 1 "$@" >/dev/null 2>&1 || true
done

steps="libraries main prepared display window first-present"
if [ "$breakdown" = 0 ]; then
  for what in $steps; do
    cat "$work"/run*.log | awk -v w="$what" '$1 == w { print $2 }' | sort -n \
      | awk -v w="$what" '{ v[NR] = $1 } END { if (NR) printf "%-14s median %7.1f ms  (min %.1f, max %.1f, %d runs)\n", w, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
  done
else
  # Each step's own time in each run, then the median per step.
  for log in "$work"/run*.log; do
    awk 'BEGIN { last = 0 } { printf "%s %.1f\n", $1, $2 - last; last = $2 }' "$log"
  done > "$work/steps"
  describe() {
    case "$1" in
      libraries) echo "exec, loading and initialising the libraries" ;;
      main) echo "the program's own initialisers" ;;
      prepared) echo "arguments, home lock, settings, bundle, camera" ;;
      display) echo "SDL and the display (its input method and D-Bus)" ;;
      window) echo "opening the window" ;;
      first-present) echo "renderer, launch image, first present" ;;
      app-frame) echo "then the app's launch to its first frame (a fresh home's welcome page)" ;;
    esac
  }
  for what in $steps app-frame; do
    awk -v w="$what" '$1 == w { print $2 }' "$work/steps" | sort -n \
      | awk -v w="$(describe "$what")" '{ v[NR] = $1 } END { if (NR) printf "%7.1f ms  %s (min %.1f, max %.1f)\n", v[int((NR + 1) / 2)], w, v[1], v[NR] }'
  done
  cat "$work"/run*.log | awk '$1 == "first-present" { print $2 }' | sort -n \
    | awk '{ v[NR] = $1 } END { if (NR) printf "%7.1f ms  first pixels (median of %d runs)\n", v[int((NR + 1) / 2)], NR }'
  # The dynamic loader's own account of one more run, and how many libraries it loads.
  rm -rf "$work/home" && mkdir -p "$work/home"
  LD_DEBUG=statistics LD_PRELOAD="$work/firstpixels.so" "$zepa" --home "$work/home" --zoom 1 "$@" 2>&1 >/dev/null \
    | awk -v mhz="$(awk -F: '/cpu MHz/ { print $2; exit }' /proc/cpuinfo)" \
        '/total startup time in dynamic loader/ { c = $(NF - 1) } /time needed for relocation/ { r = $(NF - 2) }
         /number of relocations: / && !/final|cache/ { n = $NF }
         END { if (c && mhz) printf "dynamic loader: %.1f ms (relocation %.1f ms, %d relocations), by its cycle count at %.0f MHz\n", c / mhz / 1000, r / mhz / 1000, n, mhz }' || true
  echo "libraries loaded: $(ldd "$zepa" | wc -l)"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
