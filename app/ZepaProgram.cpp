#include "app/ZepaProgram.h"

#include "Utilities/Net_Interface.h"
#include "app/AppDelegate.h"
#include "app/FirstScreenWatch.h"
#include "app/NavigationBarCustomImage.h"
#include "app/OtherApps.h"
#include "app/SystemLinks.h"
#include "content/PXDefaultView.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PrivateFolder.h"
#include "kit/foundation/Sandbox.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/media/SystemSoundPlayer.h"
#include "kit/media/V4L2FrameSource.h"
#include "kit/render/SDLHostWindow.h"
#include "kit/render/Snapshot.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/PageAnalytics.h"
#include "kit/sdk/RemoteNotifications.h"
#include "kit/sdk/SecureStore.h"
#include "kit/uikit/TextLayout.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/ShareUnlockManager.h"
#include "ui/ZEPAAlertView.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <iostream>

namespace {

std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') return std::nullopt;
    return value;
}

/// A link up to its query: where it goes, without what it carries (a login's token, for one).
std::string linkWithoutQuery(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

Error usageError(const std::string& message) {
    return makeError("zepa", message);
}

/// Writes a line whole: the listener's thread logs at the same time, and a line written in
/// pieces runs into its lines.
void say(std::ostream& out, const std::string& line) {
    out << line + "\n";
}

/// A URL another app opened: taken, or why not (said in the log).
Result<void> openURLFromOutside(const std::string& url) {
    auto taken = UIApplication::sharedApplication().handleIncomingURL(url);
    if (taken) return {};
    // Each link is logged only up to where it goes: what it carries may be a login.
    if (taken.error().code == UIApplicationDelegate::kNoPartTakesTheScheme) {
        say(std::cerr, "zepa: not handled: " + escapedForLog(linkWithoutQuery(url)));
        return makeError("zepa", taken.error().message, SecondLaunchSocket::kNotHandled);
    }
    logWarning("zepa",
        "refused " + escapedForLog(linkWithoutQuery(url)) + ": " + escapedForLog(taken.error().message));
    return makeError("zepa", taken.error().message, SecondLaunchSocket::kRefused);
}

/// What a second launch says of one item the running app did not take.
std::string whyNotTaken(const Error& error) {
    if (error.code == SecondLaunchSocket::kNotHandled)
        return "nothing in it handles a link like this (its scheme belongs to no part of the app)";
    return "refused: " + error.message;
}

/// The item `i` of a message as a second launch names it: a link where it goes, never what it
/// carries; a push message by its place.
std::string itemNamed(const SecondLaunchSocket::Message& message, size_t i) {
    if (i < message.urls.size()) return "link " + escapedForLog(linkWithoutQuery(message.urls[i]));
    return "opened push message " + std::to_string(i - message.urls.size() + 1);
}

/// What a second launch says when the running app did not take every item: one sentence for
/// one item, a line per item for several; each item named.
std::string notAllTaken(const std::string& running, const SecondLaunchSocket::Message& message,
    const SecondLaunchSocket::Outcomes& outcomes) {
    if (outcomes.size() == 1) {
        const Error& error = outcomes.front().error();
        const std::string item = itemNamed(message, 0);
        if (error.code == SecondLaunchSocket::kNotHandled)
            return running + " did not take the " + item
                + " this launch was opened with: " + whyNotTaken(error);
        return running + " refused the " + item + " this launch was opened with: " + error.message;
    }
    std::string text = running + " did not take everything this launch was opened with:";
    for (size_t i = 0; i < outcomes.size(); ++i) {
        text += "\n  " + itemNamed(message, i) + ": ";
        text += outcomes[i] ? std::string("taken") : whyNotTaken(outcomes[i].error());
    }
    return text;
}

/// What a second launch says when its message did not reach the running app.
std::string notHandedOver(const Error& error) {
    const std::string home = Sandbox::home().string();
    switch (error.code) {
    case SecondLaunchSocket::kTooLarge:
        return "zepa: what this launch was opened with is too large to hand over to the zepa running on "
            + home + ": it takes at most " + std::to_string(SecondLaunchSocket::kMaxMessageBytes / 1024)
            + " KiB and " + std::to_string(SecondLaunchSocket::kMaxItems) + " links and push messages in all";
    case SecondLaunchSocket::kTooManyAtOnce:
        return "zepa: the zepa running on " + home
            + " was serving too many launches at once and did not take what this launch was opened with; "
              "try again";
    default:
        return "zepa: " + home
            + " is in use by another zepa, which did not take what this launch was opened with ("
            + error.message + ")";
    }
}

bool displayNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland)) return true;
    std::cerr << "zepa: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Run it in a desktop session, or under a virtual display: xvfb-run -a build/app/zepa\n";
    return false;
}

