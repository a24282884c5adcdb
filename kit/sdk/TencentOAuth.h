#pragma once

#include <map>
#include <string>
#include <string_view>

/// The QQ and Tencent login SDK stand-in: a login answer arrives as a URL of a Tencent login
/// scheme with the host "login" or "qzapp" and its fields in the query. The last answer is
/// kept for the account clients; tokens are never logged. Main queue only.
class TencentOAuth {
public:
    static bool HandleOpenURL(std::string_view url);
    static const std::map<std::string, std::string>& lastLoginAnswer();
};
