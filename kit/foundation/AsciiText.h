#pragma once

#include <string>
#include <string_view>

/// Case folding of protocol text (schemes, header names, charset names, keywords): ASCII letters
/// only, whatever else the text holds. Any queue: pure functions.

std::string asciiLowercase(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
/// The lower-cased scheme of a URL ("" when it has none or it holds a character no scheme may).
std::string urlScheme(std::string_view url);
