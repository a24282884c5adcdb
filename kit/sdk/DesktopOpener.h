#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

/// Hands links to the desktop: web links to the person's browser, and links of another app's
/// scheme to the application the desktop names for that scheme. The "xdg-open" program found on
/// PATH runs directly with the link as its only argument (never through a shell); without it the
/// desktop portal's OpenURI is asked over the session bus, on a thread of its own with a deadline,
/// so the main thread never waits for the bus. Main queue.
class DesktopOpener {
public:
    /// Takes a link that passed the checks; a test's stand-in records it.
    using Launcher = std::function<Result<void>(const std::string& url)>;
    /// Whether the desktop names an application for a URL scheme; a test's stand-in answers.
    using HandlerQuery = std::function<bool(const std::string& scheme)>;
    /// Told on the main queue when a link that was handed on opened nothing after all.
    using NotOpened = std::function<void()>;

    /// How long the portal may take, the bus connection included (seconds of the kit clock).
    static constexpr double kPortalDeadline = 3;

    /// Opens the link in the browser; refuses anything but a plain http or https link. A failure
    /// known only later (the opener failed, the portal did not answer) reaches `notOpened`.
    [[nodiscard]] static Result<void> open(const std::string& url, NotOpened notOpened = {});
    /// Opens a link of another app's scheme in the application the desktop names for it; refused
    /// when it names none.
    [[nodiscard]] static Result<void> openInApp(const std::string& url, NotOpened notOpened = {});
    /// Whether the desktop names a default application for links of `scheme` (as GIO reports it).
    static bool hasHandlerForScheme(const std::string& scheme);
    /// Whether the link may leave the app: http or https, a host, no blanks or control bytes.
    static bool isOpenableWebLink(const std::string& url);
    /// The executable `name` in the folders of `searchPath` (PATH's form), if any.
    static std::optional<std::filesystem::path> findProgram(
        const std::string& name, const std::string& searchPath);
    /// Replaces the desktop for tests (nullptr: the desktop again).
    static void setLauncherForTesting(Launcher launcher);
    static void setHandlerQueryForTesting(HandlerQuery query);

private:
    static Result<void> launchOnDesktop(const std::string& url, NotOpened notOpened);
    static Result<void> runOpener(
        const std::filesystem::path& program, const std::string& url, NotOpened notOpened);
    static Result<void> askPortal(const std::string& url, NotOpened notOpened);
};
