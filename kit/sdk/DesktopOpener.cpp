#include "kit/sdk/DesktopOpener.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/UnderWay.h"
#include "kit/foundation/AsciiText.h"
#include "kit/foundation/HostName.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSURL.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kDomain = "opener";

DesktopOpener::Launcher& testLauncher() {
    static DesktopOpener::Launcher launcher;
    return launcher;
}

DesktopOpener::HandlerQuery& testHandlerQuery() {
    static DesktopOpener::HandlerQuery query;
    return query;
}

// Seconds of the kit clock the stand-in's answer takes, as a slow desktop's would.
double& testHandlerAnswerDelay() {
    static double delay = 0;
    return delay;
}

bool hasBlankOrControlByte(const std::string& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Result<void> checkLength(const std::string& url) {
    if (url.size() <= DesktopOpener::kMaxLinkLength) return {};
    return makeError(kDomain,
        "the link is too long to hand to the desktop (" + std::to_string(url.size()) + " bytes, at most "
            + std::to_string(DesktopOpener::kMaxLinkLength) + ")");
}

void tellNotOpened(const DesktopOpener::NotOpened& notOpened) {
    if (notOpened) DispatchQueue::main()->async(notOpened);
}

/// Runs `work` on a detached thread of its own, counted among the dispatch's worker tasks until
/// it and what it captured are gone: whoever waits for the workers waits for it too, and what it
/// hands to the main queue is never taken for work of whatever comes after.
template <typename Work> void startCountedThread(Work work) {
    DispatchQueue::addWorkerTasks(1);
    try {
        std::thread([work = std::move(work)]() mutable {
            {
                auto held = std::move(work);
                held();
            }
            DispatchQueue::addWorkerTasks(-1);
        }).detach();
    } catch (...) {
        DispatchQueue::addWorkerTasks(-1);
        throw;
    }
}

struct GObjectFree {
    void operator()(void* object) const { g_object_unref(object); }
};
struct VariantFree {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

// Links in their ASCII form.

/// Non-ASCII bytes written as %XX escapes, as a browser sends UTF-8 text of a path or query.
std::string escapedNonAscii(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            escaped += c;
            continue;
        }
        escaped += '%';
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 0x0f];
    }
    return escaped;
}

/// The link with its host in the ASCII form browsers look up and every other non-ASCII byte
/// escaped; an ASCII link whose host needs no converting comes back as it is.
Result<std::string> asciiFormOf(const std::string& url) {
    if (!isAscii(url) && !g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr))
        return makeError(kDomain, "the link is not UTF-8 text");
    const auto range = HostName::hostRange(url);
    if (!range) return escapedNonAscii(url);
    auto host = HostName::asciiForm(std::string_view(url).substr(range->first, range->second - range->first));
    if (!host) return host.error();
    return escapedNonAscii(url.substr(0, range->first)) + *host + escapedNonAscii(url.substr(range->second));
}

// Which application the desktop names for a scheme.

/// GIO's answer; blocks for as long as GIO reads the desktop's files. On a worker only.
bool desktopNamesApplication(const std::string& scheme) {
    GAppInfo* application = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!application) return false;
    g_object_unref(application);
    return true;
}

Error noApplication(const std::string& scheme) {
    return makeError(kDomain, "nothing on this desktop opens " + scheme + " links");
}

/// The asks waiting for the desktop, and the scheme of the one lookup under way. They live with
/// that lookup (UnderWay), handed from one lookup to the next while asks wait: a lookup whose
/// answer is dropped unrun lets go of them, and the next ask starts a lookup of its own. Main
/// queue only.
struct HandlerAsks {
    struct Waiting {
        uint64_t id {0};
        std::string scheme;
        DesktopOpener::HandlerAnswer answer;
        std::shared_ptr<DispatchTimer> deadline;
    };
    std::vector<Waiting> waiting;
    std::string lookingUp;
};
using Lookup = UnderWay<HandlerAsks>::Token;

UnderWay<HandlerAsks>& handlerLookup() {
    static auto* lookup
        = new UnderWay<HandlerAsks>; // never destroyed: a lookup may end while the program exits
    return *lookup;
}

uint64_t s_lastAskId = 0;

/// Answers, and forgets, the asks `which` picks.
template <typename Pick> void settle(HandlerAsks& asks, Pick which, const Result<void>& outcome) {
    auto& waiting = asks.waiting;
    // Taken out first: an answer may ask again.
    std::vector<HandlerAsks::Waiting> settled;
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (!which(*it)) {
            ++it;
            continue;
        }
        settled.push_back(std::move(*it));
        it = waiting.erase(it);
    }
    for (auto& ask : settled) {
        if (ask.deadline) ask.deadline->cancel();
        ask.answer(outcome);
    }
}

