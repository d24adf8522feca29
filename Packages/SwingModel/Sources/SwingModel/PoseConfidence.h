#pragma once

namespace SwingModel {

/// How a joint is drawn for the detector's confidence in it. Both thresholds are strict: 0.15 is
/// dimmed, 0.6 is solid. A bone takes the lower confidence of its two joints.
namespace PoseConfidence {

enum class Rendering { solid, dimmed, hidden };

constexpr double hiddenBelow = 0.15;
constexpr double dimmedBelow = 0.6;

constexpr Rendering rendering(double confidence)
{
    if (confidence < hiddenBelow)
        return Rendering::hidden;
    if (confidence < dimmedBelow)
        return Rendering::dimmed;
    return Rendering::solid;
}

constexpr double opacity(double confidence)
{
    switch (rendering(confidence)) {
    case Rendering::hidden:
        return 0.0;
    case Rendering::dimmed:
        return 0.45;
    case Rendering::solid:
        return 1.0;
    }
    return 1.0;
}

} // namespace PoseConfidence

} // namespace SwingModel
