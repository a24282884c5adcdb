#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

/// The Sina Weibo login SDK stand-in (one shared instance): a login answer arrives as a URL of
/// the single-sign-on scheme with the host "login" and its fields in the query. It is told when
/// the app becomes active (a login left half way is then over). Main queue only.
class SinaWeibo {
public:
    static SinaWeibo& sharedInstance();

    bool handleOpenURL(std::string_view url);
    void applicationDidBecomeActive();
    int activationCount() const { return m_activations; }
    const std::map<std::string, std::string>& lastLoginAnswer() const { return m_lastAnswer; }

private:
    std::map<std::string, std::string> m_lastAnswer;
    int m_activations {0};
};
