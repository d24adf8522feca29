#pragma once

#include <cstdint>
#include <limits>

namespace SwingModel {

/// 64-bit arithmetic on numbers that may come from outside (synced, archived or damaged
/// records): a result past either end of the range stops at that end instead of wrapping, which
/// would be undefined behaviour.
namespace Saturating {

inline std::int64_t limitFor(bool negative)
{
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
}

inline std::int64_t add(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return limitFor(b < 0);
    return r;
}

inline std::int64_t subtract(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return limitFor(b > 0);
    return r;
}

inline std::int64_t multiply(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return limitFor((a < 0) != (b < 0));
    return r;
}

} // namespace Saturating

} // namespace SwingModel
