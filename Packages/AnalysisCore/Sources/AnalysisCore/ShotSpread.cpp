#include "AnalysisCore/ShotSpread.h"

#include "AnalysisCore/ValueSummary.h"

#include <algorithm>

namespace AnalysisCore {

using SwingModel::ShotReading;

std::string ShotSpread::meanText() const
{
    return kind.describe(mean);
}

std::optional<std::string> ShotSpread::rangeText() const
{
    if (count < 2)
        return std::nullopt;
    return kind.describe(lowest) + "\u2013" + kind.describe(highest);
}

std::optional<ShotSpread>
ShotSpread::across(const std::vector<std::optional<SwingModel::ShotData>>& shots,
                   const std::string& fieldID, const std::string& name,
                   const std::optional<std::string>& unit, const ShotFieldKind& kind)
{
    std::vector<double> values;
    std::int64_t doubtful = 0;
    std::int64_t missing = 0;
    for (const auto& shot : shots) {
        const ShotReading* reading = nullptr;
        if (shot) {
            auto it = std::find_if(shot->readings.begin(), shot->readings.end(),
                                   [&](const ShotReading& r) { return r.fieldID == fieldID; });
            if (it != shot->readings.end())
                reading = &*it;
        }
        if (!reading || !reading->value) {
            ++missing;
            continue;
        }
        values.push_back(*reading->value);
        if (reading->state == ShotReading::State::disagreed)
            ++doubtful;
    }
    auto summary = ValueSummary::of(values);
    if (!summary)
        return std::nullopt;

    return ShotSpread{
        fieldID,          name,     unit,   kind, summary->count, summary->mean, summary->lowest,
        summary->highest, doubtful, missing};
}

} // namespace AnalysisCore
