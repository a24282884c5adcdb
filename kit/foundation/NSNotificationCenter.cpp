/*
 * Keeps registrations as shared entries in a vector guarded by a mutex. A post copies the matching
 * entries under the lock and then calls their blocks without it. Removal erases entries and also
 * marks them removed, so a post that already copied them skips them.
 */
#include "kit/foundation/NSNotificationCenter.h"

#include <algorithm>

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    static NSNotificationCenter s_center;
    return s_center;
}

NSNotificationCenter::ObserverId NSNotificationCenter::addObserver(
    const void* owner, std::string_view name, const void* object, Block block) {
    // The entry is built outside the lock; only the id and the insertion need it, which keeps ids
    // in insertion order.
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->name = std::string(name);
    entry->object = object;
    entry->block = std::move(block);
    std::lock_guard lock(m_mutex);
    entry->id = m_nextId++;
    m_entries.push_back(entry);
    return entry->id;
}

void NSNotificationCenter::removeIf(const std::function<bool(const Entry&)>& match) {
    std::lock_guard lock(m_mutex);
    auto end = std::remove_if(m_entries.begin(), m_entries.end(), [&](const std::shared_ptr<Entry>& entry) {
        if (!match(*entry)) return false;
        // The flag is set under the lock, so any snapshot taken afterwards skips the entry.
        entry->removed = true;
        return true;
    });
    m_entries.erase(end, m_entries.end());
}

void NSNotificationCenter::removeObserver(ObserverId id) {
    removeIf([id](const Entry& entry) { return entry.id == id; });
}

void NSNotificationCenter::removeObserver(const void* owner) {
    // Blocks added by addObserverForName have no owner, so a null owner would otherwise remove all
    // of them.
    if (!owner) return;
    removeIf([owner](const Entry& entry) { return entry.owner == owner; });
}

void NSNotificationCenter::removeObserver(const void* owner, std::string_view name, const void* object) {
    if (!owner) return;
    removeIf([&](const Entry& entry) {
        return entry.owner == owner && (name.empty() || entry.name == name)
            && (!object || entry.object == object);
    });
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
    std::vector<std::shared_ptr<Entry>> receivers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries) {
            // An empty registered name matches every name, and a null registered object matches
            // any sender.
            if (!entry->name.empty() && entry->name != notification.name) continue;
            if (entry->object && entry->object != notification.object) continue;
            receivers.push_back(entry);
        }
    }
    // The snapshot keeps each block alive while it runs, even if it removes itself.
    for (const auto& entry : receivers) {
        // An entry removed after the snapshot is skipped; a block already running when it is
        // removed is not interrupted.
        if (entry->removed) continue;
        entry->block(notification);
    }
}

void NSNotificationCenter::postNotificationName(std::string_view name, const void* object, Value userInfo) {
    postNotification(NSNotification {std::string(name), object, std::move(userInfo)});
}
