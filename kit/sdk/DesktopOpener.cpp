#include "kit/sdk/DesktopOpener.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSURL.h"

#include <gio/gio.h>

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
constexpr int kPortalTimeoutMs = 3000;

DesktopOpener::Launcher& testLauncher() {
    static DesktopOpener::Launcher launcher;
    return launcher;
}

struct GObjectFree {
    void operator()(void* object) const { g_object_unref(object); }
};
struct VariantFree {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

} // namespace

bool DesktopOpener::isOpenableWebLink(const std::string& url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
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

Result<void> DesktopOpener::open(const std::string& url) {
    if (!isOpenableWebLink(url)) return makeError(kDomain, "only http and https links open in the browser");
    if (auto& launcher = testLauncher()) return launcher(url);
    return launchOnDesktop(url);
}

Result<void> DesktopOpener::launchOnDesktop(const std::string& url) {
    const char* path = std::getenv("PATH");
    if (auto program = findProgram("xdg-open", path ? path : "")) {
        auto ran = runOpener(*program, url);
        if (ran) return ran;
        logWarning(kDomain, ran.error().message);
    }
    return askPortal(url);
}

Result<void> DesktopOpener::runOpener(const std::filesystem::path& program, const std::string& url) {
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
    // The opener hands the link on and ends; someone must collect it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return {};
}

Result<void> DesktopOpener::askPortal(const std::string& url) {
    // Only a bus the desktop announces; GLib would otherwise start one for an X11 display.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return makeError(kDomain, "no xdg-open on PATH and no desktop session bus");
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, GObjectFree> bus(g_dbus_connection_new_for_address_sync(address,
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (error) g_error_free(error);
    if (!bus) return makeError(kDomain, "the desktop session bus does not answer");
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    error = nullptr;
    std::unique_ptr<GVariant, VariantFree> reply(g_dbus_connection_call_sync(bus.get(),
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
        "OpenURI", g_variant_new("(ssa{sv})", "", url.c_str(), &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, nullptr, &error));
    if (error) g_error_free(error);
    if (!reply) return makeError(kDomain, "no xdg-open on PATH and the desktop portal did not open the link");
    return {};
}
