/*
 * Implements engine::FaceDetectionLibrary for tests by keeping state the tests set and read
 * directly. Each create call appends its name to `calls` and returns the next number from one
 * counter shared by all create methods. Destroy calls log the name with that number, so a test can
 * match every destroy against its create. detect keeps the size and a copy of the gray plane it
 * was given. The face, landmark and eye queries answer from `faces`, `landmarkStatus` and `eyes`.
 */
#pragma once

#include "engine/FaceDetectionLibrary.h"

#include <array>
#include <string>
#include <vector>

/// A stand-in for the outside face library: hands out numbered handles, records every call and
/// answers the faces and eye points a test gives it.
class RecordingFaceLibrary : public engine::FaceDetectionLibrary {
public:
    std::vector<std::string> calls;
    std::vector<std::array<int32_t, 4>> faces; // left, top, right, bottom
    // When false, faceCount leaves *count as the caller set it, so a test sees what the caller
    // does when nothing is written.
    bool reportsCount {true};
    // Returned by landmarks for every index.
    int32_t landmarkStatus {0};
    std::array<int32_t, 4> eyes {};
    int detectedWidth {0};
    int detectedHeight {0};
    std::vector<uint8_t> detectedPlane;

    Handle createDetector() override { return handle("createDetector"); }
    void destroyDetector(Handle h) override { record("destroyDetector", h); }
    Handle createResult() override { return handle("createResult"); }
    void destroyResult(Handle h) override { record("destroyResult", h); }
    void setModeFlag(Handle, int32_t flag) override {
        calls.push_back("setModeFlag " + std::to_string(flag));
    }
    void setSizeOption(Handle, int32_t a, int32_t b) override {
        calls.push_back("setSizeOption " + std::to_string(a) + " " + std::to_string(b));
    }
    void detect(Handle, const uint8_t* gray, int32_t width, int32_t height, Handle) override {
        calls.push_back("detect " + std::to_string(width) + "x" + std::to_string(height));
        detectedWidth = width;
        detectedHeight = height;
        // Copies width * height bytes, so gray must hold at least that many; the cast makes the
        // product be computed in size_t rather than int.
        detectedPlane.assign(gray, gray + static_cast<size_t>(width) * height);
    }
    void faceCount(Handle, int32_t* count) override {
        if (reportsCount) *count = static_cast<int32_t>(faces.size());
    }
    // Slot 0 is always 99 and slots 1 to 4 are the edges of faces[index], so index must be below
    // faces.size().
    void face(Handle, int32_t index, int32_t record[5]) override {
        record[0] = 99;
        for (int i = 0; i < 4; ++i)
            record[i + 1] = faces[index][i];
    }
    Handle createLandmarkDetector() override { return handle("createLandmarkDetector"); }
    void destroyLandmarkDetector(Handle h) override { record("destroyLandmarkDetector", h); }
    Handle createLandmarkResult() override { return handle("createLandmarkResult"); }
    void destroyLandmarkResult(Handle h) override { record("destroyLandmarkResult", h); }
    int32_t landmarks(Handle, Handle, int32_t index, const uint8_t*, int32_t, int32_t, Handle) override {
        calls.push_back("landmarks " + std::to_string(index));
        return landmarkStatus;
    }
    int32_t eyePoints(Handle, int32_t points[4]) override {
        for (int i = 0; i < 4; ++i)
            points[i] = eyes[i];
        return 0;
    }

private:
    Handle handle(const char* name) {
        calls.push_back(name);
        // Incrementing before use makes the first handle 1 and never null; createDetector then
        // createResult give 1 and 2.
        return reinterpret_cast<Handle>(static_cast<intptr_t>(++m_next));
    }
    void record(const char* name, Handle h) {
        // Produces entries such as "destroyDetector 1", which match the numbers handed out by
        // handle.
        calls.push_back(std::string(name) + " " + std::to_string(reinterpret_cast<intptr_t>(h)));
    }
    int m_next {0};
};
