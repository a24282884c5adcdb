#pragma once

#include <optional>
#include <string>
#include <string_view>

/// A parsed absolute or relative URL reference, split into its parts as written (escapes are
/// kept). Parsing refuses texts the platform refuses: empty ones and ones with spaces,
/// control or non-ASCII characters or a malformed escape. Any queue: a value.
class NSURL {
public:
    static std::optional<NSURL> URLWithString(std::string_view text);
    /// A file URL ("file://" and the absolute path, escaped).
    static NSURL fileURLWithPath(std::string_view path);

    const std::string& absoluteString() const { return m_text; }
    /// Lower-case scheme ("http"), empty for a relative reference.
    const std::string& scheme() const { return m_scheme; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    /// Host without brackets or port; empty when the URL has no authority.
    const std::string& host() const { return m_host; }
    std::optional<int> port() const { return m_port; }
    /// The path as written, percent-decoded ("" when there is none).
    std::string path() const;
    const std::string& encodedPath() const { return m_path; }
    /// Query and fragment without their "?" and "#"; nothing when absent.
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    bool hasAuthority() const { return m_hasAuthority; }
    bool isFileURL() const { return m_scheme == "file"; }

    /// Last part of the decoded path ("" for "/"), and its extension without the dot.
    std::string lastPathComponent() const;
    std::string pathExtension() const;

    bool operator==(const NSURL& other) const { return m_text == other.m_text; }

private:
    std::string m_text;
    std::string m_scheme;
    std::string m_user;
    std::string m_password;
    std::string m_host;
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    bool m_hasAuthority {false};
};
