/*
 * Checks that a shop sticker-packet cell follows a running download's progress through the shared
 * materia manager, and that destroying the cell does not stop the download. The fixture starts a
 * local fixture server, points the content server at it and answers the statistics route. Teardown
 * drops the manager, stops the server and then settles the workers. The test's archive pauses
 * halfway at a gate, so progress holds near one half while the cells are checked; the gate then
 * opens and the test waits for the download to end.
 */
#include "content/ContentServer.h"
#include "content/PXMateriaManager.h"
#include "content/ShopStickerPacketCell.h"
#include "content/ZEPAProgressView.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "tests/support/FixtureServer.h"

namespace {

class ShopStickerPacketCellTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        ASSERT_TRUE(m_server.start());
        ContentServer::setBaseUrl(m_server.baseUrl());
        m_server.addRoute("statistics.php", FixtureResponse::text("ok"));
    }
    void TearDown() override {
        m_manager.reset();
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }

    FixtureServer m_server;
    std::shared_ptr<PXMateriaManager> m_manager = PXMateriaManager::create();
};

} // namespace

TEST_F(ShopStickerPacketCellTests, ACellFollowsTheDownloadAndLeavingDoesNotStopIt) {
    // The archive is 200000 bytes and the gate holds the response after 100000 of them, so
    // progress stops near 0.5, above the 0.4 the test waits for.
    const std::string archive(200000, 'z');
    auto gate = std::make_shared<FixtureGate>();
    m_server.addHandler("p/12.zip", [&](const FixtureRequest& request) {
        FixtureResponse response = FixtureResponse::ranged(request, archive);
        response.bytesBeforeGate = archive.size() / 2;
        response.gate = gate;
        return response;
    });
    Value json = Value::dict();
    json["id"] = 12;
    json["material_package"] = m_server.url("p/12.zip");
    const MateriaContainer packet(json);
    m_manager->downloadMateriaForMateria(packet);

    auto cell = ShopStickerPacketCell::create(m_manager);
    cell->setMateria(packet);
    // A cell given a materia keeps its progress bar hidden until setDownloadProgress is called.
    EXPECT_TRUE(cell->progressView()->isHidden());
    cell->setDownloadProgress();
    EXPECT_FALSE(cell->progressView()->isHidden());
    // With the gate at half the archive, progress can pass 0.4 here but cannot reach 1.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cell->progressView()->progress() > 0.4f; }));

    // The cell leaves the screen: the download runs on and the next cell starts from its cache.
    std::weak_ptr<ShopStickerPacketCell> gone = cell;
    cell.reset();
    // Nothing else keeps the cell alive, so dropping the test's pointer destroys it while the
    // manager goes on downloading.
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(m_manager->checkDownloadingForMateria(packet));
    auto next = ShopStickerPacketCell::create(m_manager);
    next->setMateria(packet);
    next->setDownloadProgress();
    // A fresh cell takes its first value from the manager's progress cache rather than waiting for
    // the next progress callback.
    EXPECT_NEAR(next->progressView()->progress(), m_manager->downloadProgressCacheForMateria(packet), 1e-6);
    EXPECT_GT(next->progressView()->progress(), 0.4f);
    gate->open();
    // Opening the gate lets the rest of the archive through, and the wait ends once the manager no
    // longer reports the packet as downloading.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_manager->checkDownloadingForMateria(packet); }));
}
