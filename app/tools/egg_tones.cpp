// Writes the home screen's three easter-egg sounds as short generated tones:
//   egg_tones <folder>  ->  <folder>/audio_eggs_1.aif, audio_eggs_2.aif, audio_eggs_3.aif
#include "kit/media/AIFFCodec.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

// Samples per second, used both to turn note lengths into frame counts and to step the phase.
constexpr int kRate = 22050;

struct Note {
    double startHz;
    double endHz;
    double seconds;
};

// Each note glides from its start to its end pitch under a quick attack and a soft decay.
AudioClip render(const std::vector<Note>& notes) {
    AudioClip clip;
    clip.sampleRate = kRate;
    clip.channels = 1;
    // Phase carries over from note to note, so the wave runs on between notes without a jump.
    double phase = 0;
    for (const Note& note : notes) {
        // Truncated: 0.35 s gives 7717.5, so 7717 frames.
        const int frames = int(note.seconds * kRate);
        for (int i = 0; i < frames; ++i) {
            const double t = double(i) / kRate;
            // Linear glide; i/frames stays below 1, so endHz itself is never quite reached.
            const double hz = note.startHz + (note.endHz - note.startHz) * (double(i) / frames);
            phase += 2 * std::numbers::pi * hz / kRate;
            // Rises to full over 5 ms, about 110 frames.
            const double attack = std::min(1.0, t / 0.005);
            // Falls to exp(-4), about 0.018, by the note's end.
            const double decay = std::exp(-4.0 * t / note.seconds);
            // The sum of the two sines stays within ±1.25, so dividing by 1.25 below keeps samples
            // within ±0.45 of full scale.
            const double value = 0.45 * attack * decay * (std::sin(phase) + 0.25 * std::sin(2 * phase));
            clip.samples.push_back(int16_t(std::lround(value * 32767 / 1.25)));
        }
    }
    return clip;
}

bool write(const std::filesystem::path& path, const AudioClip& clip) {
    const auto bytes = AIFFCodec::encode(clip);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // False if opening or writing the file failed.
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: egg_tones <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // Errors are ignored here; a folder that could not be made shows up as a failed write.
    std::filesystem::create_directories(folder, error);
    const std::vector<std::vector<Note>> sounds {
        {{520, 1040, 0.35}},
        {{784, 784, 0.14}, {1047, 1047, 0.2}},
        {{523, 523, 0.1}, {659, 659, 0.1}, {784, 784, 0.1}, {1047, 1047, 0.22}},
    };
    for (size_t i = 0; i < sounds.size(); ++i) {
        // Files are numbered from 1.
        const auto path = folder / ("audio_eggs_" + std::to_string(i + 1) + ".aif");
        if (!write(path, render(sounds[i]))) {
            std::fprintf(stderr, "egg_tones: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
