#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <string_view>

/// The platform's readers of geometry texts such as "{12, 34.5}": two numbers in braces,
/// separated by a comma, spaces allowed. A text that does not hold two numbers reads as zero.
/// Any queue: pure functions.
CGPoint CGPointFromString(std::string_view text);
CGSize CGSizeFromString(std::string_view text);
