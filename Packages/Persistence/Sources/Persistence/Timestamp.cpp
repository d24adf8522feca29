/*
 * Turns a clock reading into fixed-width UTC text.
 */
#include "Persistence/Timestamp.h"

#include <cstdio>

namespace Persistence {

std::string Timestamp::now()
{
    return format(std::chrono::system_clock::now());
}

std::string Timestamp::format(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps the time of day from going negative before 1970: one
    // millisecond before the epoch gives 1969-12-31T23:59:59.999Z.
    auto ms = floor<milliseconds>(time);
    auto day = floor<days>(ms);
    year_month_day date(day);
    hh_mm_ss clock(ms - day);
    char buffer[32];
    std::snprintf(
        buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return buffer;
}

} // namespace Persistence
