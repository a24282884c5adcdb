#pragma once

#include <functional>

/// The reachability test of the settings, about and feedback screens: the app's standard one
/// (with its offline alert when asked), or a check tests install. Main queue only.
namespace NetworkCheck {

bool isNetworkCanUse(bool showAlert);
/// An empty check restores the standard one.
void setCheck(std::function<bool(bool showAlert)> check);

} // namespace NetworkCheck