/// The launch image, read and scaled while the display starts.
struct LaunchPicture {
    std::shared_ptr<UIImage> image;
    std::shared_ptr<CGContext> drawn;
};

/// Opens the window with the launch image in it, as the platform shows it while an app
/// launches; `shown` holds the picture, which the launch cover shows as well.
Result<std::unique_ptr<SDLHostWindow>> openWindowShowingLaunch(
    const ZepaProgram::Options& options, LaunchPicture& shown) {
    auto launchPicture = std::async(std::launch::async, [zoom = options.zoom] {
        LaunchPicture picture {PXDefaultView::launchImage(), nullptr};
        if (picture.image) picture.drawn = SDLHostWindow::drawWindowPicture(*picture.image, zoom);
        return picture;
    });
    // Only a snapshot may draw into a window nobody sees.
    auto host = SDLHostWindow::open(
        {.zoom = options.zoom, .title = "ZEPA", .allowOffscreen = options.snapshot.has_value()});
    shown = launchPicture.get();
    if (!host) return host;
    if ((*host)->zoom() != options.zoom) {
        std::cerr << "zepa: a window at zoom " << options.zoom << " would not fit the screen; zoom "
                  << (*host)->zoom() << " instead\n";
        // The picture drawn ahead is for the zoom asked for.
        if (shown.image) (*host)->showPicture(*shown.image);
    } else if (shown.drawn) {
        (*host)->showPicture(*shown.drawn);
    }
    return host;
}

// The styled alert every caller of the reachability test gets when it asks for one offline.
void showOfflineAlert(const std::string& title, const std::string& message, const std::string& button) {
    PXAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<ZEPAAlertView>(
        title, message, {}, button)
        ->show();
}

} // namespace

std::string ZepaProgram::usage() {
    return "usage: zepa [--home DIR] [--short] [--zoom N] [--snapshot FILE.png] [--quit-after SECONDS] "
           "[--open-push JSON] [URL...]\n"
           "  --home DIR     keep the app's files in DIR (default: $XDG_DATA_HOME/zepa)\n"
           "  --short        a 320 x 480 screen instead of 320 x 568\n"
           "  --zoom N       window pixels per screen point (default 1.5)\n"
           "  --snapshot F   save the first screen as a PNG once launch has settled, then quit\n"
           "  --quit-after S quit after S seconds\n"
           "  --open-push J  after launch, a push message the user opened: J is the notification's\n"
           "                 user info as JSON, e.g. '{\"d\":{\"ot\":4,\"u\":\"https://example.org/\"}}'\n"
           "  URL            opened in the app after launch, as another app would\n";
}

Result<ZepaProgram::Options> ZepaProgram::parse(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        if (arg == "--short") {
            options.screenHeight = UIScreen::kShortHeight;
        } else if (arg == "--home" || arg == "--snapshot") {
            auto text = value();
            if (!text || text->empty()) return usageError(arg + " needs a path");
            (arg == "--home" ? options.home : options.snapshot) = std::filesystem::path(*text);
        } else if (arg == "--zoom" || arg == "--quit-after") {
            auto text = value();
            auto n = text ? number(*text) : std::nullopt;
            if (!n || *n < 0 || (arg == "--zoom" && (*n < 0.25 || *n > 8)))
                return usageError(arg + " needs a number" + (arg == "--zoom" ? " from 0.25 to 8" : ""));
            (arg == "--zoom" ? options.zoom : options.quitAfter) = *n;
        } else if (arg == "--open-push") {
            auto text = value();
            auto payload = text ? JSON::parse(*text) : Result<Value>(makeError("zepa", "missing"));
            if (!payload || !payload->isDict()) return usageError("--open-push needs a JSON object");
            options.openedPushes.push_back(*payload);
        } else if (!arg.starts_with("-") && arg.find(':') != std::string::npos) {
            options.urls.push_back(arg);
        } else {
            return usageError("unknown argument " + escapedForLog(arg));
        }
    }
    return options;
}

