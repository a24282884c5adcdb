/*
 * Turns hrefs as pages write them into absolute URLs. A reference is cleaned the way browsers
 * clean it and split into Parts. It is then either kept whole, when it has a scheme, or completed
 * from the base's parts, with dot segments removed from the path before join() puts the parts back
 * together. filePath() reuses split() to read "file:" URLs as filesystem paths. Every function
 * works on its arguments alone and keeps no state.
 */
#include "kit/web/WebURL.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/PercentEncoding.h"

#include <vector>

namespace {

struct Parts {
    std::string scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

size_t schemeLength(std::string_view url) {
    return writtenUrlScheme(url).size();
}

Parts split(std::string_view url) {
    Parts parts;
    if (const size_t length = schemeLength(url)) {
        parts.scheme = asciiLowercase(url.substr(0, length));
        url.remove_prefix(length + 1);
    }
    if (const size_t hash = url.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(url.substr(hash + 1));
        url = url.substr(0, hash);
    }
    if (const size_t question = url.find('?'); question != std::string_view::npos) {
        parts.query = std::string(url.substr(question + 1));
        url = url.substr(0, question);
    }
    if (url.starts_with("//")) {
        url.remove_prefix(2);
        const size_t slash = url.find('/');
        parts.authority = std::string(url.substr(0, slash));
        url = slash == std::string_view::npos ? std::string_view {} : url.substr(slash);
    }
    parts.path = std::string(url);
    return parts;
}

std::string join(const Parts& parts) {
    std::string out;
    if (!parts.scheme.empty()) out += parts.scheme + ":";
    if (parts.authority) out += "//" + *parts.authority;
    out += parts.path;
    if (parts.query) out += "?" + *parts.query;
    if (parts.fragment) out += "#" + *parts.fragment;
    return out;
}

// Removes "." and ".." segments; ".." never climbs above the root.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> segments;
    const bool absolute = path.starts_with('/');
    size_t start = absolute ? 1 : 0;
    bool trailingSlash = false;
    // The loop also runs when start equals the size, so a path ending in '/' yields a last empty
    // segment that keeps the slash: "/a/b/" comes back as "/a/b/".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        // Only the last segment decides the trailing slash: "/a/b/.." gives "/a/", while "/a/./b"
        // gives "/a/b". At the root ".." has nothing to pop, so "/../x" gives "/x".
        trailingSlash = false;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            trailingSlash = true;
        } else if (segment == ".") {
            trailingSlash = true;
        } else {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += "/";
        out += segments[i];
    }
    if (trailingSlash && !out.empty() && !out.ends_with('/')) out += "/";
    return out;
}

std::string mergePaths(const Parts& base, const std::string& reference) {
    if (base.authority && base.path.empty()) return "/" + reference;
    const size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return reference;
    return base.path.substr(0, slash + 1) + reference;
}

// What browsers do to a written href: strip surrounding whitespace, drop tabs and line breaks,
// escape spaces and non-ASCII bytes. Nothing for other control characters.
std::optional<std::string> cleaned(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    std::string out;
    static const char* kHex = "0123456789ABCDEF";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') continue;
        // Tabs and line breaks were already skipped; any other control byte or DEL makes the whole
        // reference unusable, and resolve() then gives nothing.
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        // Each byte is escaped on its own in upper-case hex, so "a b" becomes "a%20b" and every
        // byte of a UTF-8 character gets its own escape; a '%' already written is left as it is.
        if (byte == ' ' || byte >= 0x80) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

std::string WebURL::scheme(std::string_view url) {
    return urlScheme(url);
}

std::optional<std::string> WebURL::resolve(std::string_view base, std::string_view reference) {
    const auto text = cleaned(reference);
    if (!text) return std::nullopt;
    Parts ref = split(*text);
    // A reference with its own scheme is already absolute: the base is neither cleaned nor
    // checked, and only the path's dot segments are removed.
    if (!ref.scheme.empty()) {
        ref.path = removeDotSegments(ref.path);
        return join(ref);
    }
    const auto baseText = cleaned(base);
    if (!baseText) return std::nullopt;
    const Parts baseParts = split(*baseText);
    // A relative reference needs an absolute, hierarchical base ("about:blank" is neither).
    if (baseParts.scheme.empty() || (!baseParts.authority && !baseParts.path.starts_with('/')))
        return std::nullopt;
    Parts out;
    out.scheme = baseParts.scheme;
    out.fragment = ref.fragment;
    if (ref.authority) {
        out.authority = ref.authority;
        out.path = removeDotSegments(ref.path);
        out.query = ref.query;
        return join(out);
    }
    out.authority = baseParts.authority;
    if (ref.path.empty()) {
        out.path = baseParts.path;
        out.query = ref.query ? ref.query : baseParts.query;
    } else {
        // A relative path is merged with the base's directory before dots are removed: "../c" on
        // "/a/b" becomes "/a/../c" and then "/c".
        out.path = removeDotSegments(ref.path.starts_with('/') ? ref.path : mergePaths(baseParts, ref.path));
        out.query = ref.query;
    }
    return join(out);
}

std::optional<std::string> WebURL::filePath(std::string_view url) {
    const Parts parts = split(url);
    if (parts.scheme != "file") return std::nullopt;
    if (parts.authority && !parts.authority->empty() && *parts.authority != "localhost") return std::nullopt;
    auto decoded = PercentEncoding::decode(parts.path);
    if (!decoded || !decoded->starts_with('/')) return std::nullopt;
    if (decoded->find('\0') != std::string::npos) return std::nullopt;
    return removeDotSegments(*decoded);
}

std::string WebURL::withoutFragment(std::string_view url) {
    // Cuts at the first '#'; with none, find() gives npos and substr keeps the whole text.
    return std::string(url.substr(0, url.find('#')));
}
