#pragma once

#include <string_view>

namespace NSStringCalculateNumber {

/// For a non-zero standard the UTF-16 length; for 0 each code unit above 126 counts 1 and
/// every other 0.5, rounded up. Any queue.
int numberOfCharactersWithStandard(std::string_view text, int standard);

} // namespace NSStringCalculateNumber
