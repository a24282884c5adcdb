#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>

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

/// Where the row at `path` lands when the rows in `deleted` (old paths) go and those in
/// `inserted` (new paths) come, both sets or maps keyed by path; nullopt for a deleted row.
template <typename Deleted, typename Inserted>
std::optional<NSIndexPath> indexPathAfterChanges(
    const NSIndexPath& path, const Deleted& deleted, const Inserted& inserted) {
    if (deleted.contains(path)) return std::nullopt;
    int survivorsBefore = 0;
    for (int i = 0; i < path.row; ++i)
        if (!deleted.contains(NSIndexPath {path.section, i})) ++survivorsBefore;
    int row = -1;
    for (int k = 0; k <= survivorsBefore; ++row)
        if (!inserted.contains(NSIndexPath {path.section, row + 1})) ++k;
    return NSIndexPath {path.section, row};
}
