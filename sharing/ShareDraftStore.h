#pragma once

#include "kit/foundation/NSRange.h"

#include <optional>
#include <string>

/// One network's kept draft: the compose screen's text under the draft key and its cursor under
/// the cursor key, both in the user defaults, the cursor as NSStringFromRange writes it
/// ("{2, 1}"). The keys are the network's own ("sina_draft", "sina_draft_cursor", with
/// "_nineCut" after each for nine-cut posts), so that drafts kept by earlier versions read
/// back. Main queue only.
class ShareDraftStore {
public:
    ShareDraftStore(std::string draftKey, std::string cursorKey);

    /// The kept text; nothing when none is kept or it is only white space and line breaks.
    std::optional<std::string> draft() const;
    /// The kept cursor; {0, 0} when none is kept or its text is damaged.
    NSRange cursor() const;
    void save(const std::string& draft, NSRange cursor) const;
    void remove() const;

private:
    std::string m_draftKey;
    std::string m_cursorKey;
};
