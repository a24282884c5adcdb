/*
 * Keeps a process-wide map from name to layout and builds views from it. On a tall screen it tries
 * the name with the -568h suffix first and falls back to the plain name.
 */
#include "kit/uikit/UINib.h"

#include "kit/uikit/UIScreen.h"

#include <map>

namespace {

std::map<std::string, UINib::Layout>& layouts() {
    static std::map<std::string, UINib::Layout> registry;
    return registry;
}

} // namespace

void UINib::registerLayout(const std::string& name, Layout layout) {
    // Registering the same name again replaces the earlier layout.
    layouts()[name] = std::move(layout);
}

bool UINib::hasLayout(const std::string& name) {
    return layouts().count(name) > 0;
}

std::shared_ptr<UIView> UINib::instantiate(const std::string& name, UIViewController& owner) {
    if (UIScreen::mainScreen().isTall()) {
        auto tall = layouts().find(name + "-568h");
        if (tall != layouts().end()) return tall->second(owner);
    }
    auto it = layouts().find(name);
    if (it == layouts().end()) return nullptr;
    return it->second(owner);
}
