#pragma once

#include <functional>
#include <memory>
#include <string>

class UIView;
class UIViewController;

/// Screens' interface files as code: one layout function per interface file name builds the
/// screen's view and wires the owner's outlets and actions. A name may have a tall-screen
/// variant registered as "<name>-568h", used when the main screen is 568 points high.
/// Main queue only.
class UINib {
public:
    using Layout = std::function<std::shared_ptr<UIView>(UIViewController& owner)>;

    static void registerLayout(const std::string& name, Layout layout);
    static bool hasLayout(const std::string& name);
    /// Builds the named interface for the owner (the tall variant on a tall screen), or nullptr
    /// when no layout has that name.
    static std::shared_ptr<UIView> instantiate(const std::string& name, UIViewController& owner);
};
