#include "app/tests/LaunchSocketPeers.h"

#include "app/SecondLaunchSocket.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "app/tests/ProgramOnHome.h"
#include "app/tests/ProgramRun.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/net/Reachability.h"
#include "kit/sdk/WXApi.h"
#include "sharing/PXShareDataSourceManager.h"
#include "tests/support/ExecList.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiedChild.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>

namespace {

using testsupport::execList;

constexpr const char* kWeChatAppId = "wx0123456789abcdef";

std::string weChatAnswer(const std::string& transaction) {
    return std::string(kWeChatAppId) + "://resp/sendmessage?errCode=0&transaction=" + transaction;
}

/// The program running on a home that knows WeChat, holding the home as run() does, with later
/// launches on the home handed to it; counts the shares WeChat's answers confirm.
class SecondLaunchRoadsTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion("1.2.0");
        Value settings = Value::dict();
        settings["WeChatAppId"] = Value(kWeChatAppId);
        settings[WXApi::kInstalledSetting] = Value(true);
        ASSERT_TRUE(PropertyList::writeFile(AppSettings::userSettingsPath(), settings));
        ASSERT_NO_FATAL_FAILURE(startProgramOnHome(m_home.path(), m_lock, m_listener));
        m_observer = NSNotificationCenter::defaultCenter().addObserverForName(
            PXShareDataSourceManager::kShareSuccessNotification, nullptr,
            [this](const NSNotification&) { ++m_shares; });
    }

    void TearDown() override {
        NSNotificationCenter::defaultCenter().removeObserver(m_observer);
        m_listener.reset();
        ::close(m_lock);
        AppTestFixture::TearDown();
    }

    /// Starts the program again on the same home, as a browser or another app would.
    ProgramRun secondLaunch(const std::vector<std::string>& extra) {
        return launchAgainOnHome(m_home.path(), extra);
    }

    ScopedReachability m_online {ReachabilityStatus::ViaWiFi};
    int m_lock {-1};
    std::unique_ptr<SecondLaunchSocket> m_listener;
    NSNotificationCenter::ObserverId m_observer {};
    int m_shares {0};
};

/// Connects to the app's socket again and again, as fast as it can, each time sending a whole
/// message that no part of the app handles; holds up to `held` connections and lets the oldest
/// go without reading its answer.
class WholeMessageFlooder {
public:
    explicit WholeMessageFlooder(size_t held)
        : m_flood(
            held,
            [message = SecondLaunchSocket::encode({{kURL}, {}})](int fd) {
                ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
                ::shutdown(fd, SHUT_WR);
            },
            nullptr) { }
    static constexpr const char* kURL = "nobodys-scheme://flood";

private:
    LaunchSocketFlooder m_flood;
};

TEST_F(SecondLaunchRoadsTests, UnderAFloodOfWholeMessagesEachLaunchIsTakenOrToldThereWereTooMany) {
    constexpr int kLaunches = 8;
    testing::internal::CaptureStderr();
    int taken = 0;
    {
        std::vector<std::unique_ptr<WholeMessageFlooder>> flooders;
        for (int i = 0; i < 4; ++i)
            flooders.push_back(
                std::make_unique<WholeMessageFlooder>(SecondLaunchSocket::kMaxConnections / 2));
        for (int i = 0; i < kLaunches; ++i) {
            const auto run = secondLaunch({weChatAnswer(std::to_string(i))});
            if (run.status == 0) {
                ++taken;
                continue;
            }
            EXPECT_EQ(run.status, ZepaProgram::kExitHomeInUse);
            // Never a wrong reason: the app refused nothing, and it answered.
            EXPECT_NE(run.errors.find("was serving too many launches at once"), std::string::npos)
                << run.errors;
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Those taken were acted on, and only those.
    EXPECT_EQ(m_shares, taken);
    EXPECT_GT(taken, 0);
    // The main queue's lines and the listener's run into none of each other.
    std::istringstream lines(log);
    int notHandled = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("zepa: not handled: ")) {
            EXPECT_EQ(line, std::string("zepa: not handled: ") + WholeMessageFlooder::kURL);
            ++notHandled;
            continue;
        }
        EXPECT_TRUE(line.starts_with("zepa ") && line.find("not handled") == std::string::npos) << line;
    }
    EXPECT_GT(notHandled, 0);
}

