/*
 * Splits an incoming URL into scheme, host, path and a map of percent-decoded query fields, and
 * reads fields back as text or whole numbers. Parsing is all or nothing: a single bad escape
 * rejects the whole URL.
 */
#include "kit/sdk/SDKIncomingURL.h"

#include "kit/foundation/NSURL.h"
#include "kit/foundation/PercentEncoding.h"

#include <charconv>

std::optional<SDKIncomingURL> SDKIncomingURL::parse(std::string_view text) {
    auto url = NSURL::URLWithString(text);
    if (!url || url->scheme().empty() || url->host().empty()) return std::nullopt;
    SDKIncomingURL result;
    result.scheme = url->scheme();
    result.host = url->host();
    result.path = url->path();
    if (!url->query()) return result;
    std::string_view query = *url->query();
    // Empty items, as in "a=1&&b=2", are skipped. An item without "=" becomes a field with an
    // empty value, and a repeated name keeps its last value.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        auto name = PercentEncoding::decode(pair.substr(0, eq));
        auto value = PercentEncoding::decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        result.fields[*name] = *value;
    }
    return result;
}

std::string SDKIncomingURL::field(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string {} : it->second;
}

std::optional<int> SDKIncomingURL::intField(const std::string& name) const {
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    int value = 0;
    const auto& text = it->second;
    // from_chars must consume the whole text: "12" gives 12, while "12x", "+3", " 7" or a value
    // beyond int's range give nothing.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
