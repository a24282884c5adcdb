/*
 * Holds the process-wide library behind one mutex; shared() creates the null default on first use,
 * and after setShared(nullptr) the next shared() creates a fresh default.
 */
#include "engine/FaceDetectionLibrary.h"

#include <mutex>

namespace engine {

namespace {

std::mutex s_lock;
std::shared_ptr<FaceDetectionLibrary> s_library;

} // namespace

std::shared_ptr<FaceDetectionLibrary> FaceDetectionLibrary::shared() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_library) s_library = std::make_shared<NullFaceDetectionLibrary>();
    return s_library;
}

void FaceDetectionLibrary::setShared(std::shared_ptr<FaceDetectionLibrary> library) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_library = std::move(library);
}

} // namespace engine
