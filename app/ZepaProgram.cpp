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
            return usageError("unknown argument " + arg);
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
    (void)openFromOutside({options.urls, options.openedPushes});
}

Result<void> ZepaProgram::openFromOutside(const SecondLaunchSocket::Message& message) {
    auto& application = UIApplication::sharedApplication();
    Result<void> outcome;
    // Each link is logged only up to where it goes: what it carries may be a login.
    for (const auto& url : message.urls) {
        auto taken = application.handleIncomingURL(url);
        if (taken) continue;
        if (taken.error().code == UIApplicationDelegate::kNoPartTakesTheScheme) {
            std::cerr << "zepa: not handled: " << escapedForLog(linkWithoutQuery(url)) << "\n";
            if (outcome) outcome = makeError("zepa", taken.error().message, SecondLaunchSocket::kNotHandled);
            continue;
        }
        logWarning("zepa",
            "refused " + escapedForLog(linkWithoutQuery(url)) + ": " + escapedForLog(taken.error().message));
        if (outcome) outcome = makeError("zepa", taken.error().message, SecondLaunchSocket::kRefused);
    }
    for (const auto& payload : message.openedPushes)
        RemoteNotifications::injectOpenedNotification(payload);
    return outcome;
}

std::unique_ptr<SecondLaunchSocket> ZepaProgram::listenForLaunches() {
    auto listener = SecondLaunchSocket::listen(openFromOutside);
    if (!listener) {
        std::cerr << "zepa: later launches cannot reach this one: " << listener.error().message << "\n";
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
    if (auto handed = SecondLaunchSocket::send({options.urls, options.openedPushes}); !handed) {
        const std::string running = "zepa: the zepa running on " + Sandbox::home().string();
        switch (handed.error().code) {
        case SecondLaunchSocket::kNotHandled:
            std::cerr << running
                      << " took what this launch was opened with, but nothing in it handles links like "
                         "these (their scheme belongs to no part of the app)\n";
            break;
        case SecondLaunchSocket::kRefused:
            std::cerr << running << " refused what this launch was opened with: " << handed.error().message
                      << "\n";
            break;
        case SecondLaunchSocket::kTooManyAtOnce:
            std::cerr << running
                      << " was serving too many launches at once and did not take what this launch was "
                         "opened with; try again\n";
            break;
        default:
            std::cerr << "zepa: " << Sandbox::home().string()
                      << " is in use by another zepa, which did not take what this launch was opened with ("
                      << handed.error().message << ")\n";
        }
        return kExitHomeInUse;
    }
    std::cout << "zepa: handed to the zepa already running on " << Sandbox::home().string() << "\n";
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

int ZepaProgram::run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const auto& arg : arguments)
        if (arg == "--help" || arg == "-h") {
            std::cout << usage();
            return 0;
        }
    auto options = parse(arguments);
    if (!options) {
        std::cerr << "zepa: " << options.error().message << "\n" << usage();
        return 2;
    }
    // The home holds logins and settings, and its socket takes what later launches hand over:
    // a folder another user can change is refused before anything is made in it.
    const auto asked = options->home ? *options->home : Sandbox::defaultHome();
    const auto home = PrivateFolder::resolve(asked);
    if (!home) return refuseHome(asked, home.error());
    // From here on the home is its real path: a link on the way re-pointed later moves nothing.
    Sandbox::setHome(*home);
    if (options->home) options->home = *home;
    // The folders made just now, and what another user might have put there meanwhile.
    if (auto again = PrivateFolder::resolve(*home); !again || *again != *home)
        return refuseHome(
            asked, again ? makeError("sandbox", "it moved while it was being made") : again.error());
    // Two instances on one home would overwrite each other's preferences and store.
    if (auto claimed = Sandbox::lockHome(); !claimed) {
        if (claimed.error().code == Sandbox::kHomeInUse) return handOver(*options, claimed.error());
        std::cerr << "zepa: cannot use " << Sandbox::home().string() << ": " << claimed.error().message
                  << "\n";
        return 1;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        std::cerr << "zepa: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Run it in a desktop session, or under a virtual display: xvfb-run -a build/app/zepa\n";
        return 1;
    }
    prepare(*options);

    // The launch image is read and scaled while the display starts; it shows as soon as the
    // window opens, as the platform shows it while an app launches. Held through the launch,
    // it is the one the launch cover shows.
    struct LaunchPicture {
        std::shared_ptr<UIImage> image;
        std::shared_ptr<CGContext> drawn;
    };
    auto launchPicture = std::async(std::launch::async, [zoom = options->zoom] {
        LaunchPicture picture {PXDefaultView::launchImage(), nullptr};
        if (picture.image) picture.drawn = SDLHostWindow::drawWindowPicture(*picture.image, zoom);
        return picture;
    });
    // Only a snapshot may draw into a window nobody sees.
    auto host = SDLHostWindow::open(
        {.zoom = options->zoom, .title = "ZEPA", .allowOffscreen = options->snapshot.has_value()});
    if (!host) {
        std::cerr << "zepa: cannot open a window: " << host.error().message << "\n";
        return 1;
    }
    auto shownAtLaunch = launchPicture.get();
    if ((*host)->zoom() != options->zoom) {
        std::cerr << "zepa: a window at zoom " << options->zoom << " would not fit the screen; zoom "
                  << (*host)->zoom() << " instead\n";
        // The picture drawn ahead is for the zoom asked for.
        if (shownAtLaunch.image) (*host)->showPicture(*shownAtLaunch.image);
    } else if (shownAtLaunch.drawn) {
        (*host)->showPicture(*shownAtLaunch.drawn);
    }
    // Pango reads the font configuration on a thread of its own once this thread's font map
    // exists: made now, the fonts are ready by the time the app first draws text.
    TextLayout::measuringContext();
    launch(*options);
    shownAtLaunch = {};
    const auto listener = listenForLaunches();
    auto& application = UIApplication::sharedApplication();
    auto frame = [&host] { (*host)->step(kFrameMilliseconds); };
    if (options->snapshot) {
        const TimeInterval timeout = options->quitAfter > 0 ? options->quitAfter : kSnapshotTimeout;
        auto written = snapshotFirstScreen(*options->snapshot, timeout, frame);
        if (!written) {
            std::cerr << "zepa: snapshot failed: " << written.error().message << "\n";
            return 1;
        }
        std::cout << "zepa: first screen saved to " << options->snapshot->string() << "\n";
    } else if (options->quitAfter > 0) {
        auto& clock = Clock::current();
        // Closing the window or a SIGTERM (which SDL turns into a quit) ends it early.
        for (const TimeInterval start = clock.now();
             !(*host)->quitRequested() && clock.now() - start < options->quitAfter;)
            frame();
    } else {
        SystemSoundPlayer::setAudioOutputEnabled(true);
        (*host)->run();
    }
    // Ending the app takes a while; nobody should watch a window that no longer answers.
    (*host)->hide();
    application.enterBackground();
    application.terminate();
    return 0;
}
