#pragma once

// Finding a view of a kind among views and their subviews, depth first: for tests that look for
// the alert or popup a screen has just shown.

#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIWindow.h"

#include <memory>
#include <vector>

template <class T> std::shared_ptr<T> findShown(const std::vector<std::shared_ptr<UIView>>& views) {
    for (const auto& view : views) {
        if (auto found = std::dynamic_pointer_cast<T>(view)) return found;
        if (auto inner = findShown<T>(view->subviews())) return inner;
    }
    return nullptr;
}

/// The first on the visible windows, back window first.
template <class T> std::shared_ptr<T> firstVisibleView() {
    const auto windows = UIApplication::sharedApplication().visibleWindows();
    return findShown<T>(std::vector<std::shared_ptr<UIView>>(windows.begin(), windows.end()));
}