void startLookup(Lookup lookup);

void lookupFinished(Lookup lookup, bool named) {
    const std::string scheme = lookup->lookingUp;
    settle(
        *lookup, [&](const HandlerAsks::Waiting& ask) { return ask.scheme == scheme; },
        named ? Result<void>() : Result<void>(noApplication(scheme)));
    // Let go of here when no ask waits (asks made by the answers above included).
    if (lookup->waiting.empty()) return;
    lookup->lookingUp = lookup->waiting.front().scheme;
    startLookup(std::move(lookup));
}

void startLookup(Lookup lookup) {
    // Detached, owning only its copy of the scheme and the lookup it hands back: a lookup held by
    // a file that never ends (a FIFO) never returns, and neither the main queue nor the program's
    // exit waits for it. Asks made meanwhile wait for this one, so at most one thread is ever held.
    startCountedThread([scheme = lookup->lookingUp, lookup = std::move(lookup)]() mutable {
        const bool named = desktopNamesApplication(scheme);
        // Moved on: the asks it holds are let go on the main thread.
        DispatchQueue::main()->async(
            [lookup = std::move(lookup), named]() mutable { lookupFinished(std::move(lookup), named); });
    });
}

std::string endOf(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace

bool DesktopOpener::isOpenableWebLink(const std::string& url) {
    if (hasBlankOrControlByte(url) || !isAscii(url)) return false;
    const std::string scheme = urlScheme(url);
    if (scheme != "http" && scheme != "https") return false;
    auto parsed = NSURL::URLWithString(url);
    return parsed && !parsed->host().empty();
}

Result<std::string> DesktopOpener::webLinkToOpen(const std::string& url) {
    const std::string scheme = urlScheme(url);
    if (scheme != "http" && scheme != "https")
        return makeError(kDomain, "only http and https links open in the browser");
    // Before the conversion, which would spend its work on a link that cannot go anyway.
    if (auto fits = checkLength(url); !fits) return fits.error();
    if (hasBlankOrControlByte(url)) return makeError(kDomain, "the link holds blanks or control characters");
    auto ascii = asciiFormOf(url);
    if (!ascii) return ascii.error();
    if (auto fits = checkLength(*ascii); !fits) return fits.error();
    if (!isOpenableWebLink(*ascii)) return makeError(kDomain, "the link is no well-formed URL with a host");
    return ascii;
}

std::optional<std::filesystem::path> DesktopOpener::findProgram(
    const std::string& name, const std::string& searchPath) {
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        const std::string folder = searchPath.substr(start, end - start);
        start = end + 1;
        // An empty or relative entry would run whatever the current folder holds.
        if (folder.empty() || folder.front() != '/') continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

void DesktopOpener::setLauncherForTesting(Launcher launcher) {
    testLauncher() = std::move(launcher);
}

void DesktopOpener::setHandlerQueryForTesting(HandlerQuery query, double answerAfter) {
    testHandlerQuery() = std::move(query);
    testHandlerAnswerDelay() = answerAfter;
}

void DesktopOpener::askHandlerForScheme(const std::string& scheme, HandlerAnswer answer) {
    if (!isUrlSchemeName(scheme) || testHandlerQuery()) {
        const bool named = isUrlSchemeName(scheme) && testHandlerQuery()(scheme);
        auto told = [scheme, named, answer = std::move(answer)] {
            answer(named ? Result<void>() : Result<void>(noApplication(scheme)));
        };
        if (testHandlerAnswerDelay() > 0)
            DispatchQueue::main()->after(testHandlerAnswerDelay(), std::move(told));
        else
            DispatchQueue::main()->async(std::move(told));
        return;
    }
    const uint64_t id = ++s_lastAskId;
    auto deadline = DispatchQueue::main()->after(kHandlerDeadline, [id, scheme] {
        // No lookup under way: the ask went with the one it waited on.
        if (auto lookup = handlerLookup().current())
            settle(
                *lookup, [id](const HandlerAsks::Waiting& ask) { return ask.id == id; },
                makeError(kDomain,
                    "the desktop did not say within " + std::to_string(int(kHandlerDeadline))
                        + " s which application opens " + scheme + " links"));
    });
    auto lookup = handlerLookup().current();
    const bool idle = !lookup;
    if (idle) lookup = handlerLookup().start(HandlerAsks {{}, scheme});
    lookup->waiting.push_back({id, scheme, std::move(answer), std::move(deadline)});
    if (idle) startLookup(std::move(lookup));
}

bool DesktopOpener::isLookingUpHandler() {
    return handlerLookup().isUnderWay();
}

Result<void> DesktopOpener::open(const std::string& url, NotOpened notOpened) {
    auto link = webLinkToOpen(url);
    if (!link) return link.error();
    return launch(*link, std::move(notOpened));
}

Result<void> DesktopOpener::openInApp(const std::string& url, Opened opened, NotOpened notOpened) {
    const std::string scheme = urlScheme(url);
    // Web and file links are the browser's business, never an app's.
    if (hasBlankOrControlByte(url) || !isUrlSchemeName(scheme) || scheme == "http" || scheme == "https"
        || scheme == "file")
        return makeError(kDomain, "not a link of another app");
    if (auto fits = checkLength(url); !fits) return fits.error();
    askHandlerForScheme(
        scheme, [url, opened = std::move(opened), notOpened = std::move(notOpened)](Result<void> named) {
            auto launched = named ? launch(url, notOpened) : named;
            if (!launched) {
                logWarning(kDomain, launched.error().message);
                if (notOpened) notOpened();
                return;
            }
            if (opened) opened();
        });
    return {};
}

Result<void> DesktopOpener::launch(const std::string& url, NotOpened notOpened) {
    if (auto& launcher = testLauncher()) return launcher(url);
    return launchOnDesktop(url, std::move(notOpened));
}

Result<void> DesktopOpener::launchOnDesktop(const std::string& url, NotOpened notOpened) {
    const char* path = std::getenv("PATH");
    std::string whyNoOpener = "no xdg-open on PATH";
    if (auto program = findProgram("xdg-open", path ? path : "")) {
        auto ran = runOpener(*program, url, notOpened);
        if (ran) return ran;
        whyNoOpener = ran.error().message;
    }
    return askPortal(url, whyNoOpener, std::move(notOpened));
}

Result<void> DesktopOpener::runOpener(
    const std::filesystem::path& program, const std::string& url, NotOpened notOpened) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string programText = program.string();
    std::string link = url;
    std::vector<char*> argv {programText.data(), link.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, programText.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return makeError(kDomain, "cannot start " + programText + ": " + std::strerror(failed));
    // The opener hands the link on and ends; someone must collect it. It fails when nothing on
    // the desktop took the link.
    startCountedThread([pid, notOpened = std::move(notOpened)] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            logWarning(kDomain, "xdg-open did not open the link (" + endOf(status) + ")");
            tellNotOpened(notOpened);
        }
    });
    return {};
}

