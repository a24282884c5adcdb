#include "kit/sdk/SinaWeibo.h"

#include "kit/sdk/SDKIncomingURL.h"

SinaWeibo& SinaWeibo::sharedInstance() {
    static SinaWeibo instance;
    return instance;
}

bool SinaWeibo::handleOpenURL(std::string_view text) {
    auto url = SDKIncomingURL::parse(text);
    if (!url || url->host != "login") return false;
    m_lastAnswer = url->fields;
    return true;
}

void SinaWeibo::applicationDidBecomeActive() {
    ++m_activations;
}
