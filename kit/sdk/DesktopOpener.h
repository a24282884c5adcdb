#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

/// Hands web links to the person's browser through the desktop: the "xdg-open" program found
/// on PATH, run directly with the link as its only argument (never through a shell), or else the
/// desktop portal's OpenURI over the session bus. Only http and https links with a host go out.
/// Main queue.
class DesktopOpener {
public:
    /// Takes a link that passed the checks; a test's stand-in records it.
    using Launcher = std::function<Result<void>(const std::string& url)>;

    /// Opens the link in the browser; refuses anything but a plain http or https link.
    [[nodiscard]] static Result<void> open(const std::string& url);
    /// Whether the link may leave the app: http or https, a host, no blanks or control bytes.
    static bool isOpenableWebLink(const std::string& url);
    /// The executable `name` in the folders of `searchPath` (PATH's form), if any.
    static std::optional<std::filesystem::path> findProgram(
        const std::string& name, const std::string& searchPath);
    /// Replaces the desktop for tests (nullptr: the desktop again).
    static void setLauncherForTesting(Launcher launcher);

private:
    static Result<void> launchOnDesktop(const std::string& url);
    static Result<void> runOpener(const std::filesystem::path& program, const std::string& url);
    static Result<void> askPortal(const std::string& url);
};
