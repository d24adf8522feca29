/*
 * Lists the metrics that sessions offer and collects one metric's values session by session. A
 * metric's id links the two steps: what `metrics` puts in an entry is what `trend` expects back.
 * For the two body measures `trend` asks the caller's measuring function, and for other ids it
 * reads the stored launch-monitor values. Averaging and comparison are left to MetricTrend.
 */
#include "AnalysisCore/TrendSource.h"

#include "AnalysisCore/ShotReadingBuilder.h"
#include "AnalysisCore/TextCharacters.h"

#include <algorithm>
#include <set>

namespace AnalysisCore::TrendSource {

using SwingModel::SessionRecord;
using SwingModel::SwingRecord;

namespace {

// The id must stay the constant that `trend` compares with, or the metric would be looked up as a
// launch-monitor field.
TrendMetric tempoMetric()
{
    return {std::string(tempoMetricID), "Tempo ratio", ": 1", std::nullopt,
            "How long the backswing takes against the downswing. Higher is a slower, longer "
            "backswing."};
}

TrendMetric postureMetric()
{
    return {std::string(postureMetricID), "Posture lost", "degrees", std::nullopt,
            "How much the spine angle set at address has gone by impact. Positive means standing "
            "taller through the strike; negative means lower than at address. Changes under a "
            "degree are reported as zero \u2014 that is roughly how much the body detector "
            "wanders while somebody stands still."};
}

// The launch-monitor values of one session's swings for the fields named `name` (lower case):
// a swing's first reading of any such field counts, and only when it has a value.
std::vector<double> readings(const std::vector<SwingRecord>& swings, const std::string& name,
                             const SessionRecord& session)
{
    // Several fields of one profile can share a name once lower-cased, so their ids are gathered
    // as a set. Ids are looked up per session, because readings refer to fields by id, not by
    // name.
    std::set<std::string> fieldIDs;
    if (session.simProfile)
        for (const auto& field : session.simProfile->fields)
            if (TextCharacters::lowercased(field.name) == name)
                fieldIDs.insert(field.id);
    std::vector<double> values;
    if (fieldIDs.empty())
        return values;
    for (const auto& swing : swings) {
        if (!swing.shotData)
            continue;
        const auto& shotReadings = swing.shotData->readings;
        // The search stops at the first matching reading even if it is blank: with readings A (no
        // value) and B (150) both matching, the swing adds nothing.
        auto it = std::find_if(shotReadings.begin(), shotReadings.end(),
                               [&](const auto& r) { return fieldIDs.contains(r.fieldID); });
        if (it != shotReadings.end() && it->value)
            values.push_back(*it->value);
    }
    return values;
}

} // namespace

std::vector<TrendMetric> metrics(const std::vector<SessionRecord>& sessions)
{
    std::vector<TrendMetric> result;
    std::set<std::string> seen;
    for (const auto& session : sessions) {
        if (!session.simProfile)
            continue;
        for (const auto& field : session.simProfile->fields) {
            if (!field.isNamed())
                continue;
            auto key = TextCharacters::lowercased(field.name);
            // The insert doubles as the duplicate test: "Carry" followed by "carry" yields one
            // metric, with the first one's spelling. The set keeps its own copy of the key, so the
            // key can be moved into the result below.
            if (!seen.insert(key).second)
                continue;
            result.push_back({std::move(key), field.name, field.unit,
                              ShotReadingBuilder::kind(field.kind), std::nullopt});
        }
    }
    // Added outside the loop, so the body measures are offered even when there are no sessions or
    // profiles.
    result.push_back(tempoMetric());
    result.push_back(postureMetric());
    return result;
}

std::optional<MetricTrend> trend(std::string_view metricID, std::optional<SwingModel::Club> club,
                                 const std::vector<SessionRecord>& sessions,
                                 const SwingsOfSession& swings, const MeasureSwing& measure)
{
    if (sessions.empty())
        return std::nullopt;
    std::vector<MetricTrend::Input> inputs;
    for (const auto& session : sessions) {
        auto kept = swings(session.id);
        // Filtering comes before measuring, so swings of other clubs are not passed to `measure`.
        if (club)
            std::erase_if(kept, [&](const SwingRecord& s) { return s.club != club; });

        std::vector<double> values;
        // Any other id is compared with lower-cased field names as it stands, so it must already
        // be lower case to match.
        if (metricID == tempoMetricID || metricID == postureMetricID) {
            const bool tempo = metricID == tempoMetricID;
            for (const auto& swing : kept) {
                auto measured = measure(swing);
                if (!measured)
                    continue;
                // A swing may have one measure without the other; a missing one is skipped rather
                // than counted as zero.
                if (auto value = tempo ? measured->tempoRatio : measured->postureLost)
                    values.push_back(*value);
            }
        } else {
            values = readings(kept, std::string(metricID), session);
        }
        // A session without values is still passed on, with an empty list. Its date is the capture
        // time, or the creation time when that is unknown.
        inputs.push_back({session.id, session.title, session.capturedAt.value_or(session.createdAt),
                          std::move(values)});
    }
    return MetricTrend::across(inputs);
}

} // namespace AnalysisCore::TrendSource
