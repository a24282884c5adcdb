#pragma once

#include <functional>

/// Whether the camera may be used: the answer reaches the block on the main queue; a
/// permission not yet given is asked of the user first. Any queue.
class PXAuthoriedAccessCamera {
public:
    static void checkCameraAuthorization(std::function<void(bool allowed)> block);
};
