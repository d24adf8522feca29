/*
 * Builds the values that go into a coaching question and maps an answer's fault back to a frame of
 * the swing. The facts are gathered from what a swing, its session and its tempo hold, and
 * whatever is absent is left out instead of being filled with a placeholder. Nothing here keeps
 * state.
 */
#include "Coaching/CoachingContract.h"

#include "SwingModel/Club.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace Coaching::CoachingContract {

std::string fixed(double value, int places)
{
    // to_chars rounds the exact binary value as printf does, and never reads the locale.
    std::array<char, 400> buffer{};
    // The largest double has 309 digits before its point, so with sign and point the buffer leaves
    // room for 89 places. A result that does not fit comes back as an empty string.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, places);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

Facts Facts::of(const SwingModel::SwingRecord& swing,
                const std::optional<SwingModel::SessionRecord>& session,
                std::optional<AnalysisCore::Handedness> handedness,
                const std::optional<AnalysisCore::SwingTempo>& tempo)
{
    Facts facts;
    if (tempo) {
        // A ratio of 3.04 reads "3.0 : 1".
        facts.measurements.push_back(
            {"Tempo (backswing : downswing)", fixed(tempo->ratio, 1) + " : 1"});
        facts.measurements.push_back({"Backswing", fixed(tempo->backswingSeconds, 2) + " s"});
        facts.measurements.push_back({"Downswing", fixed(tempo->downswingSeconds, 2) + " s"});
    }
    if (session && session->simProfile && swing.shotData) {
        const auto& readings = swing.shotData->readings;
        // The profile's fields set the order of the measurements, whatever order the readings are
        // in. Fields without a name are passed over.
        for (const auto& field : session->simProfile->fields) {
            if (!field.isNamed())
                continue;
            const auto reading =
                std::ranges::find(readings, field.id, &SwingModel::ShotReading::fieldID);
            if (reading == readings.end() || !reading->value)
                continue;
            // The raw text is quoted, so no digits are lost or added by formatting: "152.3" with
            // the unit "mph" gives "152.3 mph".
            facts.measurements.push_back(
                {field.name, reading->rawString + (field.unit ? " " + *field.unit : "")});
        }
    }
    if (swing.club)
        facts.club = std::string(SwingModel::title(*swing.club));
    // Words and token are set together or both left empty; equality compares only the words and
    // relies on this.
    switch (swing.view) {
    case SwingModel::ViewAngle::downTheLine:
        facts.view = "down the line, from behind the golfer";
        facts.viewToken = "dtl";
        break;
    case SwingModel::ViewAngle::faceOn:
        facts.view = "face on";
        facts.viewToken = "faceOn";
        break;
    case SwingModel::ViewAngle::unknown:
        break;
    }
    if (handedness)
        facts.handedness = *handedness == AnalysisCore::Handedness::right ? "right" : "left";
    // A frame lasts value / timescale seconds, so the rate is the inverse: 1 over 240 gives 240.0.
    facts.framesPerSecond = static_cast<double>(swing.frameDuration.timescale()) /
                            static_cast<double>(swing.frameDuration.value());
    return facts;
}

std::optional<std::int64_t> frame(const SwingModel::CoachingFault& fault,
                                  const std::vector<AnalysisCore::PPosition>& positions)
{
    if (!fault.position)
        return std::nullopt;
    // Only A to Z are lowered, without the locale, so "P4" looks up "p4". Text that is no position
    // name yields no frame.
    std::string lowered = *fault.position;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const auto name = SwingModel::fromRaw<AnalysisCore::PPositionName>(lowered);
    if (!name)
        return std::nullopt;
    const auto found = std::ranges::find(positions, *name, &AnalysisCore::PPosition::name);
    if (found == positions.end())
        return std::nullopt;
    return found->frame;
}

} // namespace Coaching::CoachingContract
