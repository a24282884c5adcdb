#pragma once

#include <cstdint>

/// Class operations over a few more stored preferences in the standard user defaults; every
/// setter synchronises. Never instantiated. Main queue.
class PXBaseParameter {
public:
    PXBaseParameter() = delete;

    /// true stores true only while the key is missing (a stored false stays); false stores false.
    static void setShowCommentPromptState(bool show);
    static bool isNeedToShowCommentprompt();
    /// Always false: no account is followed after a login.
    static bool needAttentionPXVB() { return false; }
    static void setNeedAttentionPXVB(bool follow);
    /// 1 when missing (and 1 is then stored).
    static int64_t saveSize();
    static void setSaveSize(int64_t size);
    /// true when missing, else whether the stored decimal text is not 0.
    static bool autoSavePhoto();
    static void saveAutoSavePhoto(bool on);
    static bool isVibrationOnForShakePuzzle();
    static void setIsVibrationOnForShakePuzzle(bool on);
    /// true when missing, else the stored boolean.
    static bool isFirstUseSplice();
    static void setFirstUseSplice(bool first);
};
