#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

/// An answer URL from another app, split for the stand-in SDKs: lower-case scheme, host, path
/// and the decoded query fields. Any queue: a value.
struct SDKIncomingURL {
    std::string scheme;
    std::string host;
    std::string path;
    std::map<std::string, std::string> fields;

    /// Nothing for text that is not a URL with a scheme and a host, or whose query has a
    /// malformed escape.
    static std::optional<SDKIncomingURL> parse(std::string_view url);
    std::string field(const std::string& name) const;
    bool hasField(const std::string& name) const { return fields.count(name) != 0; }
    /// The field as a whole number; nothing when missing or not a number.
    std::optional<int> intField(const std::string& name) const;
};
