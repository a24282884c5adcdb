// facemodels: writes the compact forms of the face models.
//   facemodels shape model.dat out.zsm    the 68-point shape model of a dlib model file
//   facemodels detector out.zfd           the frontal-face detector dlib carries

#include "kit/media/FaceModels.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "shape" && argc == 4) return media::ShapeModel::writeCompact(argv[2], argv[3]) ? 0 : 1;
    if (what == "detector" && argc == 3) return media::FaceDetectorModel::writeCompact(argv[2]) ? 0 : 1;
    std::fprintf(stderr, "usage: facemodels shape model.dat out.zsm\n       facemodels detector out.zfd\n");
    return 2;
}
