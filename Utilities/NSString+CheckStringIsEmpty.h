#pragma once

#include <string_view>

namespace NSStringCheckStringIsEmpty {

/// True only for "" (a text of spaces is not empty). Any queue.
inline bool isEmpty(std::string_view text) {
    return text.empty();
}

} // namespace NSStringCheckStringIsEmpty
