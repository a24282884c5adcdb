/*
 * Tests of the notification center. An observer is reached when both its name and its sender
 * match, and an empty name or a null sender matches any. Observers are called in the order they
 * were added, synchronously and on the thread that posts. A post stops calling observers removed
 * during it, and does not call observers added during it.
 */
#include "kit/foundation/NSNotificationCenter.h"

#include <gtest/gtest.h>
#include <thread>

TEST(NSNotificationCenterTests, FiltersByNameAndSenderAndCarriesUserInfo) {
    NSNotificationCenter center;
    int sender = 0;
    int other = 0;
    std::vector<std::string> seen;
    // This block is bound to &sender, so it runs only for "done" posted by that sender; it reads
    // "id" from the userInfo of that post.
    center.addObserver(&seen, "done", &sender,
        [&](const NSNotification& note) { seen.push_back("sender:" + note.userInfo["id"].asString()); });
    center.addObserver(&seen, "done", nullptr, [&](const NSNotification&) { seen.push_back("any"); });
    center.addObserver(
        &seen, "", nullptr, [&](const NSNotification& note) { seen.push_back("all:" + note.name); });

    Value info;
    info["id"] = "p1";
    center.postNotificationName("done", &sender, info);
    center.postNotificationName("done", &other);
    center.postNotificationName("else");
    // Trace: "done" from &sender reaches all three observers. "done" from &other skips the
    // sender-bound one. "else" reaches only the observer with the empty name.
    EXPECT_EQ(
        seen, (std::vector<std::string> {"sender:p1", "any", "all:done", "any", "all:done", "all:else"}));

    seen.clear();
    // A null sender in the removal matches every "done" registration, including the one bound to
    // &sender. The one with the empty name stays.
    center.removeObserver(&seen, "done", nullptr);
    center.postNotificationName("done", &sender);
    EXPECT_EQ(seen, (std::vector<std::string> {"all:done"}));
    // Removing by observer alone drops its last registration, so the post adds nothing to the one
    // entry already there.
    center.removeObserver(&seen);
    center.postNotificationName("done", &sender);
    EXPECT_EQ(seen.size(), 1u);
}

TEST(NSNotificationCenterTests, ObserversChangedDuringPostAreSafe) {
    NSNotificationCenter center;
    std::vector<int> calls;
    // It starts at 0 so the first block can capture it by reference before the real id is assigned
    // below.
    NSNotificationCenter::ObserverId second = 0;
    // The first observer removes itself and the second and adds a third.
    NSNotificationCenter::ObserverId first
        = center.addObserverForName("tick", nullptr, [&](const NSNotification&) {
              calls.push_back(1);
              center.removeObserver(first);
              center.removeObserver(second);
              center.addObserverForName("tick", nullptr, [&](const NSNotification&) { calls.push_back(3); });
          });
    second = center.addObserverForName("tick", nullptr, [&](const NSNotification&) { calls.push_back(2); });

    // Within this post the second observer, removed by the first, is not called, and neither is
    // the third, added during the post. The next post reaches only the third.
    center.postNotificationName("tick");
    EXPECT_EQ(calls, (std::vector<int> {1}));
    center.postNotificationName("tick");
    EXPECT_EQ(calls, (std::vector<int> {1, 3}));
}

TEST(NSNotificationCenterTests, DeliversOnThePostingThread) {
    NSNotificationCenter center;
    std::thread::id deliveredOn;
    center.addObserverForName(
        "bg", nullptr, [&](const NSNotification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    // join() orders this thread's writes before the check, so reading poster and deliveredOn
    // afterwards is well defined.
    std::thread thread([&] {
        poster = std::this_thread::get_id();
        center.postNotificationName("bg");
    });
    thread.join();
    EXPECT_EQ(deliveredOn, poster);
}
