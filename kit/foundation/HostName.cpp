#include "kit/foundation/HostName.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/Log.h"

#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace HostName {
namespace {

constexpr const char* kDomain = "url";

Error refused(const std::string& why) {
    return makeError(kDomain, why, kRefusedHost);
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool hasAceLabel(std::string_view host) {
    for (size_t start = 0; start <= host.size();) {
        const size_t end = std::min(host.find('.', start), host.size());
        if (end - start >= 4 && equalsIgnoringAsciiCase(host.substr(start, 4), "xn--")) return true;
        start = end + 1;
    }
    return false;
}

/// The URL standard's forbidden domain code points: what no host may hold once mapped, the
/// delimiters among them. The mapping turns fullwidth and compatibility forms into delimiters
/// ("＠" into "@", "℀" into "a/c"), and such a host would send the link to another host than
/// the one shown; "\\" ends a host for browsers as "/" does. Anything else (an underscore, "!",
/// "~") browsers look up as written, and so it passes here.
bool isForbiddenDomainCodePoint(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return true; // controls, the blank, DEL, and no ASCII
    return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

bool holdsForbiddenDomainCodePoint(std::string_view host) {
    return std::any_of(host.begin(), host.end(), isForbiddenDomainCodePoint);
}

/// "[address]" holding an IPv6 address and nothing else, as browsers take one.
bool isBracketedIPv6Address(std::string_view host) {
    if (host.size() < 3 || !host.starts_with('[') || !host.ends_with(']')) return false;
    const std::string address(host.substr(1, host.size() - 2));
    if (address.find('\0') != std::string::npos) return false;
    in6_addr parsed {};
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The host with its %XX escapes decoded, as browsers read a host; none when one is malformed.
std::optional<std::string> unescaped(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    for (size_t i = 0; i < host.size(); ++i) {
        if (host[i] != '%') {
            out += host[i];
            continue;
        }
        const int high = i + 2 < host.size() ? hexValue(host[i + 1]) : -1;
        const int low = high < 0 ? -1 : hexValue(host[i + 2]);
        if (low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool isUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

struct IdnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

/// UTS-46 as the URL standard asks of browsers: non-transitional (ß, ς and the joiners are
/// kept, never mapped away), with the bidi and joiner (CONTEXTJ) checks. Hyphen placement and
/// DNS lengths are not checked there, so their findings do not refuse a host here either.
Result<std::string> uts46AsciiForm(const std::string& host) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaClose> idna(
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status));
    if (U_FAILURE(status)) return refused("the link's host cannot be converted here");
    std::string out(host.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna.get(), host.data(), static_cast<int32_t>(host.size()),
        out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<size_t>(length));
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        length = uidna_nameToASCII_UTF8(idna.get(), host.data(), static_cast<int32_t>(host.size()),
            out.data(), static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status)) return refused("the link's host has no ASCII form");
    constexpr uint32_t kNotChecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
        | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
        | UIDNA_ERROR_HYPHEN_3_4;
    const uint32_t errors = info.errors & ~kNotChecked;
    if (errors & UIDNA_ERROR_CONTEXTJ)
        return refused("the link's host holds a zero-width joiner or non-joiner where none may stand");
    if (errors) return refused("the link's host has no ASCII form");
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace

std::optional<std::pair<size_t, size_t>> hostRange(std::string_view url) {
    const std::string_view scheme = writtenUrlScheme(url);
    if (scheme.empty() || url.substr(scheme.size(), 3) != "://") return std::nullopt;
    const size_t start = scheme.size() + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::string_view authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    const size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    // A bracketed IPv6 address ends at its bracket; anything else at its port.
    size_t hostEnd = authority.size();
    if (authority.substr(hostStart, 1) == "[") {
        if (const size_t bracket = authority.find(']', hostStart); bracket != std::string_view::npos)
            hostEnd = bracket + 1;
    } else if (const size_t colon = authority.rfind(':');
               colon != std::string_view::npos && colon >= hostStart) {
        hostEnd = colon;
    }
    return std::pair {start + hostStart, start + hostEnd};
}

Result<std::string> asciiForm(std::string_view host) {
    if (host.starts_with('[')) { // an address, never a name
        if (!isBracketedIPv6Address(host)) return refused("the link's host is a malformed address");
        return std::string(host);
    }
    const bool escaped = host.find('%') != std::string_view::npos;
    if (isAscii(host) && !escaped && !hasAceLabel(host)) {
        if (holdsForbiddenDomainCodePoint(host))
            return refused("the link's host \"" + escapedForLog(host) + "\" is no host name");
        return std::string(host);
    }
    const auto text = unescaped(host);
    if (!text) return refused("the link's host holds a malformed escape");
    if (!isUtf8(*text)) return refused("the link's host is not UTF-8 text");
    auto converted = uts46AsciiForm(*text);
    if (!converted) return converted.error();
    if (converted->empty()) return refused("the link's host has no ASCII form");
    if (holdsForbiddenDomainCodePoint(*converted))
        return refused(
            "the link's host turns into \"" + escapedForLog(*converted) + "\", which is no host name");
    // An ACE name written plainly goes on as written once it passed.
    if (!escaped && isAscii(host)) return std::string(host);
    return converted;
}

Result<std::string> withAsciiHost(std::string_view url) {
    const auto range = hostRange(url);
    if (!range) return std::string(url);
    const std::string_view host = url.substr(range->first, range->second - range->first);
    auto ascii = asciiForm(host);
    if (!ascii) return ascii.error();
    if (*ascii == host) return std::string(url);
    return std::string(url.substr(0, range->first)) + *ascii + std::string(url.substr(range->second));
}

} // namespace HostName
