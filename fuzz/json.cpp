// Feeds arbitrary bytes to the JSON reader, then writes whatever parsed and checks it reads back
// as the same value.
#include "kit/foundation/JSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = JSON::parse(std::span<const uint8_t>(data, size));
    if (!value) return 0;
    (void)value->toText();
    (void)value->toInteger();
    for (auto style : {JSON::Style::Compact, JSON::Style::Pretty}) {
        auto text = JSON::write(*value, style);
        if (!text) {
            std::fprintf(stderr, "json: a parsed value could not be written\n");
            std::abort();
        }
        auto again = JSON::parse(*text);
        // The compact text may be shorter than the input was, and so hold less of a budget.
        if (!again && again.error().message == "json text would take too much memory") continue;
        if (!again || !(*again == *value)) {
            std::fprintf(stderr, "json: the value changed on a round trip: %s\n", text->c_str());
            std::abort();
        }
    }
    return 0;
}
