/*
 * Wraps PCRE2 so that each pattern is compiled once into a shared Code, which frees it when the
 * last Regex copy goes away. Every search runs through the private match. firstMatch, matches and
 * matchesWhole differ only in where the search starts and whether it is anchored. Each call makes
 * its own match data, so concurrent searches share nothing they change.
 */
#include "kit/foundation/Regex.h"

// pcre2.h needs the code unit width defined before it is included, and 8 selects the byte-wide
// UTF-8 functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

struct Regex::Code {
    pcre2_code* code {nullptr};
    ~Code() { pcre2_code_free(code); }
};

namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

} // namespace

Result<Regex> Regex::compile(std::string_view pattern, int options) {
    // With PCRE2_MATCH_INVALID_UTF, a subject with invalid UTF-8 is searched around its bad bytes
    // instead of failing, and PCRE2_UCP gives \w, \d and \s their Unicode meaning.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options & static_cast<int>(Option::CaseInsensitive)) flags |= PCRE2_CASELESS;
    if (options & static_cast<int>(Option::DotMatchesLineSeparators)) flags |= PCRE2_DOTALL;
    if (options & static_cast<int>(Option::AnchorsMatchLines)) flags |= PCRE2_MULTILINE;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
        &errorCode, &errorOffset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        return makeError("regex",
            std::string(reinterpret_cast<char*>(message)) + " at offset " + std::to_string(errorOffset),
            errorCode);
    }
    // Code's destructor frees the pattern, so from here ownership rests with the shared pointer
    // that every copy of this Regex holds.
    auto shared = std::make_shared<Code>();
    shared->code = code;
    return Regex(std::move(shared));
}

std::optional<Regex::Match> Regex::match(std::string_view subject, size_t start, bool whole) const {
    if (start > subject.size()) return std::nullopt;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(m_code->code, nullptr));
    uint32_t flags = whole ? PCRE2_ANCHORED | PCRE2_ENDANCHORED : 0;
    int count = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
        flags, data.get(), nullptr);
    // No match and any error both come back as nothing.
    if (count <= 0) return std::nullopt;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    uint32_t pairs = pcre2_get_ovector_count(data.get());
    Match found;
    found.range = {ovector[0], ovector[1] - ovector[0]};
    uint32_t groups = 0;
    // Every capture group of the pattern gets an entry, so groups always has the pattern's count,
    // and a group left unset or beyond the ovector's pairs becomes nullopt.
    pcre2_pattern_info(m_code->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    for (uint32_t i = 1; i <= groups; ++i) {
        if (i < pairs && ovector[2 * i] != PCRE2_UNSET)
            found.groups.push_back(Range {ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]});
        else
            found.groups.push_back(std::nullopt);
    }
    return found;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view subject, size_t start) const {
    return match(subject, start, false);
}

std::vector<Regex::Match> Regex::matches(std::string_view subject) const {
    std::vector<Match> all;
    size_t start = 0;
    while (auto found = match(subject, start, false)) {
        // Take an empty match at offset 3 just before a three-byte character: start moves to 4,
        // then skips continuation bytes 4 and 5 to reach 6, so the loop never finds the same empty
        // match again.
        start = found->range.offset + found->range.length;
        bool empty = found->range.length == 0;
        all.push_back(std::move(*found));
        if (!empty) continue;
        // After an empty match, step over one whole UTF-8 character.
        if (start >= subject.size()) break;
        ++start;
        while (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
            ++start;
    }
    return all;
}

bool Regex::matchesWhole(std::string_view subject) const {
    return match(subject, 0, true).has_value();
}
