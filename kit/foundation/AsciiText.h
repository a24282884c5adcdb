#pragma once

#include <string>
#include <string_view>

/// Case folding and classes of protocol text (schemes, header names, charset names, keywords):
/// ASCII letters only, whatever else the text holds, in any locale. Any queue: pure functions.

std::string asciiLowercase(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool isAsciiLetter(char c);
bool isAsciiAlphanumeric(char c);
/// Whether `name` is a URL scheme as links spell it: an ASCII letter, then ASCII letters,
/// digits, "+", "-" or ".".
bool isUrlSchemeName(std::string_view name);
/// The scheme of a URL as written, case kept ("" when it has none or it is no scheme name).
std::string_view writtenUrlScheme(std::string_view url);
/// The lower-cased scheme of a URL ("" when it has none or it is no scheme name).
std::string urlScheme(std::string_view url);
