#pragma once

#include <string>

/// What the program does when the app asks the system to open a link: web links go to the
/// desktop's browser, store links to the store's web page or, for this app, to the store page
/// setting (the desktop has no store), and
/// when nothing can open a link a short text says so. Main queue.
namespace SystemLinks {

inline constexpr const char* kNoBrowserText = "没有可以打开链接的浏览器";
inline constexpr const char* kNoStorePageText = "未设置应用商店页面";

/// Installs the opener and the notice on the application.
void install();
/// The web link the system opens for `url`: itself, or for a store link its web page.
std::string webLinkFor(const std::string& url);

} // namespace SystemLinks
