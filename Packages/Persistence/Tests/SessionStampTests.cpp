#include "Persistence/SessionStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Persistence::SessionStamp;

namespace {

constexpr const char* created = "2024-01-01T08:00:00.000Z";

std::optional<std::string> label(std::optional<std::string> captured, const char* locale,
                                 const char* zone)
{
    return SessionStamp::label(captured, created, locale, zone);
}

TEST(SessionStamp, FollowsTheLocaleAndTimeZone)
{
    struct Case {
        const char* captured;
        const char* locale;
        const char* zone;
        const char* expected;
    };
    // The locale's own pattern for day, short month, preferred hour and minutes.
    const Case cases[] = {
        {"2024-05-01T12:34:56.789Z", "en_GB", "Europe/London", "1 May, 13:34"},
        {"2024-05-01T12:34:56.789Z", "de_DE", "Europe/Berlin", "1. Mai, 14:34"},
        {"2024-05-01T23:30:00.000Z", "en_GB", "Asia/Tokyo", "2 May, 08:30"},
        {"2024-05-01T23:30:00.000Z", "en_GB", "UTC", "1 May, 23:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(label(std::string(c.captured), c.locale, c.zone), c.expected)
            << c.captured << " " << c.locale << " " << c.zone;

    // A twelve-hour locale shows its am/pm marker (the space before it differs between ICU
    // versions) and no seconds or year.
    auto us = label(std::string("2024-05-01T15:07:09.000Z"), "en_US", "UTC");
    ASSERT_TRUE(us);
    EXPECT_EQ(us->rfind("May 1, 3:07", 0), 0u) << *us;
    EXPECT_NE(us->find("PM"), std::string::npos) << *us;
    EXPECT_EQ(us->find("2024"), std::string::npos);
    EXPECT_EQ(us->find(":09"), std::string::npos);
}

TEST(SessionStamp, ReadsBothStoredFormsAndFallsBackToTheCreationTime)
{
    auto withFraction = label(std::string("2024-05-01T12:34:56.789Z"), "en_GB", "UTC");
    auto without = label(std::string("2024-05-01T12:34:56Z"), "en_GB", "UTC");
    ASSERT_TRUE(withFraction);
    EXPECT_EQ(withFraction, without);
    // The year is not shown: another year's same moment reads the same, also for years far
    // from now that a foreign writer may have stored.
    for (const char* year : {"2019", "1601", "2400", "9999"})
        EXPECT_EQ(label(std::string(year) + "-05-01T12:34:00Z", "en_GB", "UTC"), withFraction)
            << year;

    auto fromCreation = label(std::nullopt, "en_GB", "UTC");
    EXPECT_EQ(fromCreation, "1 Jan, 08:00");
    for (const char* bad : {"yesterday", "2024-05-01 12:34:56Z", "2024-05-01T12:34:56",
                            "2024-02-30T10:00:00Z", "2024-05-01T12:34:56.Z", ""})
        EXPECT_EQ(label(std::string(bad), "en_GB", "UTC"), fromCreation) << bad;

    EXPECT_EQ(SessionStamp::label(std::string("later"), "not a time", "en_GB", "UTC"),
              std::nullopt);
}

TEST(SessionStamp, TakesTheUserLocaleFromTheEnvironment)
{
    const char* saved = std::getenv("LC_ALL");
    std::string keep = saved ? saved : "";
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(SessionStamp::userLocale(), "fr_FR");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(SessionStamp::userLocale(), "en_US_POSIX");
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

} // namespace
