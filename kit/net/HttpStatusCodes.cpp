/*
 * Keeps accepted status codes as sorted, disjoint, inclusive ranges, merging after every addition
 * so contains() scans a short list.
 */
#include "kit/net/HttpStatusCodes.h"

#include <algorithm>

HttpStatusCodes HttpStatusCodes::successful() {
    HttpStatusCodes codes;
    codes.addRange(200, 299);
    return codes;
}

void HttpStatusCodes::addRange(int first, int last) {
    // A reversed range adds nothing.
    if (first > last) return;
    m_ranges.emplace_back(first, last);
    std::sort(m_ranges.begin(), m_ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& range : m_ranges) {
        // Adjacent ranges merge as well as overlapping ones: [200,299] plus 300 becomes [200,300].
        if (!merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    m_ranges = std::move(merged);
}

void HttpStatusCodes::add(const HttpStatusCodes& codes) {
    for (const auto& [first, last] : codes.m_ranges)
        addRange(first, last);
}

bool HttpStatusCodes::contains(int code) const {
    return std::any_of(m_ranges.begin(), m_ranges.end(),
        [code](const auto& range) { return code >= range.first && code <= range.second; });
}