TEST_F(SecondLaunchRoadsTests, ALaunchWithSeveralItemsSaysWhatBecameOfEach) {
    const std::string refused = std::string(kWeChatAppId) + "://resp/sendmessage?transaction=secret-t1";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> says; // on stderr, in this order; empty: nothing
        int shares;
    } cases[] = {
        {{weChatAnswer("a"), "nobodys-scheme://x/y?token=secret", refused, "--open-push", R"({"d":{}})"},
            ZepaProgram::kExitHomeInUse,
            {"did not take everything this launch was opened with:",
                "\n  link wx0123456789abcdef://resp/sendmessage: taken",
                "\n  link nobodys-scheme://x/y: nothing in it handles a link like this (its scheme belongs "
                "to "
                "no part of the app)",
                "\n  link wx0123456789abcdef://resp/sendmessage: refused: WeChat's answer has no errCode",
                "\n  opened push message 1: taken\n"},
            1},
        // The first refused, the second taken: the second is said to be taken.
        {{"nobodys-scheme://x", weChatAnswer("b")}, ZepaProgram::kExitHomeInUse,
            {"\n  link nobodys-scheme://x: nothing in it handles",
                "\n  link wx0123456789abcdef://resp/sendmessage: taken\n"},
            1},
        {{weChatAnswer("c"), weChatAnswer("d")}, 0, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        testing::internal::CaptureStderr();
        const int sharesBefore = m_shares;
        const auto run = secondLaunch(c.arguments);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.status, c.status) << run.errors;
        size_t at = 0;
        for (const auto& part : c.says) {
            const size_t found = run.errors.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\nin: " << run.errors;
            if (found != std::string::npos) at = found + part.size();
        }
        if (c.says.empty()) {
            EXPECT_EQ(run.errors, "");
            EXPECT_NE(run.output.find("handed to the zepa already running"), std::string::npos) << run.output;
        }
        // Where a link goes, never what it carries.
        EXPECT_EQ(run.errors.find("secret"), std::string::npos) << run.errors;
        EXPECT_EQ(m_shares - sharesBefore, c.shares);
    }
}

TEST_F(SecondLaunchRoadsTests, ALinkTooLargeToHandOverSaysSoAndTheLimit) {
    const std::string huge
        = weChatAnswer("t") + "&x=" + std::string(SecondLaunchSocket::kMaxMessageBytes, 'a');
    testing::internal::CaptureStderr();
    const auto run = secondLaunch({huge});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, ZepaProgram::kExitHomeInUse);
    EXPECT_TRUE(run.errors.starts_with("zepa: what this launch was opened with is too large to hand over"))
        << run.errors;
    EXPECT_NE(run.errors.find("at most 64 KiB"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("in use"), std::string::npos) << run.errors;
    EXPECT_EQ(m_shares, 0);
}

/// An X client of the test's own on a virtual display, playing the window manager's part.
class DisplayClient {
public:
    explicit DisplayClient(const std::string& name)
        : m_display(XOpenDisplay(name.c_str())) { }
    ~DisplayClient() {
        if (m_display) XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }

    /// The top-level windows, lowest first.
    std::vector<Window> stack() const {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> windows;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return windows;
        windows.assign(children, children + count);
        if (children) XFree(children);
        return windows;
    }

    /// The window of process `pid` (0 when none), by the _NET_WM_PID SDL gives its windows.
    Window windowOf(pid_t pid) const {
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        for (const Window window : stack()) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                    &items, &after, &data)
                != Success)
                continue;
            const bool ours = items == 1 && data && *reinterpret_cast<long*>(data) == pid;
            if (data) XFree(data);
            if (ours) return window;
        }
        return 0;
    }

    bool isViewable(Window window) const {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }

    /// Whether `upper` lies above `lower`.
    bool isAbove(Window upper, Window lower) const {
        const auto windows = stack();
        const auto a = std::find(windows.begin(), windows.end(), upper);
        const auto b = std::find(windows.begin(), windows.end(), lower);
        return a != windows.end() && b != windows.end() && a > b;
    }

    /// Minimises `window` as a window manager does: off the screen, its state saying hidden.
    void minimise(Window window) {
        const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
        Atom hidden = XInternAtom(m_display, "_NET_WM_STATE_HIDDEN", False);
        XChangeProperty(m_display, window, state, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&hidden), 1);
        XUnmapWindow(m_display, window);
        XSync(m_display, False);
    }

    /// The colour of the pixel at (x, y) of `window`.
    unsigned long pixel(Window window, int x, int y) const {
        XImage* image = XGetImage(m_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0;
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return value;
    }

    /// Gives `window` the focus and, in the same breath, presses the left button at (x, y) over
    /// it, as a window manager that focuses on click passes the click on.
    void focusAndPress(Window window, int x, int y) {
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        sendButton(window, ButtonPress, x, y);
        XFlush(m_display);
    }
    void moveWithButtonDown(Window window, int x, int y) {
        XEvent event {};
        event.xmotion = {MotionNotify, 0, True, m_display, window, DefaultRootWindow(m_display), None,
            CurrentTime, x, y, x, y, Button1Mask, NotifyNormal, True};
        XSendEvent(m_display, window, True, PointerMotionMask, &event);
        XFlush(m_display);
    }
    void release(Window window, int x, int y) {
        sendButton(window, ButtonRelease, x, y);
        XFlush(m_display);
    }

    /// Another app's window over the whole screen.
    Window openCoveringWindow() {
        const int screen = DefaultScreen(m_display);
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0,
            unsigned(DisplayWidth(m_display, screen)), unsigned(DisplayHeight(m_display, screen)), 0, 0, 0);
        XMapRaised(m_display, window);
        XSync(m_display, False);
        return window;
    }

