#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

/// An 8-bit plane that the face models read: rows top first, bytesPerRow apart.
struct GrayPlaneView {
    const uint8_t* data {nullptr};
    int width {0};
    int height {0};
    int bytesPerRow {0};

    bool isValid() const { return data && width > 0 && height > 0 && bytesPerRow >= width; }
};

/// A face box in plane pixels (top-left origin, right and bottom exclusive) and the detector's
/// confidence (the HOG score above its threshold; 0 is the threshold itself).
struct FaceBox {
    int left {0};
    int top {0};
    int right {0};
    int bottom {0};
    double confidence {0};

    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

/// 68 points (x, y) in the iBUG 300-W markup, plane pixels.
using Shape68 = std::array<float, 136>;

/// The HOG frontal-face detector, built once per process. Any queue: searches are serialised
/// because the detector keeps scratch state.
///
/// dlib keeps the detector compressed, and unpacking it takes about half a second; the build also
/// writes it unpacked (the compact form), which is read when it was made with the same dlib and
/// is whole. Both give the same detector.
class FaceDetectorModel {
public:
    /// The process's detector: from the compact form in the main bundle, or dlib's own copy
    /// when that cannot be used.
    static FaceDetectorModel& shared();
    /// A detector read from the compact form at path; null (and a log line) when it is missing,
    /// was made with another dlib or is damaged.
    static std::unique_ptr<FaceDetectorModel> loadCompact(const std::string& path);
    /// Writes the compact form of dlib's detector to path (replacing it whole); false (and a
    /// log line) when it cannot be written.
    static bool writeCompact(const std::string& path);
    /// Where the build puts the compact form: the main bundle.
    static std::string defaultCompactPath();

    /// Every box whose score is at least minConfidence (may be negative to see weaker
    /// candidates), strongest first. upsample doubles the plane that many times first;
    /// maxPyramidLevels, when above 0, stops the search after that many levels (the largest
    /// plane first, each 5/6 of the one before: the smallest faces first).
    std::vector<FaceBox> detect(
        GrayPlaneView plane, double minConfidence, int upsample = 0, int maxPyramidLevels = 0);
    /// The detector's score for the face in box once the picture is turned so that the eyes of
    /// shape lie level: tilted faces score as upright ones do, while a box whose shape is not a
    /// face still scores low. Below -1 when no face is found there.
    double alignedConfidence(GrayPlaneView plane, const FaceBox& box, const std::array<float, 136>& shape);

private:
    struct Impl;
    explicit FaceDetectorModel(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

/// The 68-point shape predictor read from the model file. Any queue: a loaded model is only
/// read by predictions.
///
/// The model file takes most of a second to read, so the build also writes it in a compact
/// form that is mapped into memory as it stands. That form is used only when its header says it
/// was made from the model file as it is now (its size and modification time); else, or when it
/// is cut or damaged, the model file is read instead. Both give the same predictions.
class ShapeModel {
public:
    /// The process's model, loaded on first use (exactly once): the compact form in the main
    /// bundle, or the installed file when that cannot be used; null when neither can be read.
    static const ShapeModel* shared();
    /// A model loaded from the model file at path; null when it cannot be read.
    static std::unique_ptr<ShapeModel> load(const std::string& path);
    /// A model mapped from the compact form at path, made from the model file at sourcePath;
    /// null (and a log line) when it is missing, was made from another file or is damaged.
    static std::unique_ptr<ShapeModel> loadCompact(const std::string& path, const std::string& sourcePath);
    /// Writes the compact form of the model file at sourcePath to path (replacing it whole);
    /// false (and a log line) when the model cannot be read or the form cannot be written.
    static bool writeCompact(const std::string& sourcePath, const std::string& path);
    static std::string defaultPath();
    /// Where the build puts the compact form of the installed model: the main bundle.
    static std::string defaultCompactPath();

    ~ShapeModel();
    /// The shape inside the box; false for an invalid plane or an empty box.
    bool predict(GrayPlaneView plane, const FaceBox& box, Shape68& points) const;

private:
    ShapeModel();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace media
