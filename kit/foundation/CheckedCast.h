#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

/// value as the integer type To, or nullopt when it does not fit: an integer out of To's range,
/// or a floating-point value that is not finite or whose truncation lies outside To's range
/// (converting those is undefined). Floating-point values truncate toward zero, as a cast does.
/// Any queue: pure function.
template <std::integral To, typename From>
requires std::integral<From> || std::floating_point<From>
constexpr std::optional<To> checkedCast(From value) {
    if constexpr (std::integral<From>) {
        if (!std::in_range<To>(value)) return std::nullopt;
        return static_cast<To>(value);
    } else {
        using Wide = std::common_type_t<From, double>;
        if (!std::isfinite(value)) return std::nullopt;
        const Wide whole = std::trunc(static_cast<Wide>(value));
        // Both bounds are powers of two, so they are exact in any floating-point type.
        const Wide high = std::ldexp(Wide {1}, std::numeric_limits<To>::digits);
        const Wide low = std::is_signed_v<To> ? -high : Wide {0};
        if (whole < low || whole >= high) return std::nullopt;
        return static_cast<To>(whole);
    }
}
