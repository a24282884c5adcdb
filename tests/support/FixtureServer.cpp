/*
 * A loopback HTTP/1.1 server for tests, answering each connection on its own thread. The accept
 * thread waits on the listening socket and a wake pipe. Each connection reads a head and a body,
 * either chunked or by Content-Length, and records the request under m_mutex. It then picks a
 * handler: an exact route first, otherwise the longest matching prefix. The answer is sent with
 * "Connection: close" and can be throttled in pieces, held at a FixtureGate or cut short. m_mutex
 * guards the routes, recorded requests, gates and connection threads; stop() wakes, opens and
 * joins them all in a fixed order.
 */
#include "tests/support/FixtureServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Header bytes are capped only while no terminator has been found; the body cap applies to both
// framings; the read timeout is the total of empty poll slices within one fill().
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr int kReadTimeoutMs = 5000;

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Also drops a trailing '\r', which getline leaves on CRLF lines; for example " text/html\r"
// becomes "text/html". A text of only blanks gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// '+' becomes a space, and "%XX" is decoded only when both following characters are hex digits;
// anything else is copied as is. For example "a%2Fb+c" gives "a/b c", and "%G1" stays "%G1".
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1])
            && std::isxdigit((unsigned char)text[i + 2])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Statuses not listed here get the generic phrase "Status"; the number is still sent unchanged.
std::string reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. A send that times
// out under SO_SNDTIMEO, or that returns zero, also ends in false.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

/// Reads from a connection with a bound on each wait, keeping what came past the headers.
class Reader {
public:
    Reader(int fd, const std::atomic<bool>& stopping)
        : m_fd(fd)
        , m_stopping(stopping) { }

    // Waits in 50 ms slices, so one call gives up after 100 empty slices (5000 ms), on a poll
    // error or once stopping is set. It then takes up to 16 KiB per recv and reports false on end
    // of stream.
    bool fill() {
        pollfd p {m_fd, POLLIN, 0};
        // Short waits so that a stopping server does not wait for a quiet client.
        int waited = 0;
        for (;;) {
            const int ready = ::poll(&p, 1, 50);
            if (ready > 0) break;
            if (ready < 0 || m_stopping || (waited += 50) >= kReadTimeoutMs) return false;
        }
        char chunk[16384];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        m_buffer.append(chunk, static_cast<size_t>(got));
        return true;
    }

    // Keeps the CRLF of the last header line and drops the blank line after it. For "GET /
    // HTTP/1.1\r\nA: b\r\n\r\nXY" it returns "GET / HTTP/1.1\r\nA: b\r\n" and leaves "XY" buffered
    // for the body.
    std::optional<std::string> readHead() {
        for (;;) {
            const auto end = m_buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = m_buffer.substr(0, end + 2);
                m_buffer.erase(0, end + 4);
                return head;
            }
            if (m_buffer.size() > kMaxHeaderBytes || !fill()) return std::nullopt;
        }
    }

    // A size of 0 returns an empty string without reading.
    std::optional<std::string> readExactly(size_t size) {
        while (m_buffer.size() < size)
            if (!fill()) return std::nullopt;
        std::string out = m_buffer.substr(0, size);
        m_buffer.erase(0, size);
        return out;
    }

    std::optional<std::string> readLine() {
        for (;;) {
            const auto end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            if (m_buffer.size() > kMaxHeaderBytes || !fill()) return std::nullopt;
        }
    }

    // Each size line is read as hex, and strtoul stops at ';', so chunk extensions are ignored.
    // Reading size + 2 bytes consumes the CRLF after the data, but only size bytes are kept. For
    // example "5\r\nhello\r\n0\r\n\r\n" gives "hello", and a size line that does not parse counts
    // as 0 and ends the body.
    std::optional<std::string> readChunked() {
        std::string body;
        for (;;) {
            auto line = readLine();
            if (!line) return std::nullopt;
            const size_t size = std::strtoul(line->c_str(), nullptr, 16);
            if (size == 0) {
                readLine(); // the empty line after the last chunk (no trailers are sent)
                return body;
            }
            if (body.size() + size > kMaxBodyBytes) return std::nullopt;
            auto data = readExactly(size + 2);
            if (!data) return std::nullopt;
            body.append(*data, 0, size);
        }
    }

private:
    int m_fd;
    const std::atomic<bool>& m_stopping;
    std::string m_buffer;
};

// Method, target and version must all be present on the request line. The path is the target
// before '?'. Header lines without a colon are skipped, names are lowercased, and a repeated
// header keeps its last value.
std::optional<FixtureRequest> parseHead(const std::string& head) {
    std::istringstream lines(head);
    std::string requestLine;
    if (!std::getline(lines, requestLine)) return std::nullopt;
    std::istringstream parts(trimmed(requestLine));
    FixtureRequest request;
    std::string version;
    if (!(parts >> request.method >> request.target >> version)) return std::nullopt;
    const auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        request.headers[lowercased(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    }
    return request;
}

} // namespace