void ZepaProgram::prepare(const Options& options) {
    if (options.home) Sandbox::setHome(*options.home);
    // The user's own sandbox keeps its logins in the desktop's keyring; a folder given on the
    // command line is a trial run, kept out of it.
    SecureStore::shared().setSecretServiceAllowed(!options.home);
    Sandbox::createFolders();
    AppSettings::reload();
    UIScreen::setMainScreenHeight(options.screenHeight);
    // Process-wide hooks: tall-screen pictures, a page view before every screen loads, the
    // offline alert.
    UIImage::setPrefersTallScreenVariants(UIScreen::mainScreen().isTall());
    UIViewController::setViewDidLoadHook([](UIViewController&) { PageAnalytics::logPageView(); });
    NavigationBarCustomImage::install();
    Net_Interface::setOfflineAlertPresenter(showOfflineAlert);
    // The stickers learn their share locks from the unlock store of this home.
    ShareUnlockManager::reload();
    ShareUnlockManager::install();
    UIApplication::sharedApplication().setStatusBarHidden(true);
    SystemLinks::install();
    OtherApps::install();
    configureMedia();
}

void ZepaProgram::configureMedia() {
    if (const auto folder = AppSettings::stringForKey("PicturesFolder"); !folder.empty())
        PhotoAlbum::setPicturesFolder(folder);
    // A video device named by the setting or found on the machine, else image files; a refused
    // source leaves no camera, and the camera screen then offers import only.
    std::filesystem::path source = AppSettings::stringForKey("CameraFrameSource");
    if (source.empty()) {
        auto devices = V4L2FrameSource::deviceNodes();
        if (devices.empty()) return;
        source = devices.front();
    }
    const bool device = source.parent_path() == "/dev";
    auto camera = device ? AVCaptureDevice::useVideoDevice(source) : AVCaptureDevice::useFileCamera(source);
    if (!camera) std::cerr << "zepa: no camera: " << camera.error().message << "\n";
}

void ZepaProgram::launch(const Options& options) {
    auto& application = UIApplication::sharedApplication();
    application.launch(std::make_shared<AppDelegate>());
    application.becomeActive();
    // Each link the app does not take is said in the log; the launch goes on without it.
    for (const auto& outcome : openFromOutside({options.urls, options.openedPushes}))
        outcome.ignore("each link the app does not take is logged where it is refused");
}

SecondLaunchSocket::Outcomes ZepaProgram::openFromOutside(const SecondLaunchSocket::Message& message) {
    SecondLaunchSocket::Outcomes outcomes;
    for (const auto& url : message.urls)
        outcomes.push_back(openURLFromOutside(url));
    for (const auto& payload : message.openedPushes) {
        RemoteNotifications::injectOpenedNotification(payload);
        outcomes.emplace_back();
    }
    return outcomes;
}

std::unique_ptr<SecondLaunchSocket> ZepaProgram::listenForLaunches(std::function<void()> bringForward) {
    auto listener = SecondLaunchSocket::listen(
        [bringForward = std::move(bringForward)](const SecondLaunchSocket::Message& message) {
            auto outcomes = openFromOutside(message);
            // As a phone brings an app forward when another app opens it with something to act on.
            const bool acted
                = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return bool(o); });
            if (acted && bringForward) bringForward();
            return outcomes;
        });
    if (!listener) {
        say(std::cerr, "zepa: later launches cannot reach this one: " + listener.error().message);
        return nullptr;
    }
    return std::move(*listener);
}

int ZepaProgram::handOver(const Options& options, const Error& lockError) {
    if (options.urls.empty() && options.openedPushes.empty()) {
        std::cerr << "zepa: " << Sandbox::home().string()
                  << " is in use by another zepa; quit that one first, or give this one another "
                     "folder with --home DIR ("
                  << lockError.message << ")\n";
        return kExitHomeInUse;
    }
    // What another app opened this launch with belongs to the app already running.
    const SecondLaunchSocket::Message message {options.urls, options.openedPushes};
    const auto handed = SecondLaunchSocket::send(message);
    if (!handed) {
        say(std::cerr, notHandedOver(handed.error()));
        return kExitHomeInUse;
    }
    if (std::any_of(handed->begin(), handed->end(), [](const auto& outcome) { return !outcome; })) {
        say(std::cerr,
            notAllTaken("zepa: the zepa running on " + Sandbox::home().string(), message, *handed));
        return kExitHomeInUse;
    }
    say(std::cout, "zepa: handed to the zepa already running on " + Sandbox::home().string());
    return 0;
}

