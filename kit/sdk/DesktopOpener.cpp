#include "kit/sdk/DesktopOpener.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/AsciiText.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSURL.h"

#include <gio/gio.h>

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

bool hasBlankOrControlByte(const std::string& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

/// A URL scheme as links spell it: a letter, then letters, digits, "+", "-" or ".".
bool isSchemeName(const std::string& scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    for (unsigned char c : scheme)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

void tellNotOpened(const DesktopOpener::NotOpened& notOpened) {
    if (notOpened) DispatchQueue::main()->async(notOpened);
}

struct GObjectFree {
    void operator()(void* object) const { g_object_unref(object); }
};
struct VariantFree {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

} // namespace

bool DesktopOpener::isOpenableWebLink(const std::string& url) {
    if (hasBlankOrControlByte(url)) return false;
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    const std::string scheme = asciiLowercase(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    auto parsed = NSURL::URLWithString(url);
    return parsed && !parsed->host().empty();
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

void DesktopOpener::setHandlerQueryForTesting(HandlerQuery query) {
    testHandlerQuery() = std::move(query);
}

bool DesktopOpener::hasHandlerForScheme(const std::string& scheme) {
    if (auto& query = testHandlerQuery()) return query(scheme);
    if (!isSchemeName(scheme)) return false;
    GAppInfo* application = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!application) return false;
    g_object_unref(application);
    return true;
}

Result<void> DesktopOpener::open(const std::string& url, NotOpened notOpened) {
    if (!isOpenableWebLink(url)) return makeError(kDomain, "only http and https links open in the browser");
    if (auto& launcher = testLauncher()) return launcher(url);
    return launchOnDesktop(url, std::move(notOpened));
}

Result<void> DesktopOpener::openInApp(const std::string& url, NotOpened notOpened) {
    const auto colon = url.find(':');
    const std::string scheme = colon == std::string::npos ? "" : asciiLowercase(url.substr(0, colon));
    // Web and file links are the browser's business, never an app's.
    if (hasBlankOrControlByte(url) || !isSchemeName(scheme) || scheme == "http" || scheme == "https"
        || scheme == "file")
        return makeError(kDomain, "not a link of another app");
    if (!hasHandlerForScheme(scheme))
        return makeError(kDomain, "nothing on this desktop opens " + scheme + " links");
    if (auto& launcher = testLauncher()) return launcher(url);
    return launchOnDesktop(url, std::move(notOpened));
}

Result<void> DesktopOpener::launchOnDesktop(const std::string& url, NotOpened notOpened) {
    const char* path = std::getenv("PATH");
    if (auto program = findProgram("xdg-open", path ? path : "")) {
        auto ran = runOpener(*program, url, notOpened);
        if (ran) return ran;
        logWarning(kDomain, ran.error().message);
    }
    return askPortal(url, std::move(notOpened));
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
    if (failed != 0) return makeError(kDomain, "cannot start " + programText);
    // The opener hands the link on and ends; someone must collect it. It fails when nothing on
    // the desktop took the link.
    std::thread([pid, notOpened = std::move(notOpened)] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            logWarning(kDomain, "xdg-open did not open the link");
            tellNotOpened(notOpened);
        }
    }).detach();
    return {};
}

Result<void> DesktopOpener::askPortal(const std::string& url, NotOpened notOpened) {
    // Only a bus the desktop announces; GLib would otherwise start one for an X11 display.
    const char* announced = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!announced || !*announced)
        return makeError(kDomain, "no xdg-open on PATH and no desktop session bus");
    // A bus that accepts and never answers would hold whoever waits for it: the portal is asked on
    // a thread of its own, and the main queue cancels the attempt once the deadline passes.
    GCancellable* cancellable = g_cancellable_new();
    g_object_ref(cancellable);
    DispatchQueue::main()->after(kPortalDeadline, [cancellable] {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
    });
    std::thread([address = std::string(announced), url, cancellable, notOpened = std::move(notOpened)] {
        std::unique_ptr<GCancellable, GObjectFree> owned(cancellable);
        GError* error = nullptr;
        std::unique_ptr<GDBusConnection, GObjectFree> bus(
            g_dbus_connection_new_for_address_sync(address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, &error));
        if (error) g_clear_error(&error);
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
            if (error) g_clear_error(&error);
            opened = bool(reply);
            g_dbus_connection_close(bus.get(), nullptr, nullptr, nullptr);
        }
        if (!opened) {
            logWarning(kDomain, "no xdg-open on PATH and the desktop portal did not open the link");
            tellNotOpened(notOpened);
        }
    }).detach();
    return {};
}
