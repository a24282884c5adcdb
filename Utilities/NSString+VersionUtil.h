#pragma once

#include "kit/foundation/NumericCompare.h"

#include <string>
#include <string_view>

/// Comparisons of version texts in the platform's numeric order ("1.2" < "1.2.0" < "1.10"),
/// against each other or against the bundle version "CFBundleVersion". Any queue.
namespace NSStringVersionUtil {

NSComparisonResult compareVersion(std::string_view receiver, std::string_view other);
bool isEqualTo(std::string_view receiver, std::string_view other);
bool isGreaterThan(std::string_view receiver, std::string_view other);
bool isGreaterThanOrEqualTo(std::string_view receiver, std::string_view other);
bool isLessThan(std::string_view receiver, std::string_view other);
bool isLessThanOrEqualTo(std::string_view receiver, std::string_view other);

/// The main bundle's "CFBundleVersion" ("" when the bundle has none).
std::string appVersion();
bool isEqualToAppVersion(std::string_view receiver);
bool isGreaterThanAppVersion(std::string_view receiver);
bool isGreaterThanOrEqualToAppVersion(std::string_view receiver);
bool isLessThanAppVersion(std::string_view receiver);
bool isLessThanOrEqualToAppVersion(std::string_view receiver);

bool appVersionEqualTo(std::string_view version);
bool appVersionGreaterThan(std::string_view version);
bool appVersionGreaterThanOrEqualTo(std::string_view version);
bool appVersionLessThan(std::string_view version);
bool appVersionLessThanOrEqualTo(std::string_view version);

} // namespace NSStringVersionUtil
