/*
 * Checks that timestamps are written as fixed-width UTC text with exactly three fraction digits,
 * cut rather than rounded, and that text taken later never sorts before text taken earlier.
 */
#include "Persistence/Timestamp.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Persistence;
using namespace std::chrono;

TEST(Timestamp, FormatsUtcWithMilliseconds)
{
    struct Case {
        sys_time<milliseconds> time;
        const char* text;
    };
    // Covers a leap day at the last millisecond before midnight and a fraction of 7 ms, which must
    // be padded to 007.
    const Case cases[] = {
        {sys_days{2024y / May / 1} + 12h, "2024-05-01T12:00:00.000Z"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59.999Z"},
        {sys_days{1999y / December / 31} + 7ms, "1999-12-31T00:00:00.007Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Timestamp::format(c.time), c.text);
    // Sub-millisecond parts are cut, never rounded up into the next second.
    EXPECT_EQ(Timestamp::format(sys_days{2024y / May / 1} + 999999us), "2024-05-01T00:00:00.999Z");
    // Before 1970 the floor still gives a valid clock reading.
    EXPECT_EQ(Timestamp::format(sys_days{1969y / December / 31} + 23h + 59min + 59s + 500ms),
              "1969-12-31T23:59:59.500Z");
}

TEST(Timestamp, NowHasTheStoredFormAndSortsWithTime)
{
    auto a = Timestamp::now();
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << a;
    auto b = Timestamp::now();
    // Both calls may fall within the same millisecond, so equal texts are allowed.
    EXPECT_LE(a, b);
}
