#!/usr/bin/env bash
# How long after its start the app shows the first pixels of its first window, and where that
# time goes: each run starts build/app/zepa on a fresh home in a virtual display and stops it
# at its first present. A small preloaded library notes, in milliseconds after the start, when
# the program's libraries were loaded (its own initialiser runs just before main), when the
# window opened and when the first frame was presented. Prints the median of the runs.
#   bench/launch_first_pixels.sh [path/to/zepa] [runs] [zepa args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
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

__attribute__((constructor)) static void loaded(void) { note("libraries"); }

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
    real(renderer);
    note("first-present");
    _exit(0);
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
    LD_PRELOAD="$work/firstpixels.so" "$zepa" --home "$work/home" --zoom 1 "$@" >/dev/null 2>&1 || true
done

for what in libraries window first-present; do
  cat "$work"/run*.log | awk -v w="$what" '$1 == w { print $2 }' | sort -n \
    | awk -v w="$what" '{ v[NR] = $1 } END { if (NR) printf "%-14s median %7.1f ms  (min %.1f, max %.1f, %d runs)\n", w, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
