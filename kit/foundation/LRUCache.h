#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

/// Values by text key under a budget of cost (bytes, for pictures): past the budget the least
/// recently used values go first. A value costing more than the whole budget is not kept. Any
/// queue.
template <typename V> class LRUCache {
public:
    explicit LRUCache(size_t costLimit)
        : m_costLimit(costLimit) { }

    /// The value, made the most recently used; a default-constructed one when missing.
    V objectForKey(std::string_view key) {
        std::lock_guard lock(m_mutex);
        auto found = m_index.find(std::string(key));
        if (found == m_index.end()) return V {};
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second->value;
    }
    void setObject(V value, std::string_view key, size_t cost) {
        std::lock_guard lock(m_mutex);
        eraseLocked(key);
        if (cost > m_costLimit) return;
        m_entries.push_front(Entry {std::string(key), std::move(value), cost});
        m_index.emplace(m_entries.front().key, m_entries.begin());
        m_totalCost += cost;
        trimLocked();
    }
    void removeObjectForKey(std::string_view key) {
        std::lock_guard lock(m_mutex);
        eraseLocked(key);
    }
    void removeAllObjects() {
        std::lock_guard lock(m_mutex);
        m_index.clear();
        m_entries.clear();
        m_totalCost = 0;
    }
    void setCostLimit(size_t limit) {
        std::lock_guard lock(m_mutex);
        m_costLimit = limit;
        trimLocked();
    }
    size_t costLimit() const {
        std::lock_guard lock(m_mutex);
        return m_costLimit;
    }
    size_t totalCost() const {
        std::lock_guard lock(m_mutex);
        return m_totalCost;
    }
    size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

private:
    struct Entry {
        std::string key;
        V value;
        size_t cost {0};
    };
    using Iterator = typename std::list<Entry>::iterator;

    void eraseLocked(std::string_view key) {
        auto found = m_index.find(std::string(key));
        if (found == m_index.end()) return;
        m_totalCost -= found->second->cost;
        m_entries.erase(found->second);
        m_index.erase(found);
    }
    void trimLocked() {
        while (m_totalCost > m_costLimit && !m_entries.empty()) {
            m_totalCost -= m_entries.back().cost;
            m_index.erase(m_entries.back().key);
            m_entries.pop_back();
        }
    }

    mutable std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<std::string, Iterator> m_index;
    size_t m_costLimit;
    size_t m_totalCost {0};
};
