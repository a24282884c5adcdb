#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// The zepa program: reads its command line, prepares the sandbox, the bundle, the screen and
/// the process-wide hooks, launches the application and runs its desktop window. Main thread.
class ZepaProgram {
public:
    /// The exit status when another instance holds the home.
    static constexpr int kExitHomeInUse = 3;

    struct Options {
        std::optional<std::filesystem::path> home;
        double screenHeight {568};
        double zoom {1.5};
        /// Write a picture of the screen once the home screen's blocks are in, then quit.
        std::optional<std::filesystem::path> snapshot;
        /// Quit after this many seconds (0: run until the window closes).
        double quitAfter {0};
        /// URLs handed to the app after launch, as if another app had opened them.
        std::vector<std::string> urls;
    };

    [[nodiscard]] static Result<Options> parse(const std::vector<std::string>& arguments);
    static std::string usage();
    /// Everything before the window: sandbox, settings, screen, hooks.
    static void prepare(const Options& options);
    static int run(int argc, char** argv);
};
