/*
 * Builds every comparison on compareVersion, which defers to the kit's numeric compare. The
 * receiver forms compare a given version with the app's; the appVersion forms compare the app's
 * version with a given one, so the two sets read in opposite directions.
 */
#include "Utilities/NSString+VersionUtil.h"

#include "kit/foundation/NSBundle.h"

namespace NSStringVersionUtil {

NSComparisonResult compareVersion(std::string_view receiver, std::string_view other) {
    return compareNumeric(receiver, other);
}

bool isEqualTo(std::string_view receiver, std::string_view other) {
    return compareVersion(receiver, other) == NSOrderedSame;
}
bool isGreaterThan(std::string_view receiver, std::string_view other) {
    return compareVersion(receiver, other) == NSOrderedDescending;
}
bool isGreaterThanOrEqualTo(std::string_view receiver, std::string_view other) {
    // The "or equal" tests negate the opposite ordering instead of checking two results.
    return compareVersion(receiver, other) != NSOrderedAscending;
}
bool isLessThan(std::string_view receiver, std::string_view other) {
    return compareVersion(receiver, other) == NSOrderedAscending;
}
bool isLessThanOrEqualTo(std::string_view receiver, std::string_view other) {
    return compareVersion(receiver, other) != NSOrderedDescending;
}

// Read from the bundle on every call; a missing or non-text value becomes "".
std::string appVersion() {
    return NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").toText().value_or("");
}

// Example: with app version "1.2", isGreaterThanAppVersion("1.10") is true, while
// appVersionGreaterThan("1.10") is false.
bool isEqualToAppVersion(std::string_view receiver) {
    return isEqualTo(receiver, appVersion());
}
bool isGreaterThanAppVersion(std::string_view receiver) {
    return isGreaterThan(receiver, appVersion());
}
bool isGreaterThanOrEqualToAppVersion(std::string_view receiver) {
    return isGreaterThanOrEqualTo(receiver, appVersion());
}
bool isLessThanAppVersion(std::string_view receiver) {
    return isLessThan(receiver, appVersion());
}
bool isLessThanOrEqualToAppVersion(std::string_view receiver) {
    return isLessThanOrEqualTo(receiver, appVersion());
}

bool appVersionEqualTo(std::string_view version) {
    return isEqualTo(appVersion(), version);
}
bool appVersionGreaterThan(std::string_view version) {
    return isGreaterThan(appVersion(), version);
}
bool appVersionGreaterThanOrEqualTo(std::string_view version) {
    return isGreaterThanOrEqualTo(appVersion(), version);
}
bool appVersionLessThan(std::string_view version) {
    return isLessThan(appVersion(), version);
}
bool appVersionLessThanOrEqualTo(std::string_view version) {
    return isLessThanOrEqualTo(appVersion(), version);
}

} // namespace NSStringVersionUtil
