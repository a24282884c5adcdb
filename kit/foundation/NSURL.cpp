#include "kit/foundation/NSURL.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/PercentEncoding.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Printable ASCII without space and the characters that never appear unescaped in a URL.
bool isAllowedCharacter(char c) {
    auto byte = static_cast<unsigned char>(c);
    // Rejects space, control characters, DEL and every non-ASCII byte.
    if (byte <= 0x20 || byte >= 0x7F) return false;
    return std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos;
}

bool validText(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isAllowedCharacter(text[i])) return false;
        // A '%' needs two hex digits after it: "a%2F" passes, while "a%2" fails because i + 2
        // reaches the end.
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return false;
    }
    return true;
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

} // namespace

std::optional<NSURL> NSURL::URLWithString(std::string_view text) {
    if (text.empty() || !validText(text)) return std::nullopt;
    NSURL url;
    url.m_text = std::string(text);
    std::string_view rest = text;

    // The fragment is cut first, so a '?' inside it stays in the fragment. The query is cut before
    // the scheme, so a ':' in the query cannot be taken as the scheme separator.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.m_fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        std::string_view scheme = rest.substr(0, colon);
        // A colon after a slash belongs to the path, so "/x:y" has no scheme.
        if (scheme.find('/') == std::string_view::npos) {
            if (!validScheme(scheme)) return std::nullopt;
            url.m_scheme = asciiLowercase(scheme);
            rest = rest.substr(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        url.m_hasAuthority = true;
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash);
        // The last '@' separates the user info, so "u@x@host" gives user "u@x" and host "host".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view info = authority.substr(0, at);
            authority = authority.substr(at + 1);
            auto colon = info.find(':');
            url.m_user = std::string(info.substr(0, colon));
            if (colon != std::string_view::npos) url.m_password = std::string(info.substr(colon + 1));
        }
        std::string_view portText;
        // A bracketed host such as "[::1]:8080" keeps its inner colons, giving host "::1" and port
        // 8080.
        if (authority.starts_with("[")) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            url.m_host = std::string(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty() && after[0] != ':') return std::nullopt;
            if (!after.empty()) portText = after.substr(1);
        } else {
            auto colon = authority.find(':');
            url.m_host = std::string(authority.substr(0, colon));
            if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        }
        if (!portText.empty()) {
            // At most five digits are allowed, which keeps the int from overflowing before the
            // 65535 check; "65536" is refused. "host:" leaves the port unset.
            if (portText.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            url.m_port = port;
        }
    }
    // With an authority, the path is either empty or starts with '/'.
    url.m_path = std::string(rest);
    return url;
}

NSURL NSURL::fileURLWithPath(std::string_view path) {
    // A relative path starts from the current folder: after "file://" its first part would read
    // as a host and port, and "a:b" would not parse at all.
    std::string absolute(path);
    if (!absolute.starts_with('/')) {
        std::error_code error;
        std::string folder = std::filesystem::current_path(error).string();
        // If current_path fails, the folder is empty and becomes "/", so the path is taken from
        // the root.
        if (error || !folder.ends_with('/')) folder += '/';
        absolute = folder + absolute;
    }
    std::string text = "file://"
        + PercentEncoding::encode(absolute, std::string(PercentEncoding::kUnreserved) + "/!$&'()*+,;=:@");
    return *URLWithString(text);
}

std::string NSURL::path() const {
    // Text that does not decode is returned as stored.
    return PercentEncoding::decode(m_path).value_or(m_path);
}

std::string NSURL::lastPathComponent() const {
    std::string decoded = path();
    // Trailing slashes are dropped first, so "/a/b//" gives "b". An empty path gives "".
    while (decoded.size() > 1 && decoded.back() == '/')
        decoded.pop_back();
    if (decoded == "/") return "/";
    auto slash = decoded.rfind('/');
    return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

std::string NSURL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // A leading dot is not an extension: ".profile" gives "", while "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}