private:
    void sendButton(Window window, int type, int x, int y) {
        XEvent event {};
        event.xbutton = {type, 0, True, m_display, window, DefaultRootWindow(m_display), None, CurrentTime, x,
            y, x, y, type == ButtonRelease ? Button1Mask : 0u, Button1, True};
        XSendEvent(
            m_display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }

    Display* m_display {nullptr};
};

/// The zepa program in a window on a virtual display, on a home that knows WeChat; ended when
/// it goes, with whatever it started.
class ProgramInAWindow {
public:
    ProgramInAWindow(const std::string& display, const std::filesystem::path& home) {
        auto environment = environmentOnDisplay(display);
        std::vector<std::string> arguments {
            ZEPA_PROGRAM, "--home", home.string(), "--zoom", "1", "--quit-after", "120"};
        auto argv = execList(arguments);
        auto envp = execList(environment);
        if (testsupport::spawnTiedChild(m_pid, ZEPA_PROGRAM, argv.data(), envp.data(),
                {.group = testsupport::ProcessGroup::OfItsOwn, .output = "/dev/null", .errors = "/dev/null"})
            != 0)
            m_pid = 0;
    }
    ~ProgramInAWindow() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        RunLoop::main().runUntil([&] { return hasEnded(m_pid); }, 30);
        endGroupAndReap(m_pid);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid {0};
};

/// The program in a window of a virtual display with no window manager, on a fresh home that
/// knows WeChat (so that its answer is a link the app takes); the test plays the window manager.
class SecondLaunchWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (m_display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window in";
        Sandbox::setHome(m_home.path());
        Sandbox::createFolders();
        Value settings = Value::dict();
        settings["WeChatAppId"] = Value(kWeChatAppId);
        settings[WXApi::kInstalledSetting] = Value(true);
        ASSERT_TRUE(PropertyList::writeFile(AppSettings::userSettingsPath(), settings));
        m_program = std::make_unique<ProgramInAWindow>(m_display.name(), m_home.path());
        ASSERT_GT(m_program->pid(), 0);
        m_client = std::make_unique<DisplayClient>(m_display.name());
        ASSERT_TRUE(m_client->display());
        // Its window is open once it listens for later launches.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                m_zepa = m_client->windowOf(m_program->pid());
                return m_zepa && m_client->isViewable(m_zepa)
                    && std::filesystem::exists(m_home / SecondLaunchSocket::kSocketName);
            },
            60));
    }
    void TearDown() override {
        m_client.reset();
        m_program.reset();
    }

    VirtualDisplay m_display;
    TempDir m_home;
    std::unique_ptr<ProgramInAWindow> m_program;
    std::unique_ptr<DisplayClient> m_client;
    Window m_zepa {0};
};

TEST_F(SecondLaunchWindowTests, AMinimisedWindowIsRestoredAndRaisedWhenASecondLaunchHandsItALink) {
    DisplayClient& client = *m_client;
    const Window zepa = m_zepa;
    const auto& home = m_home;
    const Window other = client.openCoveringWindow();
    client.minimise(zepa);
    ASSERT_FALSE(client.isViewable(zepa));
    // The app has seen itself minimised by the time a wait on it passes.
    RunLoop::main().runUntil([] { return false; }, 0.5);

    const auto run = runProgram({"--home", home.path().string(), weChatAnswer("t1")}, true);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            XSync(client.display(), False);
            return client.isViewable(zepa) && client.isAbove(zepa, other);
        },
        10))
        << "the window stayed minimised or behind another";
}

TEST_F(SecondLaunchWindowTests, TheClickThatGivesTheWindowTheFocusActs) {
    DisplayClient& client = *m_client;
    const Window other = client.openCoveringWindow();
    XLowerWindow(client.display(), other);
    XSetInputFocus(client.display(), other, RevertToParent, CurrentTime);
    XSync(client.display(), False);
    // The welcome page, settled: a spot of its plain background keeps its colour for a while.
    constexpr int kX = 20, kY = 300;
    unsigned long background = 0;
    int steady = 0;
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            const unsigned long now = client.pixel(m_zepa, kX, kY);
            steady = now == background && now != 0 ? steady + 1 : 0;
            background = now;
            return steady >= 10;
        },
        30));

    // Back from another app: the press that gives the focus starts a swipe to the next page.
    client.focusAndPress(m_zepa, 280, kY);
    for (int x = 260; x >= 40; x -= 20) {
        RunLoop::main().runUntil([] { return false; }, 0.02);
        client.moveWithButtonDown(m_zepa, x, kY);
    }
    client.release(m_zepa, 40, kY);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return client.pixel(m_zepa, kX, kY) != background; }, 5))
        << "the page did not turn";
}

} // namespace
