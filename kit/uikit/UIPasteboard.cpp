#include "kit/uikit/UIPasteboard.h"

UIPasteboard& UIPasteboard::generalPasteboard() {
    static UIPasteboard pasteboard;
    return pasteboard;
}

void UIPasteboard::setString(std::string text) {
    m_string = std::move(text);
    ++m_changeCount;
}
