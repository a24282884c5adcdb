#pragma once

#include <string>
#include <string_view>

/// Formats a time (seconds since 1970, as Clock::current().wallNow() gives) in the local time
/// zone with a date pattern of the platform's kind: yyyy (yy), MM (M), dd (d), HH (H), hh (h),
/// mm (m), ss (s), SSS, a, EEE and text in single quotes ('' for a quote). Other letters are
/// kept as they are. Any queue: pure function.
std::string formatLocalDate(double secondsSince1970, std::string_view pattern);
