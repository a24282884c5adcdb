#pragma once

// The first view of a kind on the visible windows, front window last, depth first: for tests
// that look for the alert or popup a screen has just shown.

#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIWindow.h"

#include <functional>
#include <memory>

template <class T> std::shared_ptr<T> firstVisibleView() {
    std::shared_ptr<T> found;
    std::function<void(const std::shared_ptr<UIView>&)> visit = [&](const std::shared_ptr<UIView>& view) {
        if (auto match = std::dynamic_pointer_cast<T>(view); match && !found) found = match;
        for (const auto& child : view->subviews())
            visit(child);
    };
    for (const auto& window : UIApplication::sharedApplication().visibleWindows())
        visit(window);
    return found;
}
