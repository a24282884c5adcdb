#include "Utilities/NSURL+QueryParameters.h"

#include "kit/foundation/PercentEncoding.h"

namespace {

// A scanner that skips "&" and "?" before each scan, like the one the parser was written for.
class QueryScanner {
public:
    explicit QueryScanner(std::string_view text)
        : m_text(text) { }

    /// Scans up to (not including) the stop character; false when nothing was left to scan.
    bool scanUpTo(char stop, std::string_view& scanned) {
        while (m_at < m_text.size() && (m_text[m_at] == '&' || m_text[m_at] == '?'))
            ++m_at;
        if (m_at >= m_text.size()) return false;
        size_t end = m_text.find(stop, m_at);
        if (end == std::string_view::npos) end = m_text.size();
        scanned = m_text.substr(m_at, end - m_at);
        m_at = end;
        return !scanned.empty();
    }

private:
    std::string_view m_text;
    size_t m_at {0};
};

} // namespace

namespace NSURLQueryParameters {

Value::Dict parametersDictionaryFromQuery(std::string_view text) {
    Value::Dict params;
    QueryScanner scanner(text);
    std::string_view piece;
    scanner.scanUpTo('?', piece); // everything before the query
    while (scanner.scanUpTo('&', piece)) {
        size_t equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        auto name = PercentEncoding::decode(piece.substr(0, equals));
        std::string_view rest = piece.substr(equals + 1);
        std::string_view rawValue = rest.substr(0, rest.find('='));
        if (!name) continue;
        auto value = PercentEncoding::decode(rawValue);
        if (!value) {
            params.erase(*name);
            continue;
        }
        params.insert_or_assign(*name, Value(std::move(*value)));
    }
    return params;
}

} // namespace NSURLQueryParameters
