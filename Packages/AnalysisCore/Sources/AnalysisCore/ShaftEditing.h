#pragma once

#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/ShaftPlacement.h"

#include <optional>

namespace AnalysisCore {

/// Dragging one end of a drawn shaft: which end a press takes hold of and where it goes.
namespace ShaftEditing {

enum class End { grip, head };

struct Grab {
    End end = End::grip;
    /// Where the end was when the press began.
    SwingModel::NormalizedPoint origin;
    /// Where the pointer was pressed.
    SwingModel::NormalizedPoint from;

    bool operator==(const Grab&) const = default;
};

/// The end within `tolerance` of the press, distances measured on the picture in frame widths;
/// the head when both are equally near. Nothing when neither end is in reach.
std::optional<Grab> grab(const SwingModel::NormalizedPoint& at,
                         const SwingModel::ShaftPlacement& on, double aspectRatio,
                         double tolerance);

/// The grabbed end's position with the pointer at `to`: it follows the pointer's movement since
/// the press.
SwingModel::NormalizedPoint moved(const Grab& grab, const SwingModel::NormalizedPoint& to);

/// `placement` (as it was when the press began) with the grabbed end moved; an edited shaft is
/// the user's own, so it is no longer suggested.
SwingModel::ShaftPlacement applying(const Grab& grab, const SwingModel::ShaftPlacement& to,
                                    const SwingModel::NormalizedPoint& at);

} // namespace ShaftEditing

} // namespace AnalysisCore
