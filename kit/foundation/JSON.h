#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <span>
#include <string>
#include <string_view>

/// JSON documents to and from Value. Any queue: pure functions.
namespace JSON {

/// Longer texts are refused unread.
constexpr size_t kMaxTextSize = 32 * 1024 * 1024;
/// A parse holds at most this many bytes per byte of text, plus the floor, which lets any small
/// text through whatever its shape. Every JSON text the app reads comes from outside.
constexpr size_t kMemoryPerTextByte = 4;
constexpr size_t kMemoryFloor = 128 * 1024;

/// Parses a UTF-8 JSON text; a lone scalar ("fragment") is accepted. Integers that fit 64 bits
/// read as integers, others as reals. Texts nested more than 512 deep are refused as soon as the
/// parser reaches that depth, and texts whose values would take more memory than the budget
/// above (an array of one-digit numbers, say) before more than that is built.
[[nodiscard]] Result<Value> parse(std::string_view text);
[[nodiscard]] Result<Value> parse(std::span<const uint8_t> bytes);

/// The memory a parse of a text of this many bytes may hold.
constexpr size_t memoryBudgetFor(size_t textBytes) {
    return kMemoryPerTextByte * textBytes + kMemoryFloor;
}
/// The same with the budget of a text of `budgetTextBytes`, when that is larger than the text:
/// for a stored compact copy of a document that was accepted as a longer text.
[[nodiscard]] Result<Value> parse(std::string_view text, size_t budgetTextBytes);
/// The message of the error of a text refused for the memory its values would take.
constexpr const char* kTooMuchMemoryMessage = "json text would take too much memory";

enum class Style { Compact, Pretty };
/// Writes a value as JSON. Data, dates and non-finite reals have no JSON form and fail.
[[nodiscard]] Result<std::string> write(const Value& value, Style style = Style::Compact);

/// Whether write() would succeed.
bool isValidJSONObject(const Value& value);

} // namespace JSON
