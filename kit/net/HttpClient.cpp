#include "kit/net/HttpClient.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/HostName.h"
#include "kit/foundation/Log.h"
#include "kit/net/HttpOperation.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr long kMaxRedirects = 10;
constexpr size_t kMaxErrorBodyBytes = 64 * 1024;

struct Transfer {
    std::shared_ptr<HttpOperation> operation;
    uint64_t generation {0};
    std::string server; // what it counts against (serverOf)
    CURL* easy {nullptr};
    curl_slist* headers {nullptr};
    curl_mime* mime {nullptr};
    HttpResponse response;
    bool isDownload {false};
    int64_t rangeStart {0}; // 0: no Range header sent
    int retriesLeft {0};
    bool decided {false};
    bool writesFile {false};
    bool stale {false};
    bool writeFailed {false};
    int writeError {0}; // errno of the failed write
    bool tooLarge {false};
    std::optional<Error> hostRefused; // the request's or a redirect's host, by the browsers' rule
    bool restartWithoutRange {false};
    std::string ifRange; // the validator a resumed download was sent with
    FILE* file {nullptr};
    int64_t fileBase {0};
    int64_t received {0};
    int64_t expected {-1};
    curl_off_t uploaded {0};
    char errorText[CURL_ERROR_SIZE] {};

    ~Transfer() {
        if (file) std::fclose(file);
        if (easy) curl_easy_cleanup(easy);
        if (mime) curl_mime_free(mime);
        if (headers) curl_slist_free_all(headers);
    }
};

struct Command {
    std::shared_ptr<HttpOperation> operation;
    bool start {false};
    bool continuePartial {false};
};

/// A transfer asked for and not begun: its server has all its connections in use.
struct Waiting {
    std::shared_ptr<HttpOperation> operation;
    bool continuePartial {false};
    std::string server;
};

/// The scheme, host and port the request goes to first, as the connection limit counts them;
/// empty for a URL that is not read (its transfer fails at once and waits for nothing).
std::string serverOf(const std::string& url) {
    auto target = HostName::withAsciiHost(url);
    if (!target) return {};
    CURLU* parsed = curl_url();
    std::string server;
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, target->c_str(), 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        server = std::string(scheme) + "://" + host + ":" + port;
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return server;
}

// Errors carry our own words; what the transfer library said goes to the log only.
Error transferError(CURLcode code, const Transfer& transfer) {
    auto error
        = [](int errorCode, std::string message) { return makeError("http", std::move(message), errorCode); };
    if (transfer.hostRefused) return error(kHttpErrorBadURL, transfer.hostRefused->message);
    if (transfer.tooLarge)
        return error(kHttpErrorDataLengthExceedsMaximum, "the answer is larger than this request allows");
    if (transfer.writeFailed) return error(kHttpErrorCannotWriteFile, "cannot write the download");
    switch (code) {
    case CURLE_FILESIZE_EXCEEDED:
        return error(kHttpErrorDataLengthExceedsMaximum, "the answer is larger than this request allows");
    case CURLE_OPERATION_TIMEDOUT:
        return error(kHttpErrorTimedOut, "the request timed out");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return error(kHttpErrorUnsupportedURL, "unsupported url");
    case CURLE_URL_MALFORMAT:
        return error(kHttpErrorBadURL, "bad url");
    case CURLE_COULDNT_RESOLVE_HOST:
        return error(kHttpErrorCannotFindHost, "cannot find host");
    case CURLE_COULDNT_CONNECT:
        return error(kHttpErrorCannotConnectToHost, "cannot connect to host");
    case CURLE_TOO_MANY_REDIRECTS:
        return error(-1007, "too many redirects");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return error(kHttpErrorNetworkConnectionLost, "the network connection was lost");
    // A header too large to hold, a length that is no number, a broken encoding: the answer,
    // not the network, is at fault.
    case CURLE_OUT_OF_MEMORY:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_RANGE_ERROR:
    case CURLE_BAD_DOWNLOAD_RESUME:
        return error(kHttpErrorBadServerResponse, "the server's answer could not be read");
    default:
        return error(kHttpErrorUnknown, "the request failed");
    }
}

