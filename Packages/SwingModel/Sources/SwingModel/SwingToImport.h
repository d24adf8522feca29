#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <optional>

namespace SwingModel {

/// One swing the user confirmed for import: a range of source frames and the strike heard in
/// it, if any.
struct SwingToImport {
    /// The candidate's number in the import sheet.
    std::int64_t id = 0;
    /// Source frames, both ends included.
    ClosedRange<std::int64_t> range;
    /// The source frame of the strike heard in the range.
    std::optional<std::int64_t> impactFrame;
    std::optional<double> strength;
    bool isSelected = true;
    bool soundsLikeContact = false;

    bool operator==(const SwingToImport&) const = default;
};

} // namespace SwingModel
