/*
 * Reads the push server's document and its fields leniently. parseDocument first rewrites each CR
 * LF inside a JSON string to the marker, since a raw line break inside a string would make the
 * JSON invalid, and numberedMessage later splits such a text at the marker into numbered lines.
 * The field readers return nothing for a value that is not an object, a missing key or a value of
 * the wrong type, and they accept integers from JSON numbers or decimal texts. The link checks
 * accept only http and https addresses with a host; webLink leaves that decision to DesktopOpener.
 */
#include "services/PushDocumentFields.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/CheckedCast.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSURL.h"
#include "kit/sdk/DesktopOpener.h"

#include <cctype>
#include <charconv>

namespace PushDocumentFields {

std::string markLineBreaksInStrings(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // A backslash copies the next character with it, so an escaped quote never flips inString,
        // and a doubled backslash before a quote still lets that quote end the string.
        if (inString && c == '\\' && i + 1 < json.size()) {
            out += c;
            out += json[++i]; // an escaped quote does not end the string
            continue;
        }
        if (c == '"') inString = !inString;
        // Only a CR followed by an LF inside a string is replaced; a lone CR, a lone LF, and any
        // break between tokens are copied unchanged.
        if (inString && c == '\r' && i + 1 < json.size() && json[i + 1] == '\n') {
            out += kLineBreakMarker;
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

std::optional<Value> parseDocument(std::string_view reply) {
    auto parsed = JSON::parse(markLineBreaksInStrings(reply));
    // A reply that parses to an array, a number or a text is refused just like one that does not
    // parse.
    if (!parsed || !parsed->isDict()) return std::nullopt;
    return std::move(*parsed);
}

std::optional<int64_t> integerField(const Value& dict, std::string_view key) {
    if (!dict.isDict()) return std::nullopt;
    const Value* value = dict.find(key);
    if (!value) return std::nullopt;
    if (value->isInt()) return value->toInteger();
    if (value->isReal()) return checkedCast<int64_t>(value->toDouble());
    if (!value->isString()) return std::nullopt;
    return integerFromText(value->asString());
}

std::optional<int> intField(const Value& dict, std::string_view key) {
    const auto number = integerField(dict, key);
    return number ? checkedCast<int>(*number) : std::nullopt;
}

std::optional<int64_t> integerFromText(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only leading blanks are skipped, and trailing text is not checked: "12abc" reads as 12,
    // while "+5" and "abc" read as missing.
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return number;
}

std::optional<std::string> textField(const Value& dict, std::string_view key) {
    if (!dict.isDict()) return std::nullopt;
    const Value* value = dict.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

std::vector<std::string> textsField(const Value& dict, std::string_view key) {
    std::vector<std::string> texts;
    const Value* value = dict.isDict() ? dict.find(key) : nullptr;
    // A missing key or a value that is not an array gives an empty list rather than nothing.
    if (!value || !value->isArray()) return texts;
    for (const Value& entry : value->asArray())
        if (entry.isString()) texts.push_back(entry.asString());
    return texts;
}

std::string numberedMessage(std::string_view content) {
    std::string out;
    const std::string_view marker = kLineBreakMarker;
    int number = 1;
    while (true) {
        const size_t at = content.find(marker);
        // For example, "a", the marker, then "b" gives "1. a\r\n2. b"; an empty content gives "1.
        // ", and substr with npos takes the rest of the text on the last pass.
        out += (number == 1 ? "" : "\r\n") + std::to_string(number) + ". ";
        out += content.substr(0, at);
        if (at == std::string_view::npos) break;
        content.remove_prefix(at + marker.size());
        ++number;
    }
    return out;
}

bool isWebLink(std::string_view url) {
    const std::string scheme = urlScheme(url);
    // Only the http and https schemes are passed on to URL parsing, and the parsed address must
    // still have a non-empty host.
    if (scheme != "http" && scheme != "https") return false;
    auto parsed = NSURL::URLWithString(std::string(url));
    return parsed && !parsed->host().empty();
}

Result<std::string> webLink(std::string_view url) {
    return DesktopOpener::webLinkToOpen(std::string(url));
}

} // namespace PushDocumentFields