// Lookups ignore case because stored names are lowercased. A missing header and an empty one both
// give "".
std::string FixtureRequest::header(const std::string& name) const {
    const auto found = headers.find(lowercased(name));
    return found == headers.end() ? std::string() : found->second;
}

// GET reads the query and every other method reads the body. Empty pairs are skipped, a key
// without '=' gets "", and a repeated key keeps its last value. For example "a=1&b&a=2" gives
// a="2" and b="".
std::map<std::string, std::string> FixtureRequest::formFields() const {
    std::map<std::string, std::string> fields;
    std::istringstream pairs(method == "GET" ? query : body);
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
        if (pair.empty()) continue;
        const auto equal = pair.find('=');
        fields[percentDecoded(pair.substr(0, equal))]
            = equal == std::string::npos ? std::string() : percentDecoded(pair.substr(equal + 1));
    }
    return fields;
}

// Finds the first `; name="…"` anywhere in the body without checking the boundary. The value runs
// from the blank line after that part's headers to the next "\r\n--", or to the end of the body.
std::optional<std::string> FixtureRequest::multipartField(const std::string& name) const {
    const auto at = body.find("; name=\"" + name + "\"");
    if (at == std::string::npos) return std::nullopt;
    const auto headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string::npos) return std::nullopt;
    const auto start = headersEnd + 4;
    const auto end = body.find("\r\n--", start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Only the start of a "bytes=N-…" range is used, so "bytes=100-199" gives 100. A suffix range such
// as "bytes=-5" gives nullopt.
std::optional<size_t> FixtureRequest::rangeStart() const {
    const std::string range = header("range");
    if (range.rfind("bytes=", 0) != 0) return std::nullopt;
    const std::string first = range.substr(6);
    if (first.empty() || !std::isdigit((unsigned char)first[0])) return std::nullopt;
    return static_cast<size_t>(std::stoull(first));
}

void FixtureGate::open() {
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_changed.notify_all();
}

bool FixtureGate::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool FixtureGate::hasWaiter() const {
    std::lock_guard lock(m_mutex);
    return m_waiter;
}

// Sets m_waiter so hasWaiter() shows a paused answer. Returns once the gate opens, the server
// stops or m_boundSeconds pass, and gives no sign which one happened. The 20 ms slices exist
// because stopping is never signalled through m_changed.
void FixtureGate::wait(const std::atomic<bool>& stopping) {
    std::unique_lock lock(m_mutex);
    m_waiter = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_boundSeconds);
    // Wake now and then to notice a stopping server.
    while (!m_open && !stopping && std::chrono::steady_clock::now() < deadline)
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
}

FixtureResponse FixtureResponse::text(std::string body, int status, std::string contentType) {
    FixtureResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(contentType));
    return response;
}

FixtureResponse FixtureResponse::json(std::string body, int status) {
    return text(std::move(body), status, "application/json");
}

FixtureResponse FixtureResponse::ranged(const FixtureRequest& request, const std::string& content,
    std::string contentType, std::vector<std::pair<std::string, std::string>> validators) {
    FixtureResponse response;
    response.headers.emplace_back("Content-Type", std::move(contentType));
    response.headers.emplace_back("Accept-Ranges", "bytes");
    bool unchanged = true;
    if (const std::string condition = request.header("if-range"); !condition.empty())
        unchanged = std::any_of(validators.begin(), validators.end(),
            [&](const auto& validator) { return validator.second == condition; });
    for (auto& validator : validators)
        response.headers.push_back(std::move(validator));
    const auto start = request.rangeStart();
    if (!start || !unchanged) {
        response.body = content;
        return response;
    }
    if (*start >= content.size()) {
        response.status = 416;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size()));
        return response;
    }
    response.status = 206;
    response.body = content.substr(*start);
    response.headers.emplace_back("Content-Range",
        "bytes " + std::to_string(*start) + "-" + std::to_string(content.size() - 1) + "/"
            + std::to_string(content.size()));
    return response;
}

FixtureServer::FixtureServer() = default;

FixtureServer::~FixtureServer() {
    stop();
}

