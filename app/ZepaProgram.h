#pragma once

#include "app/SecondLaunchSocket.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"
#include "kit/uikit/UIScreen.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SDLHostWindow;

/// The zepa program: reads its command line, prepares the sandbox, the bundle, the screen and
/// the process-wide hooks, launches the application and runs its desktop window. Main thread.
class ZepaProgram {
public:
    /// The exit status when another instance holds the home.
    static constexpr int kExitHomeInUse = 3;

    struct Options {
        std::optional<std::filesystem::path> home;
        double screenHeight {UIScreen::kTallHeight};
        double zoom {1.5};
        /// Write a picture of the first screen once launch and its animations settle, then quit.
        std::optional<std::filesystem::path> snapshot;
        /// Quit after this many seconds (0: run until the window closes); with a snapshot, how
        /// long to wait for the screen to settle.
        double quitAfter {0};
        /// URLs handed to the app after launch, as if another app had opened them.
        std::vector<std::string> urls;
        /// User infos of push messages the user opened, handed over after launch.
        std::vector<Value> openedPushes;
    };

    [[nodiscard]] static Result<Options> parse(const std::vector<std::string>& arguments);
    static std::string usage();
    /// Everything before the window: sandbox, settings, screen, hooks.
    static void prepare(const Options& options);
    /// Starts the application as a person would, then hands it the URLs.
    static void launch(const Options& options);
    /// Shows frames (`frame` draws one) until the first screen settles, then writes its picture;
    /// fails when `timeout` seconds of the kit clock pass first.
    [[nodiscard]] static Result<void> snapshotFirstScreen(
        const std::filesystem::path& path, TimeInterval timeout, const std::function<void()>& frame);
    static int run(int argc, char** argv);
    /// Hands URLs and opened push messages to the running app, as if other apps had opened them;
    /// what became of each: a URL not taken fails with SecondLaunchSocket::kNotHandled when no
    /// part of the app takes its scheme, else with the reason the part it belongs to refused it.
    /// Each is logged.
    [[nodiscard]] static SecondLaunchSocket::Outcomes openFromOutside(
        const SecondLaunchSocket::Message& message);
    /// Lets later launches on this home hand their URLs and push messages to this app, calling
    /// `bringForward` when the app took something of what one handed over; nullptr (said on
    /// stderr) when the socket cannot be made.
    static std::unique_ptr<SecondLaunchSocket> listenForLaunches(std::function<void()> bringForward = {});
    /// A launch on a home another zepa holds: hands over what it was opened with (0 once all of
    /// it was taken), or says that the home is in use, what the running one made of each item
    /// it did not take (no part takes it, or it was refused and why), that it was serving too
    /// many launches at once, or that what was given is too large (kExitHomeInUse).
    static int handOver(const Options& options, const Error& lockError);

private:
    /// Makes the home this run's: a private real path, locked. The exit status when the launch
    /// ends here instead: the folder is refused, or a zepa running on it got what this launch
    /// was opened with.
    static std::optional<int> claimHome(Options& options);
    /// Runs the window as the options ask (a snapshot, a time, or until it closes); the exit status.
    static int showFrames(const Options& options, SDLHostWindow& host);
    /// Says why the home is refused; the exit status.
    static int refuseHome(const std::filesystem::path& home, const Error& error);
    /// The camera and the photo album from the settings.
    static void configureMedia();
    static constexpr int kFrameMilliseconds = 16;
    /// How long a snapshot waits for the screen to settle when no --quit-after is given.
    static constexpr TimeInterval kSnapshotTimeout = 60;
};
