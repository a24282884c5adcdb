#pragma once

#include <string>
#include <string_view>

/// The app's user-facing texts by key, as the platform's localized-string lookup gives them:
/// the Chinese text of a known key, the key itself for an unknown one. Any queue.
class LocalizedStrings {
public:
    static std::string text(std::string_view key);
};
