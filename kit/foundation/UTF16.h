#pragma once

#include <string>
#include <string_view>

/// The UTF-16 code units of a UTF-8 text, as the platform's strings count length; an invalid
/// byte reads as U+FFFD. Any queue: pure function.
std::u16string toUTF16(std::string_view utf8);