bool FixtureServer::start(uint16_t port) {
    if (m_running) return true;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return false;
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, kListenBacklog) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_stopping = false;
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// The order matters. Set the flag and write to the wake pipe, then join the accept thread so no
// new connection threads appear. Open every gate so held senders go on. Join the connection
// threads outside the lock, because answer() takes m_mutex. File descriptors are closed only after
// every user has ended.
void FixtureServer::stop() {
    if (!m_running) return;
    m_stopping = true;
    const char wake = 'x';
    [[maybe_unused]] auto written = ::write(m_wakePipe[1], &wake, 1);
    m_acceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        for (auto& gate : m_gates)
            gate->open();
        connections.swap(m_connections);
    }
    for (auto& thread : connections)
        thread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_listenFd = m_wakePipe[0] = m_wakePipe[1] = -1;
    m_running = false;
}

std::string FixtureServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

std::string FixtureServer::baseUrlWithUpperCaseScheme() const {
    return "HTTP://127.0.0.1:" + std::to_string(m_port) + "/";
}

// Spells the loopback host in full-width digits and dots; only the host text differs from
// baseUrl().
std::string FixtureServer::baseUrlWithFullWidthHost() const {
    return "http://１２７．０．０．１:" + std::to_string(m_port) + "/";
}

// Names the same base once ".." is resolved.
std::string FixtureServer::baseUrlWithDotSegment() const {
    return baseUrl() + "old/../";
}

// Drops one leading slash so the result has no double slash; for example "/a" and "a" both give
// "…/a".
std::string FixtureServer::url(const std::string& path) const {
    return baseUrl() + (path.rfind('/', 0) == 0 ? path.substr(1) : path);
}

// Route keys and lookups always start with '/'; for example "a" becomes "/a".
std::string FixtureServer::normalized(const std::string& path) {
    return path.rfind('/', 0) == 0 ? path : "/" + path;
}

// The handler holds its own copy of the response and answers the same each time.
void FixtureServer::addRoute(const std::string& path, FixtureResponse response) {
    addHandler(path, [response](const FixtureRequest&) { return response; });
}

// A later handler for the same path replaces the earlier one.
void FixtureServer::addHandler(const std::string& path, FixtureHandler handler) {
    std::lock_guard lock(m_mutex);
    m_routes[normalized(path)] = std::move(handler);
}

// The file is read again on every request, so changes made to it show up; a file that cannot be
// opened gives 404.
void FixtureServer::addFile(const std::string& path, const std::filesystem::path& file) {
    addHandler(path, [file](const FixtureRequest& request) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return FixtureResponse::text("no such file", 404);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return FixtureResponse::ranged(request, content);
    });
}

void FixtureServer::addRanged(const std::string& path, std::string content) {
    addHandler(path, [content = std::move(content)](const FixtureRequest& request) {
        return FixtureResponse::ranged(request, content);
    });
}

void FixtureServer::addPrefixHandler(const std::string& prefix, FixtureHandler handler) {
    std::lock_guard lock(m_mutex);
    m_prefixRoutes[normalized(prefix)] = std::move(handler);
}

// Whatever follows the prefix is percent-decoded, joined to the folder and normalized. The result
// gets 404 when it is empty, when its path relative to the folder begins with "..", when it is not
// a regular file, or when it cannot be opened. For example "%2e%2e/x" decodes to "../x" and is
// refused.
void FixtureServer::addDirectory(const std::string& prefix, const std::filesystem::path& folder) {
    const std::string base = normalized(prefix);
    addPrefixHandler(base, [base, folder](const FixtureRequest& request) {
        const std::string relative = percentDecoded(request.path.substr(base.size()));
        const std::filesystem::path file = (folder / relative).lexically_normal();
        const auto inside = std::filesystem::relative(file, folder.lexically_normal());
        std::ifstream in(file, std::ios::binary);
        if (relative.empty() || inside.empty() || *inside.begin() == ".."
            || !std::filesystem::is_regular_file(file) || !in)
            return FixtureResponse::text("not found", 404);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return FixtureResponse::ranged(request, content);
    });
}

// Clears the path from both exact and prefix routes.
void FixtureServer::removeRoute(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_routes.erase(normalized(path));
    m_prefixRoutes.erase(normalized(path));
}

std::vector<FixtureRequest> FixtureServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Compares the path without its query to the normalized argument.
std::vector<FixtureRequest> FixtureServer::requestsFor(const std::string& path) const {
    std::vector<FixtureRequest> found;
    std::lock_guard lock(m_mutex);
    for (const auto& request : m_requests)
        if (request.path == normalized(path)) found.push_back(request);
    return found;
}

size_t FixtureServer::requestCount(const std::string& path) const {
    return requestsFor(path).size();
}

void FixtureServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Poll errors are retried, and a byte on the wake pipe or the stopping flag ends the loop. The
// compare-exchange loop raises the high-water mark only while this count is larger. For example,
// with open 3 and most 2 it stores 3; if another thread already stored 4, most reloads as 4 and
// the loop ends. Threads are stored under the lock so stop() can join them.
void FixtureServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (m_stopping || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int open = ++m_openConnections;
        int most = m_mostConnections;
        while (open > most && !m_mostConnections.compare_exchange_weak(most, open)) { }
        // A client that stops reading must not hold a sending thread forever.
        const timeval sendBound {5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendBound, sizeof sendBound);
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, fd] {
            serveConnection(fd);
            ::close(fd);
        });
    }
}

// With "Expect: 100-continue", the interim answer goes out before the body is read. A missing
// Content-Length parses as 0. A body over the cap, a timeout or a bad head ends the connection
// without an answer. The request is recorded before its handler runs, so tests see it even while a
// handler blocks.
void FixtureServer::serveConnection(int fd) {
    // Counted until its answer starts to go out, or until it ends without one.
    struct Counted {
        std::atomic<int>& open;
        bool counted {true};
        void end() {
            if (counted) --open;
            counted = false;
        }
        ~Counted() { end(); }
    } counted {m_openConnections};
    Reader reader(fd, m_stopping);
    auto head = reader.readHead();
    if (!head) return;
    auto request = parseHead(*head);
    if (!request) return;
    if (lowercased(request->header("expect")) == "100-continue") {
        const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll(fd, proceed.data(), proceed.size());
    }
    std::optional<std::string> body;
    if (lowercased(request->header("transfer-encoding")) == "chunked") {
        body = reader.readChunked();
    } else {
        const size_t length = std::strtoull(request->header("content-length").c_str(), nullptr, 10);
        body = length > kMaxBodyBytes ? std::nullopt : reader.readExactly(length);
    }
    if (!body) return;
    request->body = std::move(*body);
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(*request);
    }
    const FixtureResponse response = answer(*request);
    counted.end();
    sendResponse(fd, *request, response);
}

// The handler is copied under the lock and called outside it, so a handler may itself add routes.
// The longest matching prefix wins. A gate is recorded so stop() can open it; if stopping has
// already begun, the gate is opened at once, because stop() may have passed its gate loop already.
FixtureResponse FixtureServer::answer(const FixtureRequest& request) {
    FixtureHandler handler;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_routes.find(request.path);
        if (found != m_routes.end()) {
            handler = found->second;
        } else {
            size_t longest = 0;
            for (const auto& [prefix, candidate] : m_prefixRoutes) {
                if (request.path.rfind(prefix, 0) == 0 && prefix.size() >= longest) {
                    handler = candidate;
                    longest = prefix.size();
                }
            }
        }
    }
    FixtureResponse response = handler ? handler(request) : FixtureResponse::text("not found", 404);
    if (FixtureLog log = m_log) log(request, response);
    if (response.gate) {
        std::lock_guard lock(m_mutex);
        if (m_stopping) response.gate->open();
        m_gates.push_back(response.gate);
    }
    return response;
}

// Content-Length is the full body size even when dropAfter cuts it, so the client sees a short
// body. HEAD gets the head only. For example, with a 1000-byte body, dropAfter 600 and
// bytesBeforeGate 200: 200 bytes go out, the gate is waited on, bytes up to 600 follow, and the
// socket is shut down.
void FixtureServer::sendResponse(int fd, const FixtureRequest& request, const FixtureResponse& response) {
    std::string head
        = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (!response.omitContentLength)
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!sendAll(fd, head.data(), head.size()) || request.method == "HEAD") return;

    const std::string& body = response.body;
    const size_t limit = std::min(body.size(), response.dropAfter.value_or(body.size()));
    const size_t gateAt = response.gate ? std::min(response.bytesBeforeGate, limit) : limit;
    size_t sent = 0;
    // chunkSize 0 sends everything up to end in one piece. The delay is clamped to the range 0 to
    // kMaxChunkDelay and comes only between pieces. Sending stops early once the server is
    // stopping.
    auto sendUpTo = [&](size_t end) {
        const size_t step = response.chunkSize ? response.chunkSize : end;
        const double delay = std::clamp(response.chunkDelaySeconds, 0.0, kMaxChunkDelay);
        while (sent < end && !m_stopping) {
            const size_t size = std::min(step, end - sent);
            if (!sendAll(fd, body.data() + sent, size)) return false;
            sent += size;
            if (delay > 0 && sent < end) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        }
        return sent == end;
    };
    if (!sendUpTo(gateAt)) return;
    if (response.gate) response.gate->wait(m_stopping);
    if (m_stopping) return;
    sendUpTo(limit);
    // A drop closes the connection abruptly so the client sees a short body.
    if (response.dropAfter) ::shutdown(fd, SHUT_RDWR);
}
