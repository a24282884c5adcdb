#pragma once

#include <string>

struct AppSwitch;

/// What the program does where a phone would bring another app forward (a message handed to
/// WeChat, QQ or the wallet app, or one of them opened): the app goes to the background and,
/// its window still being in front, comes back at once; clicks and keys reach none of its
/// screens for the time a person returning to it takes. A short notice tells what went where.
/// Main queue.
namespace OtherApps {

/// Installs the player of switches to other apps.
void install();
/// "已发送到微信" for a message handed to WeChat, "已切换到钱包" for the wallet app brought
/// forward without one.
std::string noticeFor(const AppSwitch& appSwitch);

} // namespace OtherApps
