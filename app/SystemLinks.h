#pragma once

#include <string>

/// What the program does when the app asks the system to open a link: web links go to the
/// desktop's browser, store links to the store's web page or, for this app, to the store page
/// setting (the desktop has no store), and
/// when nothing can open a link a short text says so: that no browser opened it, or that the
/// link was refused and why. Main queue.
namespace SystemLinks {

inline constexpr const char* kNoBrowserText = "没有可以打开链接的浏览器";
inline constexpr const char* kNoStorePageText = "未设置应用商店页面";
/// A web link refused for its host (one that browsers would refuse, or read as another host).
inline constexpr const char* kRefusedHostText = "已拒绝此链接：主机名无效";
/// A link refused for anything else (another scheme than http and https, too long, blanks or
/// control characters in it).
inline constexpr const char* kRefusedLinkText = "已拒绝此链接：网址无效";

/// Installs the opener and the notice on the application.
void install();
/// The web link the system opens for `url`: itself, or for a store link its web page.
std::string webLinkFor(const std::string& url);
/// What the notice says when `url` opened nothing.
std::string noticeFor(const std::string& url);

} // namespace SystemLinks
