#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/// One request as the fixture server received it. Header names are lower-cased.
struct FixtureRequest {
    std::string method;
    std::string target; // path and query as sent
    std::string path; // without the query
    std::string query; // without the "?"
    std::map<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string& name) const;
    /// The decoded fields of a form-urlencoded body (or of the query for a GET).
    std::map<std::string, std::string> formFields() const;
    /// The value of a multipart/form-data body's part (a file part's bytes), if it has one.
    std::optional<std::string> multipartField(const std::string& name) const;
    /// The start of a "Range: bytes=N-" header, if the request has one.
    std::optional<size_t> rangeStart() const;
};

/// A latch a response can wait on before it sends the rest of its body, so that a test decides
/// when a transfer moves on. A closed gate opens by itself after its bound (real time) so a
/// forgotten gate never hangs a test. Any thread.
class FixtureGate {
public:
    explicit FixtureGate(double boundSeconds = 10.0)
        : m_boundSeconds(boundSeconds) { }

    void open();
    bool isOpen() const;
    /// Waits until opened, the bound passes or `stopping` holds.
    void wait(const std::atomic<bool>& stopping);
    /// True once a response started waiting on the gate.
    bool hasWaiter() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open {false};
    bool m_waiter {false};
    double m_boundSeconds;
};

/// What the server answers to one request.
struct FixtureResponse {
    int status {200};
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Sends no Content-Length; the body then ends when the connection closes.
    bool omitContentLength {false};
    /// Closes the connection after this many body bytes (a mid-stream drop); the announced
    /// Content-Length stays the full one.
    std::optional<size_t> dropAfter;
    /// Sends this many body bytes, then waits on the gate before sending the rest.
    size_t bytesBeforeGate {0};
    std::shared_ptr<FixtureGate> gate;
    /// Slow streaming: the body goes out in pieces of this size with a real-time pause between
    /// them; the pause is bounded by the server (kMaxChunkDelay).
    size_t chunkSize {0};
    double chunkDelaySeconds {0};

    static FixtureResponse text(
        std::string body, int status = 200, std::string contentType = "text/plain; charset=utf-8");
    static FixtureResponse json(std::string body, int status = 200);
    /// Answers a GET of `content` as a file server does: 200 with everything, 206 with the
    /// rest for "Range: bytes=N-", 416 when N is at or past the end. The validator headers
    /// (ETag, Last-Modified) go with every answer, and a Range whose "If-Range" names none of
    /// their values gets everything.
    static FixtureResponse ranged(const FixtureRequest& request, const std::string& content,
        std::string contentType = "application/octet-stream",
        std::vector<std::pair<std::string, std::string>> validators = {});
};

using FixtureHandler = std::function<FixtureResponse(const FixtureRequest&)>;
/// Told of every request with its answer, on the connection's thread.
using FixtureLog = std::function<void(const FixtureRequest&, const FixtureResponse&)>;

/// A small HTTP/1.1 server on 127.0.0.1 with a free port, for tests: each path answers with a
/// canned response, a file or a handler; unknown paths answer 404. Every request is recorded.
/// It runs on its own accept thread with one thread per connection and closes each connection
/// after its answer. Routes may be added from any thread, also while it runs.
class FixtureServer {
public:
    static constexpr double kMaxChunkDelay = 0.5;
    /// Connections the kernel holds for the accept thread: a page's pictures asked for at once
    /// (a web view loads up to 256) never wait for a retry.
    static constexpr int kListenBacklog = 512;

    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    /// Binds the loopback port (0: a free one) and starts serving; false when no socket could be
    /// opened (the port is taken).
    bool start(uint16_t port = 0);
    /// Stops serving, opens every gate and waits for the connection threads.
    void stop();
    bool isRunning() const { return m_running; }

    uint16_t port() const { return m_port; }
    /// "http://127.0.0.1:<port>/"
    std::string baseUrl() const;
    /// The base URL as a person may write it and the HTTP layer rewrites before sending, with no
    /// redirect: an upper-case scheme, the host in full-width characters, a dot segment.
    std::string baseUrlWithUpperCaseScheme() const;
    std::string baseUrlWithFullWidthHost() const;
    std::string baseUrlWithDotSegment() const;
    /// The base URL followed by `path` (a leading "/" is dropped).
    std::string url(const std::string& path) const;

    /// Routes match the request's path exactly (a leading "/" is optional when adding).
    void addRoute(const std::string& path, FixtureResponse response);
    void addHandler(const std::string& path, FixtureHandler handler);
    /// Serves the file's current bytes with Range support.
    void addFile(const std::string& path, const std::filesystem::path& file);
    /// Serves `content` with Range support (FixtureResponse::ranged).
    void addRanged(const std::string& path, std::string content);
    /// Answers every path that starts with `prefix` (longest prefix wins; exact routes first).
    void addPrefixHandler(const std::string& prefix, FixtureHandler handler);
    /// Serves the files under `folder` at `prefix` + their relative path, with Range support;
    /// paths that climb out of the folder answer 404.
    void addDirectory(const std::string& prefix, const std::filesystem::path& folder);
    void removeRoute(const std::string& path);
    /// Set before start().
    void setLog(FixtureLog log) { m_log = std::move(log); }

    std::vector<FixtureRequest> requests() const;
    std::vector<FixtureRequest> requestsFor(const std::string& path) const;
    size_t requestCount(const std::string& path) const;
    void clearRequests();

    /// The most connections open at once since the start or the last reset: each counts from
    /// its accept until its answer starts to go out (a client may open the next one as soon as
    /// it has that answer, before this server closes the connection).
    int mostConnectionsAtOnce() const { return m_mostConnections; }
    void resetConnectionCount() { m_mostConnections = m_openConnections.load(); }

private:
    void acceptLoop();
    void serveConnection(int fd);
    FixtureResponse answer(const FixtureRequest& request);
    void sendResponse(int fd, const FixtureRequest& request, const FixtureResponse& response);
    static std::string normalized(const std::string& path);

    mutable std::mutex m_mutex;
    std::map<std::string, FixtureHandler> m_routes;
    std::map<std::string, FixtureHandler> m_prefixRoutes;
    FixtureLog m_log;
    std::vector<FixtureRequest> m_requests;
    std::vector<std::shared_ptr<FixtureGate>> m_gates;
    std::vector<std::thread> m_connections;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping {false};
    std::atomic<int> m_openConnections {0};
    std::atomic<int> m_mostConnections {0};
    bool m_running {false};
    int m_listenFd {-1};
    int m_wakePipe[2] {-1, -1};
    uint16_t m_port {0};
};
