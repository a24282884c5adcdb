#pragma once

#include <cstdint>
#include <memory>

namespace engine {

/// The outside face-detection library that PXDetectFace reaches through plain calls for camera
/// frames (and as the fallback for still photos): fifteen operations on opaque handles. Which
/// library serves behind it is a process setting; the default is NullFaceDetectionLibrary.
/// Each handle is used from one queue at a time.
class FaceDetectionLibrary {
public:
    using Handle = void*;

    virtual ~FaceDetectionLibrary() = default;

    virtual Handle createDetector() = 0;
    virtual void destroyDetector(Handle detector) = 0;
    virtual Handle createResult() = 0;
    virtual void destroyResult(Handle result) = 0;
    virtual void setModeFlag(Handle detector, int32_t flag) = 0;
    virtual void setSizeOption(Handle detector, int32_t first, int32_t second) = 0;
    /// gray: width x height bytes, rows width bytes apart, top row first.
    virtual void detect(Handle detector, const uint8_t* gray, int32_t width, int32_t height, Handle result)
        = 0;
    virtual void faceCount(Handle result, int32_t* count) = 0;
    /// record: a field the engine does not read, then left, top, right, bottom in plane pixels.
    virtual void face(Handle result, int32_t index, int32_t record[5]) = 0;
    virtual Handle createLandmarkDetector() = 0;
    virtual void destroyLandmarkDetector(Handle detector) = 0;
    virtual Handle createLandmarkResult() = 0;
    virtual void destroyLandmarkResult(Handle result) = 0;
    /// 0 on success.
    virtual int32_t landmarks(Handle detector, Handle result, int32_t faceIndex, const uint8_t* gray,
        int32_t width, int32_t height, Handle landmarkResult)
        = 0;
    /// Left eye x, y, right eye x, y in plane pixels; 0 on success.
    virtual int32_t eyePoints(Handle landmarkResult, int32_t points[4]) = 0;

    /// The library of this process.
    static std::shared_ptr<FaceDetectionLibrary> shared();
    /// Replaces it (tests); null restores the default.
    static void setShared(std::shared_ptr<FaceDetectionLibrary> library);
};

/// The library this build ships: it creates no handles and reports no face, so camera frames
/// on the models that use it find no face.
class NullFaceDetectionLibrary : public FaceDetectionLibrary {
public:
    Handle createDetector() override { return nullptr; }
    void destroyDetector(Handle) override { }
    Handle createResult() override { return nullptr; }
    void destroyResult(Handle) override { }
    void setModeFlag(Handle, int32_t) override { }
    void setSizeOption(Handle, int32_t, int32_t) override { }
    void detect(Handle, const uint8_t*, int32_t, int32_t, Handle) override { }
    void faceCount(Handle, int32_t* count) override {
        if (count) *count = 0;
    }
    void face(Handle, int32_t, int32_t*) override { }
    Handle createLandmarkDetector() override { return nullptr; }
    void destroyLandmarkDetector(Handle) override { }
    Handle createLandmarkResult() override { return nullptr; }
    void destroyLandmarkResult(Handle) override { }
    int32_t landmarks(Handle, Handle, int32_t, const uint8_t*, int32_t, int32_t, Handle) override {
        return -1;
    }
    int32_t eyePoints(Handle, int32_t*) override { return -1; }
};

} // namespace engine
