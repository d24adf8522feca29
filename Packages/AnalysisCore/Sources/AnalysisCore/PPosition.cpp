/*
 * Maps each position to its fixed display title and tells which positions depend on the shaft.
 * Both are pure lookups without shared state.
 */
#include "AnalysisCore/PPosition.h"

namespace AnalysisCore {

std::string_view title(PPositionName name)
{
    // There is no default, so compilers that check enum switches can report an enumerator without
    // a title.
    switch (name) {
    case PPositionName::p1:
        return "Address";
    case PPositionName::p2:
        return "Shaft parallel, back";
    case PPositionName::p3:
        return "Lead arm parallel, back";
    case PPositionName::p4:
        return "Top of backswing";
    case PPositionName::p5:
        return "Lead arm parallel, down";
    case PPositionName::p6:
        return "Shaft parallel, down";
    case PPositionName::p7:
        return "Impact";
    case PPositionName::p8:
        return "Shaft parallel, through";
    case PPositionName::p9:
        return "Lead arm parallel, through";
    case PPositionName::p10:
        return "Finish";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

bool needsClubTracking(PPositionName name)
{
    return name == PPositionName::p2 || name == PPositionName::p6 || name == PPositionName::p8;
}

} // namespace AnalysisCore
