#pragma once

// The program running on a test's home as run() runs it, for tests of later launches.

#include "app/HomeBlockButton.h"
#include "app/SecondLaunchSocket.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "app/tests/ProgramRun.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerAlbumController.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Value.h"
#include "kit/helpers/PagedGridView.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "services/FeedbackViewController.h"
#include "tests/support/QuietMainQueue.h"
#include "ui/PXPopupView.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <sys/file.h>
#include <vector>

/// Holds `home` through `lock` (the caller closes it) as a running program does, runs prepare()
/// and the launch with `options`, and hands later launches on the home to `listener`.
inline void startProgramOnHome(const std::filesystem::path& home, int& lock,
    std::unique_ptr<SecondLaunchSocket>& listener, ZepaProgram::Options options = {}) {
    lock = ::open((home / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    options.home = home;
    ZepaProgram::prepare(options);
    ZepaProgram::launch(options);
    RunLoop::main().runUntilIdle();
    listener = ZepaProgram::listenForLaunches();
    ASSERT_TRUE(listener);
}

/// Starts the program again on `home` with `extra`, as another app or the desktop would; the
/// running one takes what it is handed on this process's main queue, which runs meanwhile unless
/// `runMainQueue` is false.
inline ProgramRun launchAgainOnHome(
    const std::filesystem::path& home, const std::vector<std::string>& extra, bool runMainQueue = true) {
    std::vector<std::string> arguments {"--home", home.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runProgram(arguments, runMainQueue);
}

/// A test of roads that start from the program's own launch on the test's home, with later
/// launches on the home handed to it. Its TearDown ends the program (endProgram()).
class ProgramOnHomeTest : public AppTestFixture {
protected:
    using AppTestFixture::openFeedback;
    /// 设置, then 意见反馈 on the program's home.
    std::shared_ptr<FeedbackViewController> openFeedback() { return openFeedback(*m_delegate); }

    void TearDown() override {
        endProgram();
        AppTestFixture::TearDown();
    }

    /// Ends the program, once: later launches can no longer reach it, its popup and HUD go,
    /// `whileItRuns` ends what must end while its screens are still there, then the app and the
    /// home's lock go. A fixture calls it itself when it has more to end after the program.
    void endProgram(const std::function<void()>& whileItRuns = {}) {
        if (m_ended) return;
        m_ended = true;
        m_listener.reset();
        PXPopupView::dismiss();
        ProgressHUD::dismiss();
        advance(1);
        if (whileItRuns) whileItRuns();
        m_delegate.reset();
        if (m_lock >= 0) ::close(m_lock);
        m_lock = -1;
    }

    /// startProgramOnHome() with `options`, then the launch cover goes; the app is m_delegate's.
    void startOnHome(ZepaProgram::Options options = {}) {
        m_ended = false;
        ASSERT_NO_FATAL_FAILURE(startProgramOnHome(m_home.path(), m_lock, m_listener, std::move(options)));
        advance(2); // the launch cover goes
        m_delegate = AppDelegate::shared();
        ASSERT_TRUE(m_delegate);
    }

    /// Starts the program again on the same home with `extra`, as another app or the desktop
    /// would, and waits until the running one has what it handed over; `expectedStatus` is the
    /// launch's exit status.
    void secondLaunch(const std::vector<std::string>& extra, int expectedStatus = 0) {
        const auto run = launchAgainOnHome(m_home.path(), extra);
        // What the launch said joins this process's log, where tests look for what a link carried.
        std::cerr << run.errors;
        ASSERT_EQ(run.status, expectedStatus) << run.errors;
        advance(1);
    }

    /// 相册, opened from the home screen; null when it does not come on top.
    std::shared_ptr<StickerAlbumController> openAlbum() {
        UIApplication::sharedApplication().tapView(*home(*m_delegate)->albumButton());
        advance(1);
        return std::dynamic_pointer_cast<StickerAlbumController>(
            m_delegate->navigationController()->topViewController());
    }

    /// Taps the first sticker of `album`'s grid: its share popup, or null.
    std::shared_ptr<ShareStickerPopupView> openFirstAlbumSticker(StickerAlbumController& album) {
        auto cell = album.stickerGridView()->cellForItemAtIndex(0);
        if (!cell) return nullptr;
        UIApplication::sharedApplication().tapView(*cell);
        advance(1);
        return album.shareStickerPopupView();
    }

    /// Taps `share` (a send to a WeChat chat) and waits up to `patience` real seconds until
    /// `messages`, the outbox as the test reads it, holds a message: the transaction of the last
    /// one, empty when nothing went.
    std::string shareToAWeChatChat(
        UIButton& share, const std::function<std::vector<Value>()>& messages, double patience) {
        UIApplication::sharedApplication().tapView(share);
        if (!runClockUntil(
                *m_clock, [&] { return !messages().empty(); }, patience))
            return {};
        return messages().back()["transaction"].asString();
    }

    /// The person closes a sticker's share popup (before WeChat answers), and it is let go.
    void closeSharePopup(const std::weak_ptr<ShareStickerPopupView>& popup) {
        auto shown = popup.lock();
        ASSERT_TRUE(shown);
        UIApplication::sharedApplication().tapView(*shown->closeButton());
        shown.reset();
        advance(1);
        EXPECT_TRUE(popup.expired());
    }

    /// WeChat's answer to the share `transaction`, as its launch of `appId` hands it over.
    static std::string weChatShareAnswer(const std::string& appId, const std::string& transaction) {
        return appId + "://resp/sendmessage?errCode=0&transaction=" + transaction;
    }

    std::shared_ptr<UINavigationController> windowRoot() const {
        return std::dynamic_pointer_cast<UINavigationController>(m_delegate->window()->rootViewController());
    }

    int m_lock {-1};
    std::unique_ptr<SecondLaunchSocket> m_listener;
    std::shared_ptr<AppDelegate> m_delegate;

private:
    bool m_ended {false};
};
