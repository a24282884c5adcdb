#include "Utilities/PXAppState.h"

#include <mutex>

std::shared_ptr<PXAppState> PXAppState::sharedAppState() {
    static std::once_flag s_once;
    static std::shared_ptr<PXAppState> s_shared;
    std::call_once(s_once, [] { s_shared = std::make_shared<PXAppState>(); });
    return s_shared;
}
