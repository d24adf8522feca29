#pragma once

#include "Coaching/CoachingContract.h"
#include "SwingModel/CoachingReport.h"

#include <stop_token>
#include <string>
#include <vector>

namespace Coaching {

/// Asks a hosted model for written coaching. Each call blocks its (worker) thread until the
/// answer is read; throws CoachingError, TransportError, a JSON decoding error of the answer,
/// or SwingModel::CancellationError once `stop` is requested.
class CoachingProvider {
public:
    virtual ~CoachingProvider() = default;

    /// One swing: its stills in the order given and its facts.
    virtual SwingModel::CoachingReport report(const std::vector<CoachingContract::Frame>& frames,
                                              const CoachingContract::Facts& facts,
                                              const std::string& askedAt,
                                              std::stop_token stop) const = 0;

    /// One session, from the reports its swings already hold.
    virtual SwingModel::CoachingReport sessionReport(const CoachingContract::SessionBrief& brief,
                                                     const std::string& askedAt,
                                                     std::stop_token stop) const = 0;
};

} // namespace Coaching
