#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

/// A thread-safe memory cache of values by text key, named for its owner. It may drop entries
/// on its own: past countLimit (when set) the oldest stored entries go first. Any queue.
template <typename V> class NSCache {
public:
    explicit NSCache(std::string name = {})
        : m_name(std::move(name)) { }

    const std::string& name() const { return m_name; }

    /// The stored value, or a default-constructed one (an empty pointer) when missing.
    V objectForKey(std::string_view key) const {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(key);
        return found == m_entries.end() ? V {} : found->second.value;
    }
    void setObject(V value, std::string_view key) {
        std::lock_guard lock(m_mutex);
        auto& entry = m_entries[std::string(key)];
        entry.value = std::move(value);
        entry.order = ++m_counter;
        trim();
    }
    void removeObjectForKey(std::string_view key) {
        std::lock_guard lock(m_mutex);
        if (auto found = m_entries.find(key); found != m_entries.end()) m_entries.erase(found);
    }
    void removeAllObjects() {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }
    void setCountLimit(size_t limit) {
        std::lock_guard lock(m_mutex);
        m_countLimit = limit;
        trim();
    }
    size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

private:
    struct Entry {
        V value {};
        unsigned long long order {0};
    };

    void trim() {
        while (m_countLimit > 0 && m_entries.size() > m_countLimit) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->second.order < oldest->second.order) oldest = it;
            m_entries.erase(oldest);
        }
    }

    std::string m_name;
    mutable std::mutex m_mutex;
    std::map<std::string, Entry, std::less<>> m_entries;
    size_t m_countLimit {0};
    unsigned long long m_counter {0};
};