bool moveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error) return true;
    // Across file systems a rename fails: a copy beside the target, renamed over it, so that a
    // kill midway leaves no cut file under the target's name.
    const auto temporary = FileUtil::temporaryPathBeside(to);
    std::filesystem::copy_file(from, temporary, error);
    if (error || !FileUtil::replaceWithTemporary(temporary, to)) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::remove(from, error);
    return true;
}

/// What tells this version of a file from the next: a strong ETag, else Last-Modified (a weak
/// ETag may not be used to join parts).
std::string validatorOf(const HttpResponse& response) {
    std::string etag = response.header("ETag");
    if (!etag.empty() && !etag.starts_with("W/")) return etag;
    return response.header("Last-Modified");
}

std::string readValidator(const std::filesystem::path& path) {
    // A regular file of a validator's length, or none: nothing at the path can block the read.
    std::string text;
    if (auto kept = FileUtil::readKeptFile(path, 511)) text.assign(kept->begin(), kept->end());
    // The value goes into a header line: nothing that could end it.
    if (text.find_first_of("\r\n") != std::string::npos) return {};
    return text;
}

void writeValidator(const std::filesystem::path& path, const std::string& validator) {
    std::error_code error;
    if (validator.empty() || validator.size() >= 512) {
        std::filesystem::remove(path, error);
        return;
    }
    // Whole or not at all: a cut validator would resume the download against another version.
    if (auto written = FileUtil::writeFileAtomically(path, validator); !written)
        logWarning("http", written.error().message);
}

void removePartial(const DownloadDestination& destination) {
    std::error_code error;
    std::filesystem::remove(destination.partialPath, error);
    std::filesystem::remove(destination.validatorPath(), error);
}

int64_t contentRangeStart(const HttpResponse& response) {
    const std::string range = response.header("Content-Range");
    if (range.rfind("bytes ", 0) != 0) return -1;
    return std::strtoll(range.c_str() + 6, nullptr, 10);
}

} // namespace

struct HttpClient::Impl {
    std::mutex mutex;
    std::deque<Command> commands;
    CURLM* multi {nullptr};
    std::map<const HttpOperation*, std::unique_ptr<Transfer>> transfers; // network thread only
    // As a browser does, at most kMaxConnectionsPerServer transfers run to one server; the
    // others wait in the order they were asked for. Network thread only.
    std::deque<Waiting> waiting;
    std::map<std::string, size_t> running; // transfers by server
    std::atomic<int> active {0};
    // Commands posted and not yet taken: a transfer asked for counts before the thread begins it.
    std::atomic<int> posted {0};
    std::thread thread;
    // Set at exit, before the TLS library tears itself down: the thread must not be inside curl
    // then (a transfer begun during that teardown crashed the process).
    std::atomic<bool> exiting {false};
    bool parked {false};
    std::condition_variable parkedChanged;

    pid_t owner {getpid()}; // a forked child has no network thread to wait for

    void parkForExit() {
        if (getpid() != owner) return;
        exiting = true;
        curl_multi_wakeup(multi);
        std::unique_lock lock(mutex);
        // Bounded: a callback stuck in a caller's code must not hang the exit.
        parkedChanged.wait_for(lock, std::chrono::seconds(2), [this] { return parked; });
    }

    void post(Command command) {
        {
            std::lock_guard lock(mutex);
            ++posted;
            DispatchQueue::addWorkerTasks(1);
            commands.push_back(std::move(command));
        }
        curl_multi_wakeup(multi);
    }

