#pragma once

#include <string_view>

enum NSComparisonResult { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

/// The platform's numeric string order, used for version texts: runs of decimal digits compare
/// by value, other characters by code, case-sensitive; when every compared part is equal the
/// longer text is greater, so "1.2" < "1.2.0" and "1.10" > "1.9". Any queue: pure function.
NSComparisonResult compareNumeric(std::string_view left, std::string_view right);
