// gifwrite [-d delay] -o out.gif frame.png...
// Writes the frames (all of the first frame's size) as an animated sticker GIF: a 256-colour
// table per frame, transparent index 127, looping forever; delay in hundredths of a second.

#include "engine/PXGIF.h"
#include "kit/uikit/UIImage.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: gifwrite [-d delay] -o out.gif frame.png...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int delay = 8;
    std::string output;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-d" && i + 1 < argc) {
            delay = std::atoi(argv[++i]);
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            inputs.push_back(arg);
        }
    }
    if (output.empty() || inputs.empty()) return usage();

    std::vector<std::shared_ptr<UIImage>> frames;
    for (const std::string& path : inputs) {
        auto image = UIImage::imageWithContentsOfFile(path);
        if (!image || !image->cgImage()) {
            std::fprintf(stderr, "gifwrite: cannot read %s\n", path.c_str());
            return 1;
        }
        frames.push_back(std::move(image));
    }
    CGSize size = CGSizeMake(frames[0]->cgImage()->width(), frames[0]->cgImage()->height());
    PXGIF writer;
    if (!writer.GifSaveUIImage(frames, output, delay, size)) {
        std::fprintf(stderr, "gifwrite: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
