#pragma once

#include <cstddef>
#include <memory>

class HttpOperation;

/// The process's HTTP engine: one network thread that runs every transfer over libcurl (http
/// and https only, also across redirects) and hands completions and progress to the main
/// queue. Operations reach it through HttpOperation::start(), pause(), resume() and cancel();
/// submit() and stop() may be called from any thread.
class HttpClient {
public:
    static HttpClient& shared();

    /// Transfers that run at once to one server (scheme, host and port), as browsers open
    /// connections; the rest wait their turn in the order they were started.
    static constexpr size_t kMaxConnectionsPerServer = 6;

    /// Starts (or starts again) the operation's transfer for its current generation; with
    /// `continuePartial` a download continues its partial file whatever its resume setting.
    void submit(std::shared_ptr<HttpOperation> operation, bool continuePartial = false);
    /// Ends the operation's transfer, if it still runs, without reporting it.
    void stop(std::shared_ptr<HttpOperation> operation);

    /// How many transfers the network thread is running or has been asked to begin; for tests.
    int activeTransferCount() const;

private:
    HttpClient();
    ~HttpClient(); // never run: the client lives for the process

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
