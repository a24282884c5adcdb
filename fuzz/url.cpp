// Feeds arbitrary text to URL parsing, host conversion, percent-encoding and the numeric version order. The
// input splits at NUL bytes into three texts for the comparisons.
#include "kit/foundation/HostName.h"
#include "kit/foundation/NSURL.h"
#include "kit/foundation/NumericCompare.h"
#include "kit/foundation/PercentEncoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Reports a broken property on stderr and aborts, so the fuzzer records the input as a crash; a
// check that holds does nothing.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "url: %s\n", what);
    std::abort();
}

// A text that parses must print back exactly as given, and that printed form must parse again to
// an equal URL with the same host, port and encoded path. Any text, parsed or not, must also make
// a file URL that has no host.
void url(std::string_view text) {
    auto parsed = NSURL::URLWithString(text);
    if (parsed) {
        check(parsed->absoluteString() == text, "absoluteString differs from the text");
        (void)parsed->path();
        (void)parsed->pathExtension();
        if (auto again = NSURL::URLWithString(parsed->absoluteString()))
            check(*again == *parsed && again->host() == parsed->host() && again->port() == parsed->port()
                    && again->encodedPath() == parsed->encodedPath(),
                "reparsing gives another URL");
        else
            check(false, "absoluteString does not parse");
    }
    NSURL file = NSURL::fileURLWithPath(text);
    check(file.isFileURL(), "a file URL without the file scheme");
    check(file.host().empty(), "a file path reads as a host");
    // Only valid UTF-8 is held to keeping its path. A text starting with '/' must come back as the
    // whole path; any other text is only required to be the end of the path.
    if (PercentEncoding::isValidUTF8(text))
        check(text.starts_with('/') ? file.path() == text : file.path().ends_with(text),
            "a file URL loses its path");
}

// A host that converts must still be found where the original had one, must be all ASCII, and must
// come out unchanged when converted a second time.
void host(std::string_view text) {
    auto converted = HostName::withAsciiHost(text);
    if (!converted) return;
    const auto range = HostName::hostRange(*converted);
    check(range.has_value() == HostName::hostRange(text).has_value(), "conversion adds or loses a host");
    // Neither text has a host, so there is nothing left to check.
    if (!range) return;
    // What goes to the network is ASCII, and converting it again changes nothing.
    const std::string_view name
        = std::string_view(*converted).substr(range->first, range->second - range->first);
    // Only the host range is checked byte by byte; the rest of the converted text may keep
    // non-ASCII bytes.
    for (char c : name)
        check(static_cast<unsigned char>(c) < 0x80, "a converted host is not ASCII");
    auto again = HostName::withAsciiHost(*converted);
    check(again && *again == *converted, "a converted host converts again");
}

// Encoding may leave only '%' and unreserved characters. Decoding that encoding succeeds exactly
// when the input is valid UTF-8, and then gives the input back. Decoding the raw text, when it
// succeeds, never yields invalid UTF-8.
void percent(std::string_view text) {
    std::string encoded = PercentEncoding::encode(text);
    for (char c : encoded)
        check(c == '%' || PercentEncoding::kUnreserved.find(c) != std::string_view::npos,
            "encoding leaves a reserved character");
    auto decoded = PercentEncoding::decode(encoded);
    check(decoded.has_value() == PercentEncoding::isValidUTF8(text), "decode refuses valid UTF-8");
    if (decoded) check(*decoded == text, "decode(encode(text)) differs");
    if (auto direct = PercentEncoding::decode(text))
        check(PercentEncoding::isValidUTF8(*direct), "decode gives bad UTF-8");
}

// Checks the order laws of compareNumeric: every text equals itself, swapping the arguments
// negates the result, and "not descending" carries from a to b and from b to c on to a to c.
void versions(std::string_view a, std::string_view b, std::string_view c) {
    check(compareNumeric(a, a) == NSOrderedSame, "a text differs from itself");
    check(compareNumeric(a, b) == -compareNumeric(b, a), "the order is not antisymmetric");
    if (compareNumeric(a, b) != NSOrderedDescending && compareNumeric(b, c) != NSOrderedDescending)
        check(compareNumeric(a, c) != NSOrderedDescending, "the order is not transitive");
}

// The part of `text` before the next NUL byte; `text` keeps what follows it.
std::string_view nextPart(std::string_view& text) {
    // With no NUL left, the whole rest is the part and the rest becomes empty, so later parts are
    // empty; for example "1.2", NUL, "1.10" gives "1.2", then "1.10", then "".
    auto split = text.find('\0');
    std::string_view part = text.substr(0, split);
    text = split == std::string_view::npos ? std::string_view {} : text.substr(split + 1);
    return part;
}

} // namespace

// The whole input goes to url, host and percent; only the version comparisons split it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    url(text);
    host(text);
    percent(text);
    std::string_view rest = text;
    std::string_view a = nextPart(rest);
    std::string_view b = nextPart(rest);
    versions(a, b, nextPart(rest));
    return 0;
}
