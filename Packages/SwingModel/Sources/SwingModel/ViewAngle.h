#pragma once

#include "SwingModel/CodingDeclarations.h"

namespace SwingModel {

/// The camera's position relative to the golfer. Coded as its raw text ("dtl", not
/// "downTheLine").
enum class ViewAngle { downTheLine, faceOn, unknown };

template <> struct RawEnum<ViewAngle> {
    static constexpr std::string_view typeName = "ViewAngle";
    static constexpr std::array cases = {
        std::pair{ViewAngle::downTheLine, std::string_view("dtl")},
        std::pair{ViewAngle::faceOn, std::string_view("faceOn")},
        std::pair{ViewAngle::unknown, std::string_view("unknown")},
    };
};

} // namespace SwingModel
