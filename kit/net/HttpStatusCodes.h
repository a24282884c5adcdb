#pragma once

#include <utility>
#include <vector>

/// A set of HTTP status codes kept as ranges; the codes a request accepts as an answer.
/// Any queue: a plain value.
class HttpStatusCodes {
public:
    HttpStatusCodes() = default;
    /// 200 to 299, what a request accepts unless told otherwise.
    static HttpStatusCodes successful();

    void add(int code) { addRange(code, code); }
    void addRange(int first, int last);
    void add(const HttpStatusCodes& codes);
    bool contains(int code) const;
    bool isEmpty() const { return m_ranges.empty(); }

    friend bool operator==(const HttpStatusCodes&, const HttpStatusCodes&) = default;

private:
    std::vector<std::pair<int, int>> m_ranges; // sorted, disjoint, inclusive
};
