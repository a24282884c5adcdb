#pragma once

#include "kit/sdk/AWApiObject.h"

#include <string_view>

/// The wallet-app exchange: incoming URLs of host "aw" carry an archived request ("/req...")
/// or response ("/resp"). Until the archive decoder of the exchange exists, every payload is
/// refused: nothing reaches the delegate and the URL counts as not handled. Class operations
/// only. Main queue only.
class AWApi {
public:
    static bool handleOpenURL(std::string_view url, AWApiDelegate& delegate);
};
