/*
 * Drives the Sina mention picker and the Qzone album picker as a person would, through a presented
 * navigation controller on a manual clock. Mentions records every delegate callback of both
 * pickers as a string, so one vector shows what was reported and in what order. The follower tests
 * check which mention text a chosen row produces and which name reaches the recent-contact file.
 * They also check how search answers and offline typing change the offered rows. The album test
 * checks that a stored album choice survives only while the server's list still matches it by id
 * and name.
 */
#include "kit/net/Reachability.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UITextField.h"
#include "sharing/ShareAlbumsViewController.h"
#include "sharing/ShareFollowersViewController.h"
#include "sharing/tests/ShareScreenTestSupport.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"

#include <algorithm>

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;
constexpr Endpoint kAtSearch = Endpoint::SinaMentionSearch;

// Each callback appends a tag, so a test compares the whole sequence, such as the mention followed
// by "closed".
struct Mentions : ShareFollowersViewControllerDelegate, ShareAlbumsViewControllerDelegate {
    std::vector<std::string> seen;
    void finishSelectedFollowerWithName(const std::string& name) override {
        seen.push_back("mention " + name);
    }
    void cancelSelectedFollower() override { seen.push_back("closed"); }
    void closeAblumsViewControllerWithOutLogined(bool withoutLogin) override {
        seen.push_back(withoutLogin ? "no-login" : "login");
    }
    void didCloseAblumViewController() override { seen.push_back("album-closed"); }
};

class SharePickersTests : public ShareScreenTest {
protected:
    // Reachability is forced to WiFi so the picker sends its search requests. The saved Sina login
    // uses user id 42, which the tests expect in the recent-contact file name
    // sina_recent_contact_42.plist.
    void SetUp() override {
        ShareScreenTest::SetUp();
        Reachability::setOverride(ReachabilityStatus::ViaWiFi);
        m_window->setRootViewController(m_root);
        advance(1);
        auto sina = PXShareClientSina::clientFromType(kShareClientTypeSina);
        sina->setUserId("42");
        sina->setAccessToken("tok");
        sina->setUserName("小明");
        sina->saveAuthentication();
    }
    void TearDown() override {
        // The override is cleared before the base teardown, so later tests see real reachability
        // again.
        Reachability::setOverride(std::nullopt);
        ShareScreenTest::TearDown();
    }
    // The delegate is set before presenting, so callbacks during presentation are recorded. One
    // second is advanced so the animated presentation completes before the picker is used.
    std::shared_ptr<ShareFollowersViewController> openFollowers() {
        auto picker = ShareFollowersViewController::initWithShareClient(
            PXShareClientSina::clientFromType(kShareClientTypeSina));
        picker->setDelegate(m_mentions);
        auto navigation = UINavigationController::create(picker);
        navigation->setNavigationBarHidden(true);
        m_root->presentViewController(navigation, true);
        advance(1);
        return picker;
    }

    std::shared_ptr<UIViewController> m_root = std::make_shared<UIViewController>();
    std::shared_ptr<Mentions> m_mentions = std::make_shared<Mentions>();
};

} // namespace

TEST_F(SharePickersTests, MentionTextAndRecordedNameFollowTheRow) {
    struct Case {
        std::optional<std::string> row;
        std::string mention;
        std::optional<std::string> recorded; // the front of the recent list afterwards
    };
    // The row is what the person picked. A leading "@" is not doubled, and a bare "@" mentions the
    // empty name and records "". A blank or missing row gives just "@" and writes no contact.
    const std::vector<Case> cases {
        {std::string("@abc"), "@abc ", "abc"}, // the typed search row
        {std::string("abc"), "@abc ", "abc"}, // a recent contact or a suggestion
        {std::string("@"), "@ ", ""}, // the search row of an empty search
        {std::string("   "), "@", std::nullopt},
        {std::nullopt, "@", std::nullopt},
    };
    for (const auto& c : cases) {
        // Removing the folder gives each case a fresh recent list, otherwise a name recorded by an
        // earlier case would still be at the front.
        std::filesystem::remove_all(m_home.path() / "Documents" / "sina_weibo");
        m_mentions->seen.clear();
        auto picker = openFollowers();
        picker->chooseText(c.row);
        advance(1);
        // The mention comes first and the close report second; any other order or an extra
        // callback fails.
        EXPECT_EQ(m_mentions->seen, (std::vector<std::string> {"mention " + c.mention, "closed"}));
        auto recent = PlistManager("sina_recent_contact_42.plist").readContacts();
        // With no file written, recent is empty and the expected value is nullopt. Otherwise only
        // the front entry is compared.
        EXPECT_EQ(recent ? std::optional(recent->front()) : std::nullopt, c.recorded);
    }
}

