/*
 * Measures the spine's tilt on two poses and grades how much of it was lost between them.
 */
#include "AnalysisCore/PostureMetrics.h"

#include "AnalysisCore/TorsoMidpoints.h"

#include <cmath>
#include <numbers>

namespace AnalysisCore::PostureMetrics {

std::string_view title(Verdict verdict)
{
    switch (verdict) {
    case Verdict::held:
        return "Posture held";
    case Verdict::slight:
        return "Slight loss of posture";
    case Verdict::notable:
        return "Standing up through the strike";
    }
    return "";
}

std::optional<double> spineAngle(const SwingModel::PoseFrame& pose)
{
    auto torso = TorsoMidpoints::in(pose);
    if (!torso)
        return std::nullopt;
    const double dy = torso->shoulders.y - torso->hips.y;
    if (dy == 0)
        return std::nullopt;
    const double dx = torso->shoulders.x - torso->hips.x;
    // Absolute values drop the direction of the lean: dx of 0.1 or -0.1 with dy 0.1 both give 45
    // degrees.
    return std::atan2(std::abs(dx), std::abs(dy)) * 180.0 / std::numbers::pi;
}

std::optional<double> postureLost(const SwingModel::PoseFrame& address,
                                  const SwingModel::PoseFrame& impact)
{
    auto a = spineAngle(address);
    auto b = spineAngle(impact);
    // Angles of 30 and 29.5 differ by less than the resolution and give nothing, which `verdict`
    // then reads as held.
    if (!a || !b || std::abs(*a - *b) < resolution)
        return std::nullopt;
    return *a - *b;
}

Verdict verdict(std::optional<double> postureLost)
{
    // The negated comparison sends a not-a-number loss to held too.
    if (!postureLost || !(*postureLost >= 1))
        return Verdict::held;
    if (*postureLost < 4)
        return Verdict::slight;
    return Verdict::notable;
}

} // namespace AnalysisCore::PostureMetrics