int ZepaProgram::refuseHome(const std::filesystem::path& home, const Error& error) {
    std::cerr << "zepa: " << home.string() << " is not a private folder: " << error.message
              << ".\nOther users could read what is handed to it or change its settings; give --home a "
                 "folder only you can write to (for example one made with mkdir -m 700).\n";
    return 1;
}

Result<void> ZepaProgram::snapshotFirstScreen(
    const std::filesystem::path& path, TimeInterval timeout, const std::function<void()>& frame) {
    auto& clock = Clock::current();
    const TimeInterval start = clock.now();
    FirstScreenWatch watch;
    while (!watch.isSettled(clock.now())) {
        if (clock.now() - start >= timeout)
            return makeError(
                "zepa", "the first screen did not settle within " + std::to_string(int(timeout)) + " s");
        frame();
    }
    return Snapshot::writeScreenPNG(path);
}

std::optional<int> ZepaProgram::claimHome(Options& options) {
    // The home holds logins and settings, and its socket takes what later launches hand over:
    // a folder another user can change is refused before anything is made in it.
    const auto asked = options.home ? *options.home : Sandbox::defaultHome();
    const auto home = PrivateFolder::resolve(asked);
    if (!home) return refuseHome(asked, home.error());
    // From here on the home is its real path: a link on the way re-pointed later moves nothing.
    Sandbox::setHome(*home);
    if (options.home) options.home = *home;
    // The folders made just now, and what another user might have put there meanwhile.
    if (auto again = PrivateFolder::resolve(*home); !again || *again != *home)
        return refuseHome(
            asked, again ? makeError("sandbox", "it moved while it was being made") : again.error());
    // Two instances on one home would overwrite each other's preferences and store.
    if (auto claimed = Sandbox::lockHome(); !claimed) {
        if (claimed.error().code == Sandbox::kHomeInUse) return handOver(options, claimed.error());
        say(std::cerr, "zepa: cannot use " + Sandbox::home().string() + ": " + claimed.error().message);
        return 1;
    }
    return std::nullopt;
}

int ZepaProgram::showFrames(const Options& options, SDLHostWindow& host) {
    auto frame = [&host] { host.step(kFrameMilliseconds); };
    if (options.snapshot) {
        const TimeInterval timeout = options.quitAfter > 0 ? options.quitAfter : kSnapshotTimeout;
        auto written = snapshotFirstScreen(*options.snapshot, timeout, frame);
        if (!written) {
            say(std::cerr, "zepa: snapshot failed: " + written.error().message);
            return 1;
        }
        say(std::cout, "zepa: first screen saved to " + options.snapshot->string());
    } else if (options.quitAfter > 0) {
        auto& clock = Clock::current();
        // Closing the window or a SIGTERM (which SDL turns into a quit) ends it early.
        for (const TimeInterval start = clock.now();
             !host.quitRequested() && clock.now() - start < options.quitAfter;)
            frame();
    } else {
        SystemSoundPlayer::setAudioOutputEnabled(true);
        host.run();
    }
    return 0;
}

int ZepaProgram::run(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::find_if(arguments.begin(), arguments.end(),
            [](const auto& arg) { return arg == "--help" || arg == "-h"; })
        != arguments.end()) {
        std::cout << usage();
        return 0;
    }
    auto options = parse(arguments);
    if (!options) {
        std::cerr << "zepa: " << options.error().message << "\n" << usage();
        return 2;
    }
    if (const auto ended = claimHome(*options)) return *ended;
    if (!displayNamed()) return 1;
    prepare(*options);
    LaunchPicture shownAtLaunch;
    auto host = openWindowShowingLaunch(*options, shownAtLaunch);
    if (!host) {
        say(std::cerr, "zepa: cannot open a window: " + host.error().message);
        return 1;
    }
    // Pango reads the font configuration on a thread of its own once this thread's font map
    // exists: made now, the fonts are ready by the time the app first draws text.
    TextLayout::measuringContext();
    launch(*options);
    shownAtLaunch = {};
    const auto listener = listenForLaunches([&host] { (*host)->bringForward(); });
    if (const int failed = showFrames(*options, **host)) return failed;
    // Ending the app takes a while; nobody should watch a window that no longer answers.
    (*host)->hide();
    auto& application = UIApplication::sharedApplication();
    application.enterBackground();
    application.terminate();
    return 0;
}
