#pragma once

#include "kit/foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// One posted notification: its name, the object that posted it (compared by address only)
/// and a user-info dictionary.
struct NSNotification {
    std::string name;
    const void* object {nullptr};
    Value userInfo;
};

/// Delivers posted notifications to the observers registered for their name and object.
/// Delivery runs synchronously on the posting thread, in the order observers were added.
/// Observers added while a post is delivered do not receive that post; observers removed
/// while it is delivered (by any thread) are not called afterwards, though a call already
/// running finishes. Any queue: guarded by a lock that is not held during calls.
class NSNotificationCenter {
public:
    using ObserverId = uint64_t;
    using Block = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    /// Registers a block for a name (empty: every name) and a sender (nullptr: any sender).
    /// The owner, usually the observing object, lets removeObserver(owner) drop all its blocks.
    ObserverId addObserver(const void* owner, std::string_view name, const void* object, Block block);
    /// The platform's block form without an owner; remove it with its id.
    ObserverId addObserverForName(std::string_view name, const void* object, Block block) {
        return addObserver(nullptr, name, object, std::move(block));
    }

    void removeObserver(ObserverId id);
    /// Every registration of the owner.
    void removeObserver(const void* owner);
    /// The owner's registrations for that name (empty: any) and sender (nullptr: any).
    void removeObserver(const void* owner, std::string_view name, const void* object);

    void postNotification(const NSNotification& notification);
    void postNotificationName(std::string_view name, const void* object = nullptr, Value userInfo = {});

private:
    struct Entry {
        ObserverId id {0};
        const void* owner {nullptr};
        std::string name;
        const void* object {nullptr};
        Block block;
        std::atomic<bool> removed {false};
    };

    void removeIf(const std::function<bool(const Entry&)>& match);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    ObserverId m_nextId {1};
};
