/*
 * Decides whether a swing without launch-monitor numbers is worth another reading, and codes
 * readings, their attribution and the whole shot data as JSON. The attribution is a variant
 * written as an object with a single case name, picked by the variant's index. Its reason, held
 * only by the `None` alternative, drives both the retry decision and the coded form.
 */
#include "SwingModel/ShotData.h"
#include "SwingModel/JsonCoding.h"

#include <algorithm>

namespace SwingModel {

namespace {
using Attribution = ShotData::Attribution;

// In the order of the alternatives of `Attribution::value`.
constexpr std::array<std::string_view, 5> attributionCases = {"fromNextSwing", "fromOwnTail",
                                                              "fromSource", "manual", "none"};
// This catches a missing or extra name but not a wrong order: swapping two alternatives without
// swapping their names would still compile and write the wrong case.
static_assert(std::variant_size_v<decltype(Attribution::value)> == attributionCases.size());
} // namespace

std::optional<Attribution::Reason> Attribution::noneReason() const
{
    if (const auto* none = std::get_if<None>(&value))
        return none->reason;
    return std::nullopt;
}

// The switch has no default, so a compiler that checks enum switches can point out a reason added
// later. The return after it answers for a value outside the enumerators.
bool mayBeResolved(Attribution::Reason reason)
{
    switch (reason) {
    case Attribution::Reason::noSuccessor:
    case Attribution::Reason::noImpactKnown:
    case Attribution::Reason::noProfile:
    case Attribution::Reason::sourceUnavailable:
        return true;
    case Attribution::Reason::successorTooClose:
    case Attribution::Reason::gapTooLarge:
    case Attribution::Reason::notAContact:
    case Attribution::Reason::notSettledYet:
        return false;
    }
    return false;
}

ShotData ShotData::unattributed(Attribution::Reason reason)
{
    // With no readings, `isWorthReadingAgain()` rests on the reason alone: true for `noProfile`,
    // false for `gapTooLarge`.
    return {{}, std::nullopt, std::nullopt, Attribution::none(reason)};
}

bool ShotData::hasAnyValue() const
{
    // Readings without a value do not count, so a shot whose fields were all unreadable has
    // readings and still gives false here.
    return std::ranges::any_of(readings, [](const ShotReading& r) { return r.value.has_value(); });
}

bool ShotData::isWorthReadingAgain() const
{
    // Any reading ends the question, even an unreadable one without a value. A false
    // `hasAnyValue()` therefore does not mean the swing should be read again.
    if (!readings.empty())
        return false;
    auto reason = attribution.noneReason();
    return reason && mayBeResolved(*reason);
}

Json Coding<ShotReading>::encode(const ShotReading& r)
{
    return ObjectEncoder()
        .field("fieldID", r.fieldID)
        .field("fieldName", r.fieldName)
        .optional("unit", r.unit)
        .field("rawString", r.rawString)
        .optional("value", r.value)
        .optional("suffix", r.suffix)
        .field("confidence", r.confidence)
        .field("agreedFrames", r.agreedFrames)
        .field("sampledFrames", r.sampledFrames)
        .field("rect", r.rect)
        .field("state", r.state)
        .done();
}

ShotReading Coding<ShotReading>::decode(const Decoder& d)
{
    return {d.decode<std::string>("fieldID"),        d.decode<std::string>("fieldName"),
            d.decodeIfPresent<std::string>("unit"),  d.decode<std::string>("rawString"),
            d.decodeIfPresent<double>("value"),      d.decodeIfPresent<std::string>("suffix"),
            d.decode<double>("confidence"),          d.decode<std::int64_t>("agreedFrames"),
            d.decode<std::int64_t>("sampledFrames"), d.decode<NormalizedRect>("rect"),
            d.decode<ShotReading::State>("state")};
}

Json Coding<Attribution>::encode(const Attribution& a)
{
    // The four alternatives without data keep this empty object as their payload. `None` has index
    // 4 and becomes "none" with a `reason` inside; `Manual` has index 3 and becomes "manual" with
    // nothing inside.
    Json values = Json::object();
    if (auto reason = a.noneReason())
        values = ObjectEncoder().field("reason", *reason).done();
    return singleCaseObject(attributionCases[a.value.index()], std::move(values));
}

Attribution Coding<Attribution>::decode(const Decoder& d)
{
    auto [name, values] =
        d.singleCase({attributionCases[0], attributionCases[1], attributionCases[2],
                      attributionCases[3], attributionCases[4]});
    if (name == "none")
        return Attribution::none(values.decode<Attribution::Reason>("reason"));
    // These cases have no keys to read, so the payload's shape is checked explicitly; "none" has
    // already returned, having read its reason.
    values.requireObject();
    if (name == "fromNextSwing")
        return Attribution::fromNextSwing();
    if (name == "fromOwnTail")
        return Attribution::fromOwnTail();
    if (name == "fromSource")
        return Attribution::fromSource();
    // The four other names have returned above, so this relies on `singleCase` giving back one of
    // the five names passed to it.
    return Attribution::manual();
}

Json Coding<ShotData>::encode(const ShotData& s)
{
    return ObjectEncoder()
        .field("readings", s.readings)
        .optional("sourceSwingID", s.sourceSwingID)
        .optional("sourceFrame", s.sourceFrame)
        .field("attribution", s.attribution)
        .done();
}

ShotData Coding<ShotData>::decode(const Decoder& d)
{
    return {d.decode<std::vector<ShotReading>>("readings"),
            d.decodeIfPresent<std::string>("sourceSwingID"),
            d.decodeIfPresent<std::int64_t>("sourceFrame"), d.decode<Attribution>("attribution")};
}

} // namespace SwingModel
