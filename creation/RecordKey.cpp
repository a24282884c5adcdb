#include "creation/RecordKey.h"

#include "kit/foundation/DateFormat.h"

#include <random>

namespace {

// Far more draws than a second can fill with records; a store that finds them all taken is broken.
constexpr int kMaxDraws = 1000;

int randomDigit() {
    thread_local std::mt19937 generator {std::random_device {}()};
    return static_cast<int>(generator() % 10);
}

} // namespace

namespace RecordKey {

std::string createKeyStr(double secondsSince1970) {
    std::string key = formatLocalDate(secondsSince1970, "yyyyMMddHHmmss");
    for (int i = 0; i < 5; ++i)
        key += static_cast<char>('0' + randomDigit());
    return key;
}

std::string createFreeKeyStr(double secondsSince1970, const std::function<bool(const std::string&)>& taken) {
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        std::string key = createKeyStr(secondsSince1970);
        if (!taken(key)) return key;
    }
    return {};
}

} // namespace RecordKey
