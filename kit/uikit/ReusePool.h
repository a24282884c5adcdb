#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

/// Views that left the screen, kept by key until a list asks for one of that key again.
/// Main queue only.
template <typename Key, typename View> class ReusePool {
public:
    void put(const Key& key, std::shared_ptr<View> view) { m_views[key].push_back(std::move(view)); }
    /// The last view put under `key`, made ready for reuse; nullptr when there is none.
    std::shared_ptr<View> take(const Key& key) {
        auto it = m_views.find(key);
        if (it == m_views.end() || it->second.empty()) return nullptr;
        auto view = std::move(it->second.back());
        it->second.pop_back();
        view->prepareForReuse();
        return view;
    }

private:
    std::map<Key, std::vector<std::shared_ptr<View>>> m_views;
};

/// Lookups over the views a list shows, keyed by where they stand.
namespace VisibleViews {

template <typename Map> std::vector<typename Map::mapped_type> views(const Map& visible) {
    std::vector<typename Map::mapped_type> result;
    for (const auto& [key, view] : visible)
        result.push_back(view);
    return result;
}

template <typename Map> std::vector<typename Map::key_type> keys(const Map& visible) {
    std::vector<typename Map::key_type> result;
    for (const auto& [key, view] : visible)
        result.push_back(key);
    return result;
}

template <typename Map, typename View>
std::optional<typename Map::key_type> keyOf(const Map& visible, const View& view) {
    for (const auto& [key, shown] : visible)
        if (shown.get() == &view) return key;
    return std::nullopt;
}

template <typename Map>
typename Map::mapped_type find(const Map& visible, const typename Map::key_type& key) {
    auto it = visible.find(key);
    return it == visible.end() ? nullptr : it->second;
}

} // namespace VisibleViews
