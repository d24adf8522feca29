#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace AnalysisCore {

/// The ten key positions of a swing, P1 (address) to P10 (finish), in swing order.
enum class PPositionName { p1, p2, p3, p4, p5, p6, p7, p8, p9, p10 };

/// What the inspector and the stills call a position.
std::string_view title(PPositionName name);

/// Whether the position is defined by the club shaft, which is not tracked, so it is never found.
bool needsClubTracking(PPositionName name);

/// One key position of one swing: either a frame (an index into the swing's pose frames) or the
/// reason there is none.
struct PPosition {
    enum class Reason { needsClubTracking, notFoundInThisSwing };

    PPositionName name = PPositionName::p1;
    std::optional<std::int64_t> frame;
    std::optional<Reason> unavailable;

    static PPosition found(PPositionName name, std::int64_t frame) { return {name, frame, {}}; }
    static PPosition missing(PPositionName name, Reason why) { return {name, {}, why}; }

    bool isAvailable() const { return frame.has_value(); }
    bool operator==(const PPosition&) const = default;
};

} // namespace AnalysisCore

template <> struct SwingModel::RawEnum<AnalysisCore::PPositionName> {
    using N = AnalysisCore::PPositionName;
    static constexpr std::string_view typeName = "PPositionName";
    static constexpr std::array cases = {
        std::pair{N::p1, std::string_view("p1")}, std::pair{N::p2, std::string_view("p2")},
        std::pair{N::p3, std::string_view("p3")}, std::pair{N::p4, std::string_view("p4")},
        std::pair{N::p5, std::string_view("p5")}, std::pair{N::p6, std::string_view("p6")},
        std::pair{N::p7, std::string_view("p7")}, std::pair{N::p8, std::string_view("p8")},
        std::pair{N::p9, std::string_view("p9")}, std::pair{N::p10, std::string_view("p10")},
    };
};

template <> struct SwingModel::RawEnum<AnalysisCore::PPosition::Reason> {
    using R = AnalysisCore::PPosition::Reason;
    static constexpr std::string_view typeName = "Reason";
    static constexpr std::array cases = {
        std::pair{R::needsClubTracking, std::string_view("needsClubTracking")},
        std::pair{R::notFoundInThisSwing, std::string_view("notFoundInThisSwing")},
    };
};
