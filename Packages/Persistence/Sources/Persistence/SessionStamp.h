#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace Persistence {

/// The short date and time shown after a session's title in the library: day, abbreviated
/// month, hour and minutes, in the user's locale and time zone, without year or seconds.
struct SessionStamp {
    /// Labels the capture time, else the creation time; nothing when neither is stored time
    /// text (with or without fractional seconds).
    static std::optional<std::string> label(const std::optional<std::string>& capturedAt,
                                            const std::string& createdAt);
    /// The same in a given locale ("en_GB") and time zone ("Europe/London").
    static std::optional<std::string> label(const std::optional<std::string>& capturedAt,
                                            const std::string& createdAt, const std::string& locale,
                                            const std::string& timeZone);

    /// The user's locale for dates and times, from LC_ALL, LC_TIME or LANG ("de_DE.UTF-8" gives
    /// "de_DE").
    static std::string userLocale();

private:
    static std::optional<std::string> labelIn(const std::optional<std::string>& capturedAt,
                                              const std::string& createdAt,
                                              const std::string& locale,
                                              const std::optional<std::string>& timeZone);
    // Milliseconds, not the clock's own nanoseconds: those end in 2262, and stored text may
    // name any year from 0000 to 9999.
    using Time = std::chrono::sys_time<std::chrono::milliseconds>;
    static std::optional<Time> parse(const std::optional<std::string>& text);
    static std::optional<std::string> format(Time time, const std::string& locale,
                                             const std::optional<std::string>& timeZone);
};

} // namespace Persistence
