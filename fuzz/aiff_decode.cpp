// Feeds arbitrary bytes to the AIFF reader of the egg sounds. A decoded clip must be whole
// frames within the file's size, and must survive a write and a second read unchanged.
#include "kit/media/AIFFCodec.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "aiff: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto clip = AIFFCodec::decode(std::span<const uint8_t>(data, size));
    if (!clip) return 0;
    check(clip->channels == 1 || clip->channels == 2, "odd channel count");
    check(clip->samples.size() % size_t(clip->channels) == 0, "a partial frame");
    check(clip->samples.size() * 2 <= size, "more samples than bytes");
    auto again = AIFFCodec::decode(AIFFCodec::encode(*clip));
    check(bool(again), "a written clip does not read back");
    check(again->samples == clip->samples && again->sampleRate == clip->sampleRate, "round trip differs");
    return 0;
}
