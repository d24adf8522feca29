#pragma once

#include "AnalysisCore/SessionTempoRow.h"
#include "AnalysisCore/ShotSpread.h"
#include "SwingModel/ShotData.h"

#include <optional>
#include <string>

namespace SummaryFixtures {

inline SwingModel::ShotReading
reading(const std::string& field, const std::string& raw, std::optional<double> value,
        SwingModel::ShotReading::State state = SwingModel::ShotReading::State::read,
        std::int64_t agreed = 5, std::int64_t sampled = 5)
{
    SwingModel::ShotReading r;
    r.fieldID = field;
    r.fieldName = field;
    r.rawString = raw;
    r.value = value;
    r.agreedFrames = agreed;
    r.sampledFrames = sampled;
    r.state = state;
    return r;
}

inline AnalysisCore::SwingTempo tempo(double ratio, double low, double high, double back,
                                      double down)
{
    AnalysisCore::SwingTempo t;
    t.ratio = ratio;
    t.ratioLowerBound = low;
    t.ratioUpperBound = high;
    t.backswingSeconds = back;
    t.downswingSeconds = down;
    t.totalSeconds = back + down;
    return t;
}

inline AnalysisCore::ShotSpread column(const std::string& id, const std::string& name,
                                       std::optional<std::string> unit, std::int64_t count,
                                       double mean, double lowest, double highest,
                                       std::int64_t doubtful = 0, std::int64_t missing = 0)
{
    return {id,       name,   std::move(unit), AnalysisCore::ShotFieldKind::decimal({1, 3}, 1),
            count,    mean,   lowest,          highest,
            doubtful, missing};
}

} // namespace SummaryFixtures