TEST_F(SharePickersTests, SearchOffersTheTypedTextFirstAndIgnoresAMarkerOnlyAnswer) {
    // The search endpoint answers with an empty JSON array, so no network result can add rows.
    m_networks.answer(kAtSearch, FixtureResponse::json("[]"));
    auto picker = openFollowers();
    EXPECT_TRUE(picker->searchField()->isFirstResponder());
    picker->filterContentForSearchText("");
    // An empty search still offers the typed-text row, which is just "@".
    EXPECT_EQ(picker->filteredListContent(), std::vector<std::string> {"@"});
    // The first answer holds only the marker and adds nothing. The second lacks the marker and is
    // not taken as a search result. Either way the list stays the single typed row.
    picker->getFollowersSuccessWithClient(*PXShareClientSina::clientFromType(kShareClientTypeSina),
        {ShareFollowersViewController::kAtSearchMarker});
    picker->getFollowersSuccessWithClient(*PXShareClientSina::clientFromType(kShareClientTypeSina), {"小红"});
    EXPECT_EQ(picker->filteredListContent(), std::vector<std::string> {"@"}) << "no marker, no rows";

    // Offline: no request, but the typed text is still offered.
    ASSERT_TRUE(waitFor([&] { return m_networks.requests(kAtSearch).size() == 1; }));
    // The one request counted above is the search the picker sent when it opened; after this point
    // no more may be sent.
    Reachability::setOverride(ReachabilityStatus::NotReachable);
    const size_t asked = m_networks.requests(kAtSearch).size();
    picker->filterContentForSearchText("小");
    advance(1);
    EXPECT_EQ(m_networks.requests(kAtSearch).size(), asked);
    // Offline, the row is still built from the typed text with "@" in front.
    EXPECT_EQ(picker->filteredListContent(), std::vector<std::string> {"@小"});
}

// Parameterised by screen height, so the snapshot is taken on each height.
class SharePickersScreenTests : public SharePickersTests, public ::testing::WithParamInterface<double> {
protected:
    double screenHeight() const override { return GetParam(); }
};

// bothScreenHeights supplies the heights, and screenHeightName names each instance.
INSTANTIATE_TEST_SUITE_P(BothScreens, SharePickersScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(SharePickersScreenTests, RecentContactsFillTheMainList) {
    // Two writes through separate managers share one file, so the later name, 小红, ends up first.
    ASSERT_TRUE(PlistManager("sina_recent_contact_42.plist").write("老王"));
    ASSERT_TRUE(PlistManager("sina_recent_contact_42.plist").write("小红"));
    auto picker = openFollowers();
    EXPECT_EQ(picker->listContent(), (std::vector<std::string> {"小红", "老王"}));
    EXPECT_FALSE(picker->followersTableView()->isHidden());
    // atScreenHeight picks the reference image for the height this instance runs on.
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("share_follower_picker.png")));
}

TEST_F(SharePickersTests, AlbumPickerKeepsOnlyAListedAlbumAndBackKeepsTheChoice) {
    auto client = PXShareToTencentClient::create();
    client->setType(kShareClientTypeQzone);
    client->setAccessToken("qtok");
    client->setOpenid("OPENID");
    client->setUserName("小Q");
    // The expiry is one hour past the manual clock's wall time.
    client->setExpirationDate(Clock::current().wallNow() + 3600);
    client->setAlbumId(std::string("a1"));
    client->setAlbumName(std::string("旅行"));
    auto picker = ShareAlbumsViewController::initWithShareClient(client);
    picker->setDelegate(m_mentions);
    // Each list holds album a1 under the given name and an entry with an empty id named 手机相册.
    auto list = [](const char* name) {
        return Value(Value::Array {Value(Value::Dict {{"albumid", Value("a1")}, {"albumname", Value(name)}}),
            Value(Value::Dict {{"albumid", Value("")}, {"albumname", Value("手机相册")}})});
    };
    picker->view();
    // Id and name both match the stored choice, so the client keeps a1 and 旅行.
    picker->getAlbumsSucceed(*client, list("旅行"));
    EXPECT_EQ(client->albumName(), "旅行");
    EXPECT_EQ(client->albumId().value_or(""), "a1");
    // Same id, new name: the album is no longer the one chosen.
    picker->getAlbumsSucceed(*client, list("旅行2"));
    // The name no longer matches, so the client takes the empty-id entry; "?" as the fallback
    // shows that the id is present and empty.
    EXPECT_EQ(client->albumName(), "手机相册");
    EXPECT_EQ(client->albumId().value_or("?"), "");

    // Shown, it asks the network again; a choice the answer lists stays when the person goes back.
    client->setAlbumId(std::string("a2"));
    client->setAlbumName(std::string("表情"));
    auto navigation = UINavigationController::create(picker);
    m_root->presentViewController(navigation, true);
    advance(1);
    // Presenting sends a fresh request, and the loop waits until its answer lists 表情 before going
    // back.
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        const auto& albums = picker->albumsList().asArray();
        return std::any_of(albums.begin(), albums.end(),
            [](const Value& album) { return album["albumname"].toText().value_or("") == "表情"; });
    }));
    // Going back keeps the choice the answer listed and reports album-closed to the delegate last.
    picker->actionBack();
    advance(1);
    EXPECT_EQ(client->albumName(), "表情");
    EXPECT_EQ(client->albumId().value_or(""), "a2");
    EXPECT_EQ(m_mentions->seen.back(), "album-closed");
}
