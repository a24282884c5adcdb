#pragma once

#include <compare>
#include <cstddef>
#include <functional>

/// A row (or item) in a section of a table or collection view. Ordered by section, then row.
/// Any queue: a value.
struct NSIndexPath {
    int section {0};
    int row {0};

    static NSIndexPath indexPathForRow(int row, int section) { return NSIndexPath {section, row}; }
    static NSIndexPath indexPathForItem(int item, int section) { return NSIndexPath {section, item}; }
    int item() const { return row; }

    auto operator<=>(const NSIndexPath&) const = default;
};

template <> struct std::hash<NSIndexPath> {
    size_t operator()(const NSIndexPath& path) const noexcept {
        return std::hash<long long> {}((static_cast<long long>(path.section) << 32) ^ path.row);
    }
};
