/*
 * Maps an editing key to a change on a UITextEditingHost. Positions are read from the host's
 * buffer, and every move or edit goes back through changeSelection or replaceEditingText, so the
 * host's delegate and observers see it as they would see typing. Copy, cut and paste use the
 * general pasteboard.
 */
#include "kit/uikit/UITextEditing.h"

#include "kit/uikit/UIPasteboard.h"

void UITextEditing::perform(UITextEditingHost& host, UIKeyCommand command, bool extend) {
    const UITextInputBuffer& buffer = host.editingBuffer();
    // The input method owns the keys while it composes.
    if (!buffer.markedText().empty()) return;
    const NSRange selection = buffer.selectedRange();
    const size_t caret = buffer.caret();
    // Length in UTF-16 units, the units the caret is compared against below, so End and SelectAll
    // reach the real end.
    const size_t length = UITextInputBuffer::toUtf16(buffer.text()).size();
    const auto moveTo
        = [&](size_t position) { host.changeSelection(extend ? buffer.anchor() : position, position); };
    switch (command) {
    case UIKeyCommand::LeftArrow:
        // Without Shift a selection collapses to its near end.
        moveTo(!extend && selection.length > 0 ? selection.location : buffer.previousPosition(caret));
        break;
    case UIKeyCommand::RightArrow:
        moveTo(!extend && selection.length > 0 ? selection.location + selection.length
                                               : buffer.nextPosition(caret));
        break;
    case UIKeyCommand::UpArrow:
        // A field has one line, so Up and Down go to its start or end, as Home and End do.
        moveTo(host.isMultiline() ? host.positionAcrossLines(caret, -1) : 0);
        break;
    case UIKeyCommand::DownArrow:
        moveTo(host.isMultiline() ? host.positionAcrossLines(caret, 1) : length);
        break;
    case UIKeyCommand::Home:
        moveTo(host.isMultiline() ? host.positionAtLineEdge(caret, false) : 0);
        break;
    case UIKeyCommand::End:
        moveTo(host.isMultiline() ? host.positionAtLineEdge(caret, true) : length);
        break;
    case UIKeyCommand::DeleteForward:
        if (selection.length > 0)
            host.replaceEditingText(selection, {});
        else if (caret < length)
            host.replaceEditingText(NSRange {caret, buffer.nextPosition(caret) - caret}, {});
        break;
    case UIKeyCommand::SelectAll:
        host.changeSelection(0, length);
        break;
    case UIKeyCommand::Copy:
    case UIKeyCommand::Cut:
        if (selection.length == 0 || !host.allowsCopying()) break;
        UIPasteboard::generalPasteboard().setString(buffer.substring(selection));
        if (command == UIKeyCommand::Cut) host.replaceEditingText(selection, {});
        break;
    case UIKeyCommand::Paste: {
        auto text = UIPasteboard::generalPasteboard().string();
        // A missing or empty pasteboard string changes nothing.
        if (!text || text->empty()) break;
        host.replaceEditingText(selection, host.isMultiline() ? *text : singleLine(*text));
        break;
    }
    }
}

std::string UITextEditing::singleLine(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A CRLF pair drops its CR, so it becomes a single space, e.g. "a\r\nb" gives "a b"; a
        // lone CR or LF also becomes a space.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i] == '\n' || text[i] == '\r' ? ' ' : text[i]);
    }
    return out;
}