Result<void> DesktopOpener::askPortal(
    const std::string& url, const std::string& whyNoOpener, NotOpened notOpened) {
    // Only a bus the desktop announces; GLib would otherwise start one for an X11 display.
    const char* announced = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!announced || !*announced) return makeError(kDomain, whyNoOpener + ", and no desktop session bus");
    // A bus that accepts and never answers would hold whoever waits for it: the portal is asked on
    // a thread of its own, and the main queue cancels the attempt once the deadline passes.
    GCancellable* cancellable = g_cancellable_new();
    g_object_ref(cancellable);
    DispatchQueue::main()->after(kPortalDeadline, [cancellable] {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
    });
    startCountedThread([address = std::string(announced), url, whyNoOpener, cancellable,
                           notOpened = std::move(notOpened)] {
        std::unique_ptr<GCancellable, GObjectFree> owned(cancellable);
        GError* error = nullptr;
        std::string reason;
        // The first failure is the reason; GLib's message says what it was.
        const auto keepReason = [&] {
            if (!error) return;
            if (reason.empty())
                reason = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                    ? "no answer within " + std::to_string(int(kPortalDeadline)) + " s"
                    : escapedForLog(error->message);
            g_clear_error(&error);
        };
        std::unique_ptr<GDBusConnection, GObjectFree> bus(
            g_dbus_connection_new_for_address_sync(address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, &error));
        keepReason();
        bool opened = false;
        if (bus) {
            g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            // The call's own timeout only backs up the deadline.
            std::unique_ptr<GVariant, VariantFree> reply(
                g_dbus_connection_call_sync(bus.get(), "org.freedesktop.portal.Desktop",
                    "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI", "OpenURI",
                    g_variant_new("(ssa{sv})", "", url.c_str(), &options), G_VARIANT_TYPE("(o)"),
                    G_DBUS_CALL_FLAGS_NO_AUTO_START, int(kPortalDeadline * 2000), cancellable, &error));
            keepReason();
            opened = bool(reply);
            g_dbus_connection_close(bus.get(), nullptr, nullptr, nullptr);
        }
        if (!opened) {
            logWarning(kDomain, whyNoOpener + ", and the desktop portal did not open the link: " + reason);
            tellNotOpened(notOpened);
        }
    });
    return {};
}
