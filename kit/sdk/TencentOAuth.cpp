#include "kit/sdk/TencentOAuth.h"

#include "kit/sdk/SDKIncomingURL.h"

namespace {
std::map<std::string, std::string> s_lastAnswer;
}

bool TencentOAuth::HandleOpenURL(std::string_view text) {
    auto url = SDKIncomingURL::parse(text);
    if (!url || (url->host != "login" && url->host != "qzapp")) return false;
    s_lastAnswer = url->fields;
    return true;
}

const std::map<std::string, std::string>& TencentOAuth::lastLoginAnswer() {
    return s_lastAnswer;
}
