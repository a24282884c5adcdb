#pragma once

#include "kit/foundation/Result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

/// Hands links to the desktop: web links to the person's browser, and links of another app's
/// scheme to the application the desktop names for that scheme. The "xdg-open" program found on
/// PATH runs directly with the link as its only argument (never through a shell); without it the
/// desktop portal's OpenURI is asked over the session bus, on a thread of its own with a deadline,
/// so the main thread never waits for the bus. Which application opens a scheme is asked on a
/// worker with a deadline too, since the desktop's files it reads may be huge or never end.
/// These threads, and the one that waits for xdg-open to end, count among the dispatch's worker
/// tasks until what they hand to the main queue is there. Main queue.
class DesktopOpener {
public:
    /// Takes a link that passed the checks; a test's stand-in records it.
    using Launcher = std::function<Result<void>(const std::string& url)>;
    /// Whether the desktop names an application for a URL scheme; a test's stand-in answers on
    /// the main queue, at once or after the delay it was set with.
    using HandlerQuery = std::function<bool(const std::string& scheme)>;
    /// Told on the main queue once a link of another app was handed to the desktop.
    using Opened = std::function<void()>;
    /// Told on the main queue when a link that was handed on opened nothing after all.
    using NotOpened = std::function<void()>;
    /// Told on the main queue whether the desktop names an application for a scheme; a failure
    /// says why it does not.
    using HandlerAnswer = std::function<void(Result<void> named)>;

    /// How long the portal may take, the bus connection included (seconds of the kit clock).
    static constexpr double kPortalDeadline = 3;
    /// How long the desktop may take to name an application for a scheme (seconds of the kit
    /// clock); no answer by then counts as none.
    static constexpr double kHandlerDeadline = 3;
    /// The longest link handed on, in bytes: one argument of a program holds at most 32 pages
    /// of 4 KiB, its terminating zero included.
    static constexpr size_t kMaxLinkLength = 32 * 4096 - 1;

    /// Opens the link in the browser; refuses anything but a plain http or https link, and says
    /// why. A failure known only later (the opener failed, the portal did not answer) reaches
    /// `notOpened`.
    [[nodiscard]] static Result<void> open(const std::string& url, NotOpened notOpened = {});
    /// Opens a link of another app's scheme in the application the desktop names for it. Refused
    /// at once when it is no such link; otherwise the desktop is asked, and `opened` hears once
    /// the link was handed on, or `notOpened` when the desktop named no application in time or
    /// opened nothing.
    [[nodiscard]] static Result<void> openInApp(
        const std::string& url, Opened opened = {}, NotOpened notOpened = {});
    /// Asks whether the desktop names a default application for links of `scheme` (as GIO
    /// reports it). One lookup runs at a time, on a worker that nobody waits for; an ask made
    /// meanwhile waits for its answer. `answer` hears within kHandlerDeadline.
    static void askHandlerForScheme(const std::string& scheme, HandlerAnswer answer);
    /// Whether a lookup of the desktop's applications is under way (one that never ends stays).
    static bool isLookingUpHandler();
    /// The link as the browser is given it: its host in the ASCII form browsers look up
    /// (HostName::asciiForm), other non-ASCII text percent-escaped as UTF-8; refused, with the
    /// reason, unless it is an http or https link with a host, no blanks or control bytes and at
    /// most kMaxLinkLength, and the host passes (a host refused carries HostName::kRefusedHost).
    /// Any queue: pure function.
    static Result<std::string> webLinkToOpen(const std::string& url);
    /// Whether the link may leave the app as written: http or https, a host, ASCII only, no
    /// blanks or control bytes.
    static bool isOpenableWebLink(const std::string& url);
    /// The executable `name` in the folders of `searchPath` (PATH's form), if any.
    static std::optional<std::filesystem::path> findProgram(
        const std::string& name, const std::string& searchPath);
    /// Replaces the desktop for tests (nullptr: the desktop again).
    static void setLauncherForTesting(Launcher launcher);
    /// `answerAfter`: seconds of the kit clock before the stand-in's answer comes.
    static void setHandlerQueryForTesting(HandlerQuery query, double answerAfter = 0);

private:
    static Result<void> launch(const std::string& url, NotOpened notOpened);
    static Result<void> launchOnDesktop(const std::string& url, NotOpened notOpened);
    static Result<void> runOpener(
        const std::filesystem::path& program, const std::string& url, NotOpened notOpened);
    static Result<void> askPortal(
        const std::string& url, const std::string& whyNoOpener, NotOpened notOpened);
};
