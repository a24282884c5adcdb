/*
 * Keeps sounds loaded from AIFF files in a mutex-guarded registry keyed by rising ids and records
 * the name of each play. Only when output is enabled, it queues the clip's samples to a single SDL
 * device that is opened the first time it is needed. The device is reopened when a clip's rate or
 * channel count differs. One failed audio start or device open turns audio off for the rest of the
 * process.
 */
#include "kit/media/SystemSoundPlayer.h"

#include "kit/foundation/Log.h"
#include "kit/media/AIFFCodec.h"

#include <SDL2/SDL.h>

#include <map>
#include <mutex>

namespace {

struct Sound {
    std::string name;
    AudioClip clip;
};

struct State {
    std::mutex mutex;
    std::map<SystemSoundID, Sound> sounds;
    // Starts at 1, so 0 is never handed out; ids are not reused after disposal or a test reset.
    SystemSoundID nextId {1};
    std::vector<std::string> played;
    bool outputEnabled {false};
    bool audioInitialised {false};
    bool audioUnavailable {false};
    SDL_AudioDeviceID device {0};
    int deviceRate {0};
    int deviceChannels {0};
};

State& state() {
    static State* shared = new State; // leaked: sounds may be made from worker threads at exit
    return *shared;
}

void closeDevice(State& s) {
    if (s.device) SDL_CloseAudioDevice(s.device);
    s.device = 0;
}

// Opens (or reopens, for another format) the output device; false when there is none.
bool deviceFor(State& s, const AudioClip& clip) {
    if (s.audioUnavailable) return false;
    if (!s.audioInitialised) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            logInfo("sound", std::string("no audio output: ") + SDL_GetError());
            s.audioUnavailable = true;
            return false;
        }
        s.audioInitialised = true;
    }
    // The open device is kept while the format matches; a clip with another rate or channel count
    // closes it and opens a new one.
    if (s.device && s.deviceRate == clip.sampleRate && s.deviceChannels == clip.channels) return true;
    closeDevice(s);
    SDL_AudioSpec wanted {};
    wanted.freq = clip.sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(clip.channels);
    wanted.samples = 1024;
    s.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (!s.device) {
        logInfo("sound", std::string("no audio device: ") + SDL_GetError());
        s.audioUnavailable = true;
        return false;
    }
    s.deviceRate = clip.sampleRate;
    s.deviceChannels = clip.channels;
    return true;
}

} // namespace

Result<SystemSoundID> SystemSoundPlayer::createSystemSoundID(const std::filesystem::path& path) {
    auto clip = AIFFCodec::readFile(path);
    if (!clip) {
        logWarning("sound", path.filename().string() + ": " + clip.error().message);
        return clip.error();
    }
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const SystemSoundID id = s.nextId++;
    s.sounds[id] = Sound {path.filename().string(), std::move(*clip)};
    return id;
}

void SystemSoundPlayer::playSystemSound(SystemSoundID sound) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto found = s.sounds.find(sound);
    if (found == s.sounds.end()) return;
    // The name is recorded before any output check, so playedSounds also lists plays made with
    // output disabled or with no device.
    s.played.push_back(found->second.name);
    const AudioClip& clip = found->second.clip;
    if (!s.outputEnabled || clip.samples.empty() || !deviceFor(s, clip)) return;
    // Dropping what is still queued makes a new play cut off the previous one rather than follow
    // it. The length is given in bytes: 1000 samples queue 2000 bytes.
    SDL_ClearQueuedAudio(s.device);
    SDL_QueueAudio(s.device, clip.samples.data(), Uint32(clip.samples.size() * sizeof(int16_t)));
    // A newly opened SDL device starts paused; unpausing starts playback.
    SDL_PauseAudioDevice(s.device, 0);
}

void SystemSoundPlayer::disposeSystemSoundID(SystemSoundID sound) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sounds.erase(sound);
}

bool SystemSoundPlayer::isSoundCreated(SystemSoundID sound) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.sounds.count(sound) > 0;
}

void SystemSoundPlayer::setAudioOutputEnabled(bool enabled) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.outputEnabled = enabled;
    // Disabling closes the device; the next play made with output enabled opens it again.
    if (!enabled) closeDevice(s);
}

std::vector<std::string> SystemSoundPlayer::playedSounds() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.played;
}

void SystemSoundPlayer::resetForTesting() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    closeDevice(s);
    s.sounds.clear();
    s.played.clear();
}
