#pragma once

#include "kit/foundation/AsciiText.h"
#include "kit/net/HttpStatusCodes.h"
#include "kit/net/MultipartFormData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using FormParameters = std::vector<std::pair<std::string, std::string>>;

/// "a=1&b=x%20y": each name and value percent-escaped (only unreserved characters stay).
std::string formUrlEncoded(const FormParameters& parameters);
std::string percentEscaped(std::string_view text);
/// The URL with the parameters added to its query ("?" or "&" as needed).
std::string urlWithQuery(const std::string& url, const FormParameters& parameters);
/// The URL as logs may show it: the values of access_token, client_secret, sig and oauth_token
/// in its query and fragment become "<redacted>".
std::string redactedURL(std::string_view url);

/// One HTTP request: method, URL, headers and body, with the time-out, the bounds on what an
/// answer may cost (size, speed, total time) and the status codes that count as an answer. A
/// plain value; any queue.
struct HttpRequest {
    /// Documents (JSON, pages, pictures) are small; a larger answer is refused.
    static constexpr uint64_t kMaxDocumentBytes = 16ull << 20;
    /// The cap for downloaded files: the most an archive may unpack to.
    static constexpr uint64_t kMaxDownloadBytes = 256ull << 20;
    /// Slower than this over a whole time-out window, a transfer is given up.
    static constexpr long kMinimumBytesPerSecond = 512;

    std::string method {"GET"};
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// When set, the body is this multipart form and `body` is not sent.
    std::shared_ptr<const MultipartFormData> multipart;
    /// Seconds to connect, and seconds without any byte moving before the request fails.
    double timeoutSeconds {60};
    /// How many times a timed-out request is sent again before it fails.
    int timeoutRetries {0};
    /// The most body bytes the answer may carry (for a download, the whole file's length); a
    /// declared Content-Length above it fails at once, a longer body as soon as it passes it.
    uint64_t maxBodyBytes {kMaxDocumentBytes};
    /// The slowest average speed over `timeoutSeconds` before the request fails, so a server
    /// that trickles its answer cannot hold it open for ever.
    long minimumBytesPerSecond {kMinimumBytesPerSecond};
    /// Seconds the whole request may take; 0 sets no bound beyond the minimum speed.
    double deadlineSeconds {0};
    HttpStatusCodes acceptedStatusCodes {HttpStatusCodes::successful()};

    static HttpRequest get(std::string url, const FormParameters& parameters = {});
    static HttpRequest postForm(std::string url, const FormParameters& parameters);
    /// The parameters become fields ahead of the form's own parts.
    static HttpRequest postMultipart(
        std::string url, const FormParameters& parameters, const MultipartFormData& form);

    void setHeader(std::string name, std::string value);
    std::string header(std::string_view name) const;
};

/// An answer: status, headers (names as sent), the effective URL after redirects, how many
/// redirects the transfer followed and, for requests that are not downloads, the body. The
/// effective URL is written as the transfer sent it (lower-case scheme, ASCII host, no dot
/// segments), so only `redirectCount` says whether the answer came from elsewhere.
struct HttpResponse {
    int statusCode {0};
    std::string url;
    int redirectCount {0};
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(std::string_view name) const;
};

/// Error codes of the "http" domain besides HTTP statuses (which carry the status itself).
enum HttpErrorCode : int {
    kHttpErrorUnknown = -1,
    kHttpErrorCancelled = -999,
    kHttpErrorBadURL = -1000,
    kHttpErrorTimedOut = -1001,
    kHttpErrorUnsupportedURL = -1002,
    kHttpErrorCannotFindHost = -1003,
    kHttpErrorCannotConnectToHost = -1004,
    kHttpErrorNetworkConnectionLost = -1005,
    kHttpErrorBadServerResponse = -1011,
    kHttpErrorDataLengthExceedsMaximum = -1103,
    kHttpErrorCannotWriteFile = -3003,
};
