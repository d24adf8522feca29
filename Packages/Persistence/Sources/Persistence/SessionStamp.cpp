/*
 * Turns stored time text into a short label for the user's locale and zone. Both `label` overloads
 * end in `labelIn`, which parses the capture time, falls back to the creation time and passes the
 * result to `format`. Parsing is strict and done by hand, and yields a UTC instant in
 * milliseconds; formatting is left to ICU, whose UTF-16 text is converted at the edges. A failure
 * at either stage gives no label rather than a partial one.
 */
#include "Persistence/SessionStamp.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace Persistence {

namespace {

// Reads exactly `count` ASCII digits starting at `at`, refusing signs and spaces. The length check
// comes first, so callers may pass a position beyond the end. On false, `value` may hold a partial
// number or be untouched.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::u16string toUtf16(std::string_view text)
{
    // UTF-16 never needs more units than UTF-8 needs bytes, so the text's size plus a terminator
    // is always enough. Text that is not valid UTF-8 becomes an empty string.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string toUtf8(const UChar* text, int32_t length)
{
    // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units, so this buffer cannot be too small.
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return out;
}

} // namespace

// YYYY-MM-DDTHH:MM:SS, optionally a fraction of any length, then Z or a +HHMM/-HHMM offset.
std::optional<SessionStamp::Time> SessionStamp::parse(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string_view s(*text);
    int year, month, day, hour, minute, second;
    // The order matters: the size test must run before `s[4]` and the later separators are
    // indexed, since only `digits` checks its own bounds.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
        s[7] != '-' || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    using namespace std::chrono;
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // `ok()` rejects days the month lacks, such as 30 February. A leap second written as 60 is
    // refused as well.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::size_t at = 19;
    milliseconds fraction{0};
    if (at < s.size() && s[at] == '.') {
        ++at;
        std::size_t start = at;
        // The weight of the next digit in milliseconds: 100, 10, 1, then 0, so further digits are
        // accepted but cut off, not rounded. For ".1239" the sum is 100 + 20 + 3 + 0 = 123 ms.
        long long scale = 100;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            fraction += milliseconds((s[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    minutes offset{0};
    if (at < s.size() && s[at] == 'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int hh, mm;
        // The minutes must follow the hours directly, so "+0200" passes while "+02:00" fails on
        // its colon.
        if (!digits(s, at + 1, 2, hh) || !digits(s, at + 3, 2, mm) || hh > 23 || mm > 59)
            return std::nullopt;
        offset = minutes((hh * 60 + mm) * (s[at] == '-' ? -1 : 1));
        at += 5;
    } else {
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (at != s.size())
        return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted: 12:00:00+0200
    // becomes 10:00:00 UTC, and 12:00:00-0530 becomes 17:30:00 UTC.
    auto time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - offset;
    return time + fraction;
}

std::optional<std::string> SessionStamp::format(Time time, const std::string& locale,
                                                const std::optional<std::string>& timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* generator = udatpg_open(locale.c_str(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Day, abbreviated month, the locale's preferred hour (with its am/pm marker where the
    // locale's clock has one) and minutes; the locale decides order and punctuation.
    const std::u16string skeleton = u"dMMMjmm";
    std::vector<UChar> pattern(64);
    int32_t length =
        udatpg_getBestPattern(generator, skeleton.data(), static_cast<int32_t>(skeleton.size()),
                              pattern.data(), static_cast<int32_t>(pattern.size()), &status);
    // Closed before the status is checked, so the generator is released on the failure path too.
    udatpg_close(generator);
    if (U_FAILURE(status))
        return std::nullopt;

    std::u16string zone = timeZone ? toUtf16(*timeZone) : std::u16string();
    UDateFormat* formatter = udat_open(
        UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), timeZone ? zone.data() : nullptr,
        timeZone ? static_cast<int32_t>(zone.size()) : -1, pattern.data(), length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    auto milliseconds = time.time_since_epoch().count();
    std::vector<UChar> out(128);
    // `UDate` is a count of milliseconds since 1970 UTC, the same unit and epoch as `Time`, so a
    // cast is enough. Output longer than the buffer sets an error status and gives no label.
    int32_t written = udat_format(formatter, static_cast<UDate>(milliseconds), out.data(),
                                  static_cast<int32_t>(out.size()), nullptr, &status);
    udat_close(formatter);
    if (U_FAILURE(status))
        return std::nullopt;
    return toUtf8(out.data(), written);
}

std::string SessionStamp::userLocale()
{
    // Listed in order of precedence: LC_ALL overrides LC_TIME, which overrides LANG. A variable
    // set to nothing counts as unset.
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string locale(value);
        // Cuts the encoding and modifier before the comparison below, so "C.UTF-8" is recognised
        // as "C". A value with neither is kept whole.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX")
            return "en_US_POSIX";
        return locale;
    }
    return "en_US_POSIX";
}

std::optional<std::string> SessionStamp::labelIn(const std::optional<std::string>& capturedAt,
                                                 const std::string& createdAt,
                                                 const std::string& locale,
                                                 const std::optional<std::string>& timeZone)
{
    // A capture time that is present but unreadable falls through to the creation time just as a
    // missing one does.
    auto time = parse(capturedAt);
    if (!time)
        time = parse(createdAt);
    if (!time)
        return std::nullopt;
    return format(*time, locale, timeZone);
}

std::optional<std::string> SessionStamp::label(const std::optional<std::string>& capturedAt,
                                               const std::string& createdAt)
{
    // No zone given: ICU takes the system's (TZ, else /etc/localtime).
    return labelIn(capturedAt, createdAt, userLocale(), std::nullopt);
}

std::optional<std::string> SessionStamp::label(const std::optional<std::string>& capturedAt,
                                               const std::string& createdAt,
                                               const std::string& locale,
                                               const std::string& timeZone)
{
    return labelIn(capturedAt, createdAt, locale, timeZone);
}

} // namespace Persistence
