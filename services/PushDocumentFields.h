#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Typed reads of the push server's documents and of opened push payloads, which come from
/// outside: a field of the wrong type reads as missing. Any queue: pure functions.
namespace PushDocumentFields {

/// The marker a line break inside a text becomes.
inline constexpr const char* kLineBreakMarker = "@换行@";

/// The text with every CR LF that lies inside a JSON string replaced by the marker; the breaks
/// between tokens stay, so the document's shape never changes.
std::string markLineBreaksInStrings(std::string_view json);
/// The reply as a document: a JSON object after the marking, else nothing.
std::optional<Value> parseDocument(std::string_view reply);

/// A decimal text (leading blanks allowed) as an integer.
std::optional<int64_t> integerFromText(std::string_view text);
/// A JSON number or a decimal text ("12", " 7"), read as an integer; a fraction drops its part
/// after the point. A number out of the integer's range reads as missing.
std::optional<int64_t> integerField(const Value& dict, std::string_view key);
/// integerField narrowed to an int, missing when out of its range.
std::optional<int> intField(const Value& dict, std::string_view key);
/// A text value only.
std::optional<std::string> textField(const Value& dict, std::string_view key);
/// The texts of an array value; entries that are not texts are skipped.
std::vector<std::string> textsField(const Value& dict, std::string_view key);

/// "1. first" then "\r\n2. second" and so on, for a content split at the marker; a content
/// of one line is still numbered 1.
std::string numberedMessage(std::string_view content);

/// Whether the link may be opened: an http or https address with a host.
bool isWebLink(std::string_view url);
/// The link as it opens: an http or https address with a host, a host in Unicode in its ASCII
/// form (see DesktopOpener::webLinkToOpen); refused with the reason.
Result<std::string> webLink(std::string_view url);

} // namespace PushDocumentFields
