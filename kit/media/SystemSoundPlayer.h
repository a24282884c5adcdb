#pragma once

#include "kit/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using SystemSoundID = uint32_t;

/// Short sounds created from AIFF files and played by id, in place of the platform's system
/// sounds. Sounds go to the audio device through SDL when output is on and a device opens;
/// otherwise (tests, machines without sound) a play is only recorded. Every play is recorded
/// by file name, in order. Any queue.
class SystemSoundPlayer {
public:
    /// Decodes the file; refuses what the AIFF reader refuses.
    static Result<SystemSoundID> createSystemSoundID(const std::filesystem::path& path);
    /// Plays the sound from its start, cutting off the one playing; an unknown id does nothing.
    static void playSystemSound(SystemSoundID sound);
    static void disposeSystemSoundID(SystemSoundID sound);
    static bool isSoundCreated(SystemSoundID sound);

    /// Off by default, so tests never open a device; the program turns it on.
    static void setAudioOutputEnabled(bool enabled);
    /// File names of the sounds played, oldest first.
    static std::vector<std::string> playedSounds();
    /// Forgets sounds and the record; closes the device.
    static void resetForTesting();
};
