/*
 * Builds request values and the URL text they carry: percent-escaping, form encoding, joining a
 * query into a URL, and redacting URLs for logs. The file also holds the header lookup shared by
 * requests and responses, where names match ignoring ASCII case.
 */
#include "kit/net/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return equalsIgnoringAsciiCase(a, b);
}

std::string headerValue(
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
    // Returns the first matching header. A missing header and an empty value both give "".
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return {};
}

} // namespace

std::string percentEscaped(std::string_view text) {
    // Each other byte becomes three characters with upper-case hex: a space (0x20) becomes "%20",
    // and each byte of a multi-byte UTF-8 character is escaped on its own.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Iterating as unsigned char keeps std::isalnum defined for bytes above 127.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string formUrlEncoded(const FormParameters& parameters) {
    std::string out;
    for (const auto& [name, value] : parameters) {
        if (!out.empty()) out += '&';
        // Order and duplicate names are kept as given.
        out += percentEscaped(name) + "=" + percentEscaped(value);
    }
    return out;
}

std::string urlWithQuery(const std::string& url, const FormParameters& parameters) {
    if (parameters.empty()) return url;
    // Parameters go before any fragment: "a?x=1#top" plus b=2 gives "a?x=1&b=2#top".
    const auto fragment = url.find('#');
    std::string head = url.substr(0, fragment);
    const std::string tail = fragment == std::string::npos ? std::string() : url.substr(fragment);
    // With no '?', the joiner is '?'. With a query ending in '?' or '&', nothing is added (0).
    // Otherwise it is '&'.
    const char joiner
        = head.find('?') == std::string::npos ? '?' : (head.back() == '?' || head.back() == '&' ? 0 : '&');
    if (joiner) head += joiner;
    return head + formUrlEncoded(parameters) + tail;
}

std::string redactedURL(std::string_view url) {
    static constexpr std::string_view kSecretNames[]
        = {"access_token", "client_secret", "sig", "oauth_token"};
    std::string out;
    size_t start = 0;
    // Redaction starts after the first '?' or '#', and pairs are split on both '&' and '#', so
    // secrets in the fragment are hidden too.
    const size_t query = url.find_first_of("?#");
    if (query == std::string_view::npos) return std::string(url);
    out.append(url.substr(0, query + 1));
    start = query + 1;
    while (start <= url.size()) {
        size_t end = url.find_first_of("&#", start);
        if (end == std::string_view::npos) end = url.size();
        const std::string_view pair = url.substr(start, end - start);
        // The name runs to the first '='. A pair without '=' is copied unchanged even when its
        // name is secret.
        const std::string_view name = pair.substr(0, pair.find('='));
        bool secret = false;
        for (auto candidate : kSecretNames)
            secret = secret || name == candidate;
        // "x?sig=abc&b=1" becomes "x?sig=<redacted>&b=1"; names match case-sensitively.
        out.append(secret && pair.find('=') != std::string_view::npos ? std::string(name) + "=<redacted>"
                                                                      : std::string(pair));
        if (end == url.size()) break;
        // The separator that ended the pair is copied, so '&' and '#' stay in place.
        out.push_back(url[end]);
        start = end + 1;
    }
    return out;
}

HttpRequest HttpRequest::get(std::string url, const FormParameters& parameters) {
    HttpRequest request;
    request.url = urlWithQuery(url, parameters);
    return request;
}

HttpRequest HttpRequest::postForm(std::string url, const FormParameters& parameters) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = formUrlEncoded(parameters);
    // setHeader replaces any Content-Type already present.
    request.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    return request;
}

HttpRequest HttpRequest::postMultipart(
    std::string url, const FormParameters& parameters, const MultipartFormData& form) {
    // Builds a new form, so the caller's form is left unchanged.
    auto all = std::make_shared<MultipartFormData>();
    for (const auto& [name, value] : parameters)
        all->appendField(name, value);
    for (const auto& part : form.parts())
        all->appendPart(part);
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    // With multipart set, body stays empty.
    request.multipart = std::move(all);
    return request;
}

void HttpRequest::setHeader(std::string name, std::string value) {
    // A case-insensitive match replaces the value but keeps the existing name's spelling and
    // position.
    for (auto& [key, current] : headers) {
        if (sameName(key, name)) {
            current = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

std::string HttpRequest::header(std::string_view name) const {
    return headerValue(headers, name);
}

std::string HttpResponse::header(std::string_view name) const {
    return headerValue(headers, name);
}
