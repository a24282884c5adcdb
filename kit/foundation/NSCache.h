#pragma once

#include "kit/foundation/LRUCache.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

/// A thread-safe memory cache of values by text key, named for its owner. It may drop entries
/// on its own: past countLimit (when set) the least recently used go first. Any queue.
template <typename V> class NSCache {
public:
    explicit NSCache(std::string name = {})
        : m_name(std::move(name)) { }

    const std::string& name() const { return m_name; }

    /// The stored value, or a default-constructed one (an empty pointer) when missing.
    V objectForKey(std::string_view key) const { return m_entries.objectForKey(key); }
    void setObject(V value, std::string_view key) { m_entries.setObject(std::move(value), key, 1); }
    void removeObjectForKey(std::string_view key) { m_entries.removeObjectForKey(key); }
    void removeAllObjects() { m_entries.removeAllObjects(); }
    /// 0: no limit.
    void setCountLimit(size_t limit) { m_entries.setCostLimit(limit == 0 ? kNoLimit : limit); }
    size_t count() const { return m_entries.count(); }

private:
    static constexpr size_t kNoLimit = SIZE_MAX;

    std::string m_name;
    // Each entry costs one, so the cost budget is the count limit; a read reorders the entries.
    mutable LRUCache<V> m_entries {kNoLimit};
};
