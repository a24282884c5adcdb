#pragma once

#include "kit/foundation/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A compiled regular expression over UTF-8 text with Unicode semantics: a character class
/// such as [一-龥] spans code points, and \s, \w and \d know Unicode. Offsets are in bytes of
/// the subject. Any queue: a compiled expression is immutable and shared by copies.
class Regex {
public:
    enum class Option { None = 0, CaseInsensitive = 1, DotMatchesLineSeparators = 2, AnchorsMatchLines = 4 };

    struct Range {
        size_t offset {0};
        size_t length {0};
    };
    struct Match {
        Range range;
        /// Capture groups 1..n; nothing for a group that took no part in the match.
        std::vector<std::optional<Range>> groups;
        std::string_view text(std::string_view subject) const {
            return subject.substr(range.offset, range.length);
        }
    };

    /// Fails with the compiler's message for an invalid pattern.
    [[nodiscard]] static Result<Regex> compile(std::string_view pattern, int options = 0);

    std::optional<Match> firstMatch(std::string_view subject, size_t start = 0) const;
    std::vector<Match> matches(std::string_view subject) const;
    /// Whether the whole subject matches, from its first byte to its last.
    bool matchesWhole(std::string_view subject) const;

private:
    struct Code;
    explicit Regex(std::shared_ptr<const Code> code)
        : m_code(std::move(code)) { }
    std::optional<Match> match(std::string_view subject, size_t start, bool whole) const;

    std::shared_ptr<const Code> m_code;
};

inline int operator|(Regex::Option a, Regex::Option b) {
    return static_cast<int>(a) | static_cast<int>(b);
}
