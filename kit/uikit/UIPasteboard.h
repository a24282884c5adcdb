#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

/// The general pasteboard: text the app puts there for the user to paste elsewhere, and text
/// the user copied to paste here. Held for the life of the process. The desktop window backs it
/// with the desktop's clipboard; without one (tests) it keeps the text itself. Main queue only.
class UIPasteboard {
public:
    /// The desktop's clipboard: reading answers nothing when it holds no text.
    struct SystemClipboard {
        std::function<std::optional<std::string>()> read;
        std::function<void(const std::string&)> write;
    };

    static UIPasteboard& generalPasteboard();

    std::optional<std::string> string() const;
    void setString(std::string text);
    /// Counts every write, so a reader can tell a new text from an old one.
    unsigned changeCount() const { return m_changeCount; }

    // Kit wiring by the desktop window; an empty clipboard puts the in-process one back.
    void setSystemClipboard(SystemClipboard clipboard) { m_system = std::move(clipboard); }

private:
    std::optional<std::string> m_string;
    unsigned m_changeCount {0};
    SystemClipboard m_system;
};
