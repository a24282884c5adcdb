#include "kit/uikit/UIPasteboard.h"

UIPasteboard& UIPasteboard::generalPasteboard() {
    static UIPasteboard pasteboard;
    return pasteboard;
}

std::optional<std::string> UIPasteboard::string() const {
    // Another program may have copied since; the desktop's clipboard is the one to read.
    if (m_system.read) return m_system.read();
    return m_string;
}

void UIPasteboard::setString(std::string text) {
    if (m_system.write) m_system.write(text);
    m_string = std::move(text);
    ++m_changeCount;
}
