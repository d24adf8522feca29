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

/// A sum or product taken in 128 bits, where terms that overshoot the range together still
/// give the exact answer when it fits; an answer that does not fit stops at the range's end.
inline std::int64_t narrow(__int128 value)
{
    if (value > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace Saturating

} // namespace SwingModel
