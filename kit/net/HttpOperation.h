#pragma once

#include "kit/foundation/Result.h"
#include "kit/net/HttpRequest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/// The five values of a download step: this step, this request so far and expected (-1 when
/// the server does not say), and the same two for the whole file including what a resume
/// found already on disk.
struct DownloadProgress {
    int64_t bytesRead {0};
    int64_t totalBytesRead {0};
    int64_t totalBytesExpected {-1};
    int64_t totalBytesReadForFile {0};
    int64_t totalBytesExpectedForFile {-1};
};

struct UploadProgress {
    int64_t bytesWritten {0};
    int64_t totalBytesWritten {0};
    int64_t totalBytesExpected {-1};
};

/// Where a download goes. The body is written to `partialPath` and moved to `targetPath` when
/// the answer is complete (status 200 or 206). With `resume`, a partial file already there is
/// continued with a Range request: 206 appends, 200 starts the file again from byte 0, and 416
/// drops the partial file and asks again for everything. The first answer's validator (its
/// strong ETag, else its Last-Modified) is kept beside the partial file and sent as "If-Range",
/// so a file that changed on the server meanwhile comes again whole instead of being spliced.
struct DownloadDestination {
    std::filesystem::path targetPath;
    std::filesystem::path partialPath;
    bool resume {false};

    /// The file beside the partial one that keeps the first answer's validator.
    std::filesystem::path validatorPath() const {
        std::filesystem::path path = partialPath;
        path += ".validator";
        return path;
    }
};

class HttpClient;

/// One request or download run by the HttpClient's network thread. Created, started, paused,
/// resumed and cancelled on the main queue; its completion and progress callbacks run there
/// too. The completion runs once: with the answer, with the failure (an answer outside the
/// accepted codes carries its status as the error code) or, after cancel(), with a
/// kHttpErrorCancelled error. A paused operation stops its transfer; resume() starts it again
/// (a download continues from its partial file, other requests start over).
///
/// startSynchronous() runs the same transfer and waits for it on the calling thread, which
/// must not be the main queue; its answer comes back directly from the network thread, the
/// completion (if any) runs on the calling thread before the call returns, no progress is
/// reported, and cancel() may then come from any thread.
class HttpOperation : public std::enable_shared_from_this<HttpOperation> {
public:
    using Completion = std::function<void(Result<HttpResponse>)>;
    using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;
    using UploadProgressHandler = std::function<void(const UploadProgress&)>;

    static std::shared_ptr<HttpOperation> create(HttpRequest request, Completion completion);
    static std::shared_ptr<HttpOperation> createDownload(
        HttpRequest request, DownloadDestination destination, Completion completion);
    ~HttpOperation();

    void start();
    /// Runs the request and returns its answer or failure. On the main queue it refuses at
    /// once: the main queue would sit blocked and could no longer cancel or pause anything.
    [[nodiscard]] Result<HttpResponse> startSynchronous();
    void cancel();
    void pause();
    void resume();

    bool isStarted() const { return m_started; }
    bool isPaused() const { return m_paused; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    bool isDownload() const { return m_isDownload; }
    bool isSynchronous() const { return m_synchronous; }

    const HttpRequest& request() const { return m_request; }
    const DownloadDestination& destination() const { return m_destination; }

    void setDownloadProgress(DownloadProgressHandler handler) { m_downloadProgress = std::move(handler); }
    void setUploadProgress(UploadProgressHandler handler) { m_uploadProgress = std::move(handler); }
    const DownloadProgressHandler& downloadProgress() const { return m_downloadProgress; }
    const UploadProgressHandler& uploadProgress() const { return m_uploadProgress; }

    // The network thread's side. A transfer belongs to one generation; pause and cancel end
    // the current one, so late events of a stopped transfer are dropped.
    uint64_t generation() const;
    /// Runs `work` under the operation's lock when `generation` is still current; file writes
    /// go through here so that nothing touches the partial file once cancel() returned.
    bool withCurrent(uint64_t generation, const std::function<void()>& work);
    void deliverCompletion(uint64_t generation, Result<HttpResponse> result);
    /// For a synchronous start: hands the answer to the waiting thread (network thread).
    void deliverSynchronous(uint64_t generation, Result<HttpResponse> result);
    void deliverDownloadProgress(uint64_t generation, DownloadProgress progress);
    void deliverUploadProgress(uint64_t generation, UploadProgress progress);

private:
    HttpOperation(HttpRequest request, Completion completion);
    void finish(Result<HttpResponse> result);
    void cancelSynchronous();

    HttpRequest m_request;
    DownloadDestination m_destination;
    Completion m_completion;
    DownloadProgressHandler m_downloadProgress;
    UploadProgressHandler m_uploadProgress;
    bool m_isDownload {false};
    std::atomic<bool> m_synchronous {false};
    std::atomic<bool> m_started {false};
    bool m_paused {false};
    std::atomic<bool> m_cancelled {false};
    std::atomic<bool> m_finished {false};

    mutable std::mutex m_mutex;
    uint64_t m_generation {0};
    std::condition_variable m_answered; // a synchronous start waits on it
    std::optional<Result<HttpResponse>> m_synchronousAnswer;
};
