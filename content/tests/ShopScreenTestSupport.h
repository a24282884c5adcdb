#pragma once

// A window, a manual clock and a fixture content server for the shop's screens.

#include "content/ContentServer.h"
#include "content/LocalStickerPacketManager.h"
#include "content/PXMateriaManager.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManifest.h"
#include "content/StickerShopManager.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/FixtureServer.h"
#include "ui/PXPopupView.h"

#include <string>
#include <vector>

class ShopScreenTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(m_screenHeight);
        ASSERT_TRUE(m_server.start());
        ContentServer::setBaseUrl(m_server.baseUrl());
        m_server.addRoute("statistics.php", FixtureResponse::text("ok"));
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        PXPopupView::dismiss();
        ProgressHUD::dismiss();
        runOutMainQueue(*m_clock); // what the screens started ends in this test
        m_window.reset();
        m_manager.reset();
        WebImageDownloader::shared().clearMemory();
        UIApplication::sharedApplication().resetForTesting();
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    void tap(const UIView& view) { UIApplication::sharedApplication().tapView(view); }

    /// A shop item; a non-empty product id puts it on the second shelf.
    static Value item(
        int id, const std::string& name, const std::string& productId = {}, bool timeLimited = false) {
        Value value = Value::dict();
        value["id"] = id;
        value["name"] = name;
        value["product_id"] = productId;
        value["time_limited"] = timeLimited;
        value["material_package"] = "http://127.0.0.1:9/p/" + std::to_string(id) + ".zip";
        return value;
    }
    /// Caches a shop document holding the items, as a fetch a moment ago would have.
    static void cacheDocument(const std::vector<Value>& items) {
        Value document = Value::dict();
        document["materials"] = Value(Value::Array(items.begin(), items.end()));
        ASSERT_TRUE(StickerShopManager::cacheDocument(document));
    }
    /// A downloaded packet: its folder with a manifest, registered in the store.
    static void installPacket(const std::string& id, const std::string& name) {
        Value dict = Value::dict();
        dict["Name"] = name;
        dict["ImageA"] = "a.png";
        dict["Stickers"] = Value(Value::Array {Value(Value::Dict {{"File", Value("s.efc")}})});
        writePlist(StickerPacketFolder::root() / id / StickerPacketManifest::kFileName, dict);
        LocalStickerPacketManager().saveStickerPacketWithId(
            id, name, "", StickerPacketFolder::relativePath(id));
    }
    void postFinished(const std::string& id, bool success, int errorCode = 0) {
        Value result = Value::dict();
        result["success"] = success;
        result["id"] = id;
        if (!success) result["error"] = Value(Value::Dict {{"code", Value(errorCode)}});
        Value userInfo = Value::dict();
        userInfo[PXMateriaManagerCompleteUserInfoKey] = result;
        NSNotificationCenter::defaultCenter().postNotificationName(
            PXMateriaManagerDidDownloadFinishedNotification, nullptr, userInfo);
    }
    void postCancelled(const Value& materia) {
        Value userInfo = Value::dict();
        userInfo[PXMateriaManagerCancelUserInfoKey]["materia"] = materia;
        NSNotificationCenter::defaultCenter().postNotificationName(
            PXMateriaManagerDidDownloadCancelNotification, nullptr, userInfo);
    }
    /// Shows the screen at the root of a navigation controller in the window.
    std::shared_ptr<UINavigationController> show(const std::shared_ptr<UIViewController>& screen) {
        auto navigation = UINavigationController::create(screen);
        navigation->setNavigationBarHidden(true);
        m_window->setRootViewController(navigation);
        advance(1);
        return navigation;
    }

    /// The height of the screen the window is made for (see OnBothScreens).
    double m_screenHeight = UIScreen::kTallHeight;
    FixtureServer m_server;
    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<PXMateriaManager> m_manager = PXMateriaManager::create();
};
