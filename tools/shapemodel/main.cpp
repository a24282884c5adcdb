// shapemodel: writes the compact form of a dlib 68-point shape model file.
//   shapemodel model.dat out.zsm

#include "kit/media/FaceModels.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shapemodel model.dat out.zsm\n");
        return 2;
    }
    return media::ShapeModel::writeCompact(argv[1], argv[2]) ? 0 : 1;
}
