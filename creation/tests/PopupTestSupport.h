#pragma once

// The share popup tests: the album fixture plus registered and installed WeChat and QQ, the
// fixture server as content server, a reachable network, and a sticker making manager whose
// fake renderer has finished every sticker.

#include "AlbumTestSupport.h"

#include "content/ContentServer.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerMakerManager.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/media/SystemInfo.h"
#include "kit/net/Reachability.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/WXApi.h"
#include "tests/support/FixtureServer.h"
#include "ui/ZEPAAlertView.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

class PopupTest : public AlbumTest {
protected:
    void SetUp() override {
        AlbumTest::SetUp();
        AppSettings::reload();
        ASSERT_TRUE(m_server.start());
        ContentServer::setBaseUrl(m_server.baseUrl());
        WXApi::registerApp("wxtest");
        AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
        AppSettings::setOverride(QQApiInterface::kInstalledSetting, Value(true));
        AppSettings::setOverride(QQApiInterface::kSupportsApiSetting, Value(true));
        m_host = std::make_shared<UIViewController>();
        show(m_host);
    }
    void TearDown() override {
        if (m_maker) {
            // Workers read the test clock and write into the sandbox: the ones in hand finish
            // before either goes.
            m_maker->clearManager();
            m_log->release();
            RunLoop::main().runUntil([&] { return m_maker.use_count() == 1; }, 30);
        }
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        AlbumTest::TearDown();
        SystemInfo::setValueForName("hw.machine", "");
        AppSettings::reload();
    }

    /// A making manager of one packet of `count` stickers, all finished by the fake renderer.
    std::shared_ptr<StickerMakerManager> finishedMaker(int count = 2) {
        writeHeadMasks(1);
        writeBuiltInPackets({count});
        SystemInfo::setValueForName("hw.machine", "iPhone3,1");
        m_maker = StickerMakerManager::create();
        m_maker->setRendererFactory(fakeRendererFactory(m_log));
        std::atomic<bool> ready {false};
        auto id = NSNotificationCenter::defaultCenter().addObserverForName(
            StickerMakerManager::StickerMakerManagerInitCompleteNotification, m_maker.get(),
            [&](const NSNotification&) { ready = true; });
        EXPECT_TRUE(m_maker->initWithFaceImage(solidImage(60, 80), 0));
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ready.load(); }, 60));
        NSNotificationCenter::defaultCenter().removeObserver(id);
        m_maker->startMakeSticker();
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] {
                for (const auto& sticker : m_maker->stickerPacketArray().at(0)->stickerArray())
                    if (!sticker->isStickerMakeFinish()) return false;
                return true;
            },
            60));
        return m_maker;
    }
    std::shared_ptr<Sticker> makerSticker(size_t index) {
        return m_maker->stickerPacketArray().at(0)->stickerArray().at(index);
    }

    /// Runs until the save HUD shows its result; its continuation waits for the HUD to end.
    void waitForSaveResult(const ShareStickerPopupView& popup) {
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return ProgressHUD::sharedView()->status() != "正在保存…" || !popup.isSaving(); }, 30));
    }
    void finishHud() {
        advance(ProgressHUD::displayDurationForString("已保存到【表情相册】") + 0.1);
        for (int i = 0; i < 4; ++i)
            advance(ProgressHUD::kFadeDuration);
    }

    /// The messages in the outbox, oldest first.
    static std::vector<Value> outbox(const std::string& app = "wechat") {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(SDKOutbox::folder(), error))
            if (entry.path().extension() == ".json"
                && entry.path().filename().string().find(app) != std::string::npos)
                files.push_back(entry.path());
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            return std::stoi(a.filename().string()) < std::stoi(b.filename().string());
        });
        std::vector<Value> messages;
        for (const auto& file : files) {
            auto json = JSON::parse(*FileUtil::readTextFile(file));
            Value message = *json;
            message["path"] = file.string();
            messages.push_back(message);
        }
        return messages;
    }
    /// The attachment written beside an outbox message.
    static std::vector<uint8_t> attachmentOf(const Value& message) {
        std::filesystem::path json = message["path"].asString();
        const std::string name = message["attachment"].asString();
        std::ifstream in(json.parent_path() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    /// Alerts on screen of a kind.
    template <typename T> static std::vector<std::shared_ptr<T>> shownAlerts() {
        std::vector<std::shared_ptr<T>> found;
        std::function<void(const std::shared_ptr<UIView>&)> visit = [&](const std::shared_ptr<UIView>& view) {
            if (auto alert = std::dynamic_pointer_cast<T>(view)) found.push_back(alert);
            for (const auto& child : view->subviews())
                visit(child);
        };
        for (const auto& window : UIApplication::sharedApplication().visibleWindows())
            visit(window);
        return found;
    }

    FixtureServer m_server;
    ScopedReachability m_online {ReachabilityStatus::ViaWiFi};
    std::shared_ptr<FakeRenderLog> m_log = std::make_shared<FakeRenderLog>();
    std::shared_ptr<StickerMakerManager> m_maker;
    std::shared_ptr<UIViewController> m_host;
};