    void run() {
        while (!exiting) {
            std::deque<Command> pending;
            {
                std::lock_guard lock(mutex);
                pending.swap(commands);
            }
            for (auto& command : pending) {
                if (exiting) break;
                remove(command.operation.get());
                if (command.start) {
                    const std::string server = serverOf(command.operation->request().url);
                    waiting.push_back({command.operation, command.continuePartial, server});
                    countActive();
                }
                --posted;
                DispatchQueue::addWorkerTasks(-1);
            }
            beginWaiting();
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            bool restarted = false;
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* transfer = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                if (transfer) restarted |= finish(*transfer, message->data.result);
            }
            restarted |= beginWaiting();
            curl_multi_poll(multi, nullptr, 0, restarted ? 0 : 1000, nullptr);
        }
        std::unique_lock lock(mutex);
        parked = true;
        parkedChanged.notify_all();
        // Parked for the rest of the process, never ended: an ending thread runs its thread-exit
        // destructors, the TLS library's among them, and those raced that library's own exit
        // step freeing the same per-thread state (a double free after every test had passed).
        parkedChanged.wait(lock, [] { return false; });
    }

    // Transfers, those waiting for their turn too, count among the dispatch's worker tasks, so
    // that one count tells whether anything is still on its way to the main queue.
    void countActive() {
        const int now = static_cast<int>(transfers.size() + waiting.size());
        DispatchQueue::addWorkerTasks(now - active.exchange(now));
    }

    bool hasRoom(const std::string& server) const {
        if (server.empty()) return true;
        const auto found = running.find(server);
        return found == running.end() || found->second < kMaxConnectionsPerServer;
    }

    // Begins, in the order asked, every waiting transfer whose server has room; true when it
    // began one.
    bool beginWaiting() {
        bool began = false;
        for (auto next = waiting.begin(); next != waiting.end();) {
            if (!hasRoom(next->server)) {
                ++next;
                continue;
            }
            Waiting start = std::move(*next);
            next = waiting.erase(next);
            begin(start.operation, start.continuePartial, true, start.operation->request().timeoutRetries,
                start.server);
            began = true;
        }
        return began;
    }

    void remove(const HttpOperation* operation) {
        const auto found = transfers.find(operation);
        if (found == transfers.end()) {
            if (std::erase_if(waiting, [&](const Waiting& w) { return w.operation.get() == operation; }) > 0)
                countActive();
            return;
        }
        curl_multi_remove_handle(multi, found->second->easy);
        if (const auto server = running.find(found->second->server);
            server != running.end() && --server->second == 0)
            running.erase(server);
        transfers.erase(found);
        countActive();
    }

    // A transfer begun again in its own place (a retry, a restart without a range) keeps the
    // connection it had: it is begun before any waiting one.
    void begin(const std::shared_ptr<HttpOperation>& operation, bool continuePartial, bool allowRange,
        int retriesLeft, const std::string& server) {
        auto transfer = std::make_unique<Transfer>();
        transfer->server = server;
        if (!server.empty()) ++running[server];
        transfer->retriesLeft = retriesLeft;
        transfer->operation = operation;
        transfer->generation = operation->generation();
        transfer->isDownload = operation->isDownload();
        const HttpRequest& request = operation->request();
        CURL* easy = curl_easy_init();
        transfer->easy = easy;
        Transfer* t = transfer.get();

        // The host goes to the transfer library in its ASCII form already: left to itself, the
        // library retries a name the browsers' rule refuses by the older rule, which drops
        // zero-width joiners and so looks up another host than the one written.
        auto target = HostName::withAsciiHost(request.url);
        if (!target) t->hostRefused = target.error();
        curl_easy_setopt(easy, CURLOPT_URL, target ? target->c_str() : "");
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "ZEPA/1.2.0");
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
        const double timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 60.0;
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, request.minimumBytesPerSecond));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(timeout))));
        if (request.deadlineSeconds > 0)
            curl_easy_setopt(
                easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(request.deadlineSeconds * 1000)));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t);

        if (t->isDownload && allowRange && (continuePartial || operation->destination().resume)) {
            std::error_code error;
            const auto size = std::filesystem::file_size(operation->destination().partialPath, error);
            if (!error && size > 0) {
                t->rangeStart = static_cast<int64_t>(size);
                curl_easy_setopt(easy, CURLOPT_RANGE, (std::to_string(size) + "-").c_str());
                // The server sends the rest only while the file is the one the part came from.
                t->ifRange = readValidator(operation->destination().validatorPath());
            }
        }

        for (const auto& [name, value] : request.headers)
            t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
        if (!t->ifRange.empty())
            t->headers = curl_slist_append(t->headers, ("If-Range: " + t->ifRange).c_str());
        // Bodies go at once; waiting for "100 Continue" only adds a round trip.
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);

        setMethod(*t, request);

        transfers[operation.get()] = std::move(transfer);
        countActive();
        curl_multi_add_handle(multi, easy);
    }

    static void setMethod(Transfer& t, const HttpRequest& request) {
        CURL* easy = t.easy;
        if (request.multipart) {
            t.mime = curl_mime_init(easy);
            for (const auto& part : request.multipart->parts()) {
                curl_mimepart* field = curl_mime_addpart(t.mime);
                curl_mime_name(field, part.name.c_str());
                if (!part.file.empty())
                    curl_mime_filedata(field, part.file.c_str());
                else
                    curl_mime_data(field, part.data.data(), part.data.size());
                if (!part.fileName.empty()) curl_mime_filename(field, part.fileName.c_str());
                if (!part.mimeType.empty()) curl_mime_type(field, part.mimeType.c_str());
            }
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, t.mime);
            if (request.method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            return;
        }
        if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            return;
        }
        if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            return;
        }
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
        }
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t length = size * count;
        std::string line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            t->response.headers.clear(); // a redirect or "100 Continue" came before this answer
            return length;
        }
        if (line.empty()) return redirectHostPasses(*t) && declaredLengthFits(*t) ? length : 0;
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            const auto valueStart = line.find_first_not_of(' ', colon + 1);
            t->response.headers.emplace_back(
                line.substr(0, colon), valueStart == std::string::npos ? "" : line.substr(valueStart));
        }
        return length;
    }

    // At the end of a redirect's headers: the host it sends the request to passes the rule the
    // request's own host passed.
    static bool redirectHostPasses(Transfer& t) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 300 || status >= 400) return true;
        std::string next = t.response.header("Location");
        // A relative reference keeps the host that passed; one that starts with "//" names its own.
        if (next.starts_with("//")) next = "http:" + next;
        auto target = HostName::withAsciiHost(next);
        if (target) return true;
        t.hostRefused = target.error();
        return false;
    }

    // At the end of an answer's headers: a body declared longer than allowed is refused before
    // any of it arrives. Redirects and interim answers are not the answer.
    static bool declaredLengthFits(Transfer& t) {
        if (t.operation->request().method == "HEAD") return true; // no body follows
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || (status >= 300 && status < 400)) return true;
        // A download keeps only a short piece of an error page; its length does not matter.
        if (t.isDownload && status != 200 && status != 206) return true;
        const std::string declared = t.response.header("Content-Length");
        if (declared.empty()) return true;
        const unsigned long long length = std::strtoull(declared.c_str(), nullptr, 10);
        const uint64_t base = t.isDownload && status == 206 ? static_cast<uint64_t>(t.rangeStart) : 0;
        const uint64_t limit = t.operation->request().maxBodyBytes;
        if (length <= limit && base <= limit - length) return true;
        t.tooLarge = true;
        return false;
    }

    // Looks at the final answer's status once, before its first body byte or at its end.
    static void decide(Transfer& t) {
        t.decided = true;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        t.response.statusCode = static_cast<int>(status);
        if (!t.isDownload) return;
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.expected = length;
        const HttpRequest& request = t.operation->request();
        if (t.rangeStart > 0 && status == 416) {
            t.restartWithoutRange = true;
            return;
        }
        if (!request.acceptedStatusCodes.contains(t.response.statusCode) || (status != 200 && status != 206))
            return; // an error page never reaches the partial or the target file
        const bool append = t.rangeStart > 0 && status == 206;
        if (append && contentRangeStart(t.response) != t.rangeStart) {
            t.restartWithoutRange = true; // the server sent another part than asked for
            return;
        }
        // A server that ignored If-Range may send a part of another version.
        const std::string validator = validatorOf(t.response);
        if (append && !t.ifRange.empty() && !validator.empty() && validator != t.ifRange) {
            t.restartWithoutRange = true;
            return;
        }
        t.fileBase = append ? t.rangeStart : 0;
        t.writesFile = true;
        const auto& partial = t.operation->destination().partialPath;
        const bool current = t.operation->withCurrent(t.generation, [&] {
            std::error_code error;
            if (partial.has_parent_path()) std::filesystem::create_directories(partial.parent_path(), error);
            t.file = std::fopen(partial.c_str(), append ? "ab" : "wb");
            if (!t.file) t.writeError = errno;
            if (!append) writeValidator(t.operation->destination().validatorPath(), validator);
        });
        if (!current)
            t.stale = true;
        else if (!t.file)
            t.writeFailed = true;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t length = size * count;
        if (!t->decided) decide(*t);
        if (t->stale || t->writeFailed || t->restartWithoutRange) return 0;
        const uint64_t limit = t->operation->request().maxBodyBytes;
        if (!t->isDownload) {
            if (t->response.body.size() + length > limit) {
                t->tooLarge = true;
                return 0;
            }
            t->response.body.append(data, length);
            return length;
        }
        if (!t->writesFile) {
            if (t->response.body.size() < kMaxErrorBodyBytes) t->response.body.append(data, length);
            return length;
        }
        if (static_cast<uint64_t>(t->fileBase + t->received) + length > limit) {
            t->tooLarge = true;
            return 0;
        }
        size_t written = 0;
        // Flushed under the operation's lock: once a cancel or pause returns on the main queue,
        // every byte reported so far is in the partial file, not in this thread's buffer.
        if (!t->operation->withCurrent(t->generation, [&] {
                written = std::fwrite(data, 1, length, t->file);
                if (written == length && std::fflush(t->file) != 0) written = 0;
                if (written != length) t->writeError = errno;
            })) {
            t->stale = true;
            return 0;
        }
        if (written != length) {
            t->writeFailed = true;
            return 0;
        }
        t->received += static_cast<int64_t>(length);
        if (t->operation->isSynchronous()) return length;
        const DownloadProgress progress {static_cast<int64_t>(length), t->received, t->expected,
            t->fileBase + t->received, t->expected < 0 ? -1 : t->fileBase + t->expected};
        DispatchQueue::main()->async([operation = t->operation, generation = t->generation, progress] {
            operation->deliverDownloadProgress(generation, progress);
        });
        return length;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow) {
        auto* t = static_cast<Transfer*>(user);
        if (t->operation->generation() != t->generation) return 1; // paused or cancelled meanwhile
        if (uploadNow > t->uploaded && !t->operation->isSynchronous()) {
            const UploadProgress progress {
                uploadNow - t->uploaded, uploadNow, uploadTotal > 0 ? uploadTotal : -1};
            t->uploaded = uploadNow;
            DispatchQueue::main()->async([operation = t->operation, generation = t->generation, progress] {
                operation->deliverUploadProgress(generation, progress);
            });
        }
        return 0;
    }

    // Ends a transfer; true when it started another one in its place.
    bool finish(Transfer& t, CURLcode code) {
        auto operation = t.operation;
        if (code == CURLE_OK && !t.decided) decide(t);
        if (t.file) {
            std::fclose(t.file);
            t.file = nullptr;
        }
        if (t.restartWithoutRange) {
            const uint64_t generation = t.generation;
            const int retriesLeft = t.retriesLeft;
            const std::string server = t.server;
            remove(operation.get());
            const bool current
                = operation->withCurrent(generation, [&] { removePartial(operation->destination()); });
            if (!current) return false;
            begin(operation, false, false, retriesLeft, server);
            return true;
        }
        if (code == CURLE_OPERATION_TIMEDOUT && t.retriesLeft > 0 && !t.stale) {
            const int retriesLeft = t.retriesLeft - 1;
            const uint64_t generation = t.generation;
            const std::string server = t.server;
            remove(operation.get());
            if (operation->generation() != generation) return false;
            begin(operation, true, true, retriesLeft, server); // a download keeps what it got
            return true;
        }
        // A file over the cap is no use to a later resume either.
        if (t.tooLarge && t.isDownload)
            operation->withCurrent(t.generation, [&] { removePartial(operation->destination()); });
        Result<HttpResponse> result = outcome(t, code);
        const uint64_t generation = t.generation;
        if (operation->isSynchronous()) {
            operation->deliverSynchronous(generation, std::move(result));
            remove(operation.get());
            return false;
        }
        // Posted before the transfer stops counting as active: whoever sees no active transfer
        // and an idle main queue knows every completion has run.
        DispatchQueue::main()->async([operation, generation, result = std::move(result)]() mutable {
            operation->deliverCompletion(generation, std::move(result));
        });
        remove(operation.get());
        return false;
    }

    // A disk that is full stays full while the partial file waits for a resume that cannot
    // write either: the file goes, and a later try starts over.
    static void dropPartialFile(Transfer& t) {
        t.operation->withCurrent(t.generation, [&] {
            if (t.file) {
                std::fclose(t.file);
                t.file = nullptr;
            }
            const auto& destination = t.operation->destination();
            std::error_code ignored;
            std::filesystem::remove(destination.partialPath, ignored);
            std::filesystem::remove(destination.validatorPath(), ignored);
        });
        logWarning("http", redactedURL(t.operation->request().url) + ": no space left; partial file removed");
    }

    static Result<HttpResponse> outcome(Transfer& t, CURLcode code) {
        char* effectiveUrl = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
        if (effectiveUrl) t.response.url = effectiveUrl;
        long redirects = 0;
        curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
        t.response.redirectCount = static_cast<int>(redirects);
        if (t.stale) return makeError("http", "cancelled", kHttpErrorCancelled); // dropped by the operation
        if (code != CURLE_OK || t.writeFailed) {
            if (t.writeFailed && (t.writeError == ENOSPC || t.writeError == EDQUOT)) dropPartialFile(t);
            Error error = transferError(code, t);
            logInfo("http",
                redactedURL(t.operation->request().url) + ": " + error.message + " ("
                    + curl_easy_strerror(code)
                    + (t.errorText[0] ? std::string(": ") + t.errorText : std::string()) + ")");
            return error;
        }
        const int status = t.response.statusCode;
        if (!t.operation->request().acceptedStatusCodes.contains(status)) {
            logInfo("http", redactedURL(t.operation->request().url) + ": status " + std::to_string(status));
            return makeError("http", "request failed with status " + std::to_string(status), status);
        }
        if (t.isDownload && t.writesFile) {
            const auto& destination = t.operation->destination();
            bool moved = false;
            const bool current = t.operation->withCurrent(t.generation, [&] {
                if (t.received == 0 && t.fileBase == 0) {
                    // An empty answer never opened the file; it still makes an empty file.
                    if (FILE* empty = std::fopen(destination.partialPath.c_str(), "wb")) std::fclose(empty);
                }
                moved = moveFile(destination.partialPath, destination.targetPath);
                std::error_code error;
                std::filesystem::remove(destination.validatorPath(), error);
            });
            if (!current) return makeError("http", "cancelled", kHttpErrorCancelled);
            if (!moved) {
                logWarning("http", "cannot move the download to " + destination.targetPath.string());
                return makeError("http", "cannot move the download to its target", kHttpErrorCannotWriteFile);
            }
        }
        return std::move(t.response);
    }
};

HttpClient& HttpClient::shared() {
    static HttpClient* client = new HttpClient; // never destroyed: its thread runs until exit
    return *client;
}

HttpClient::HttpClient()
    : m_impl(std::make_unique<Impl>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_impl->multi = curl_multi_init();
    // The same bound on the connections themselves, for a server that redirects reach.
    curl_multi_setopt(m_impl->multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(kMaxConnectionsPerServer));
    DispatchQueue::main(); // made before the thread can post to it
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
    m_impl->thread.detach();
    // Registered after curl set up the TLS library, so it runs before that library's own exit.
    std::atexit([] { HttpClient::shared().m_impl->parkForExit(); });
}

HttpClient::~HttpClient() = default;

void HttpClient::submit(std::shared_ptr<HttpOperation> operation, bool continuePartial) {
    m_impl->post({std::move(operation), true, continuePartial});
}

void HttpClient::stop(std::shared_ptr<HttpOperation> operation) {
    m_impl->post({std::move(operation), false});
}

int HttpClient::activeTransferCount() const {
    // Posted first: a command stops counting there only after its transfer counts as active.
    const int posted = m_impl->posted;
    return posted + m_impl->active;
}
