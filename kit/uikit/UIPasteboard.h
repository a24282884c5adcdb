#pragma once

#include <memory>
#include <optional>
#include <string>

/// The general pasteboard: text the app puts there for the user to paste elsewhere. Held for the
/// life of the process; the desktop window copies each new text to the desktop's clipboard.
/// Main queue only.
class UIPasteboard {
public:
    static UIPasteboard& generalPasteboard();

    std::optional<std::string> string() const { return m_string; }
    void setString(std::string text);
    /// Counts every write, so a reader can tell a new text from an old one.
    unsigned changeCount() const { return m_changeCount; }

private:
    std::optional<std::string> m_string;
    unsigned m_changeCount {0};
};
