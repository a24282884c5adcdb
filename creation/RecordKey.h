#pragma once

#include <functional>
#include <string>
#include <string_view>

/// The key of every saved record and file of the creation stores: the local time as
/// "yyyyMMddHHmmss" followed by five random decimal digits, 19 characters. Any queue.
namespace RecordKey {

constexpr size_t kLength = 19;

/// The key of that instant (seconds since 1970) with fresh random digits.
std::string createKeyStr(double secondsSince1970);
/// A key of that instant whose digits are drawn again while taken(key) holds, so a new record
/// never lands on the key (or the file) of another. Gives up after many draws and answers "".
std::string createFreeKeyStr(double secondsSince1970, const std::function<bool(const std::string&)>& taken);

} // namespace RecordKey
