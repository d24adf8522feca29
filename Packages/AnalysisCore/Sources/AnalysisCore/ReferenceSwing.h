#pragma once

#include <optional>
#include <string>
#include <vector>

namespace AnalysisCore {

/// Which earlier swing is the best one to compare against, and whether showing it is worthwhile.
namespace ReferenceSwing {

struct Candidate {
    std::string swingID;
    /// Degrees; nothing when not measured (counted as 0 when comparing).
    std::optional<double> postureLost;
    /// Stored-time text of its session's capture, compared as text.
    std::string capturedAt;
    /// Marked by the user as a reference.
    bool isMarked = false;

    bool operator==(const Candidate&) const = default;
};

/// Leaving out `excluding`: a marked swing before an unmarked one, then the smaller posture lost
/// (signed), then the later capture; among complete ties the earliest in the list.
std::optional<Candidate> best(const std::vector<Candidate>& candidates,
                              const std::string& excluding);

/// A marked candidate always; otherwise only when the swing under review lost at least a degree
/// more posture than the candidate.
bool isWorthShowing(const Candidate& candidate, std::optional<double> currentPostureLost);

} // namespace ReferenceSwing

} // namespace AnalysisCore
