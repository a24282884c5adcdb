/*
 * Checks that SystemSoundPlayer refuses a truncated AIFF and a missing path, makes a sound from a
 * valid clip encoded with AIFFCodec, records each play by file name, and ignores plays once the
 * sound is disposed.
 */
#include "kit/media/AIFFCodec.h"
#include "kit/media/SystemSoundPlayer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(SystemSoundPlayerTests, RecordsPlaysByNameAndForgetsDisposedSounds) {
    // The player's state is shared, so it is cleared first; otherwise plays from earlier tests
    // would appear in playedSounds.
    SystemSoundPlayer::resetForTesting();
    TempDir dir;
    const auto path = dir / "beep.aif";
    AudioClip clip {.sampleRate = 22050, .channels = 1, .samples = std::vector<int16_t>(100, 1000)};
    const auto bytes = AIFFCodec::encode(clip);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const auto broken = dir / "broken.aif";
    std::ofstream(broken) << "FORM";

    EXPECT_FALSE(SystemSoundPlayer::createSystemSoundID(broken));
    EXPECT_FALSE(SystemSoundPlayer::createSystemSoundID(dir / "missing.aif"));
    auto sound = SystemSoundPlayer::createSystemSoundID(path);
    ASSERT_TRUE(sound);
    SystemSoundPlayer::playSystemSound(*sound);
    SystemSoundPlayer::playSystemSound(*sound);
    SystemSoundPlayer::disposeSystemSoundID(*sound);
    // This play comes after disposal, so the expected list holds only the two earlier plays.
    SystemSoundPlayer::playSystemSound(*sound);
    EXPECT_EQ(SystemSoundPlayer::playedSounds(), (std::vector<std::string> {"beep.aif", "beep.aif"}));
    EXPECT_FALSE(SystemSoundPlayer::isSoundCreated(*sound));
}
