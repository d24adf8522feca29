#pragma once

#include "SwingModel/Annotation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace AnalysisCore {

/// What a press of the select tool takes hold of, and moving a whole shape.
namespace AnnotationEditing {

/// The binding of a newly drawn annotation: every frame.
inline const SwingModel::Annotation::Binding defaultBinding =
    SwingModel::Annotation::Binding::all();

/// The result of a press.
struct Target {
    /// A point of the selected annotation: `index` into its points.
    struct Handle {
        std::string id;
        std::int64_t index = 0;
        bool operator==(const Handle&) const = default;
    };
    /// The whole annotation, to be selected and moved.
    struct Body {
        std::string id;
        bool operator==(const Body&) const = default;
    };
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };

    std::variant<Handle, Body, Nothing> value;

    static Target handle(std::string id, std::int64_t index)
    {
        return {Handle{std::move(id), index}};
    }
    static Target body(std::string id) { return {Body{std::move(id)}}; }
    static Target nothing() { return {Nothing{}}; }

    bool operator==(const Target&) const = default;
};

/// A displacement in plain normalised coordinates.
struct Offset {
    double x = 0;
    double y = 0;
    bool operator==(const Offset&) const = default;
};

/// Among the annotations visible at `frame`: a point handle of the selected annotation first,
/// then the annotation latest in the list (drawn on top) that has a point near `at` or whose
/// outline is hit; otherwise nothing. A selected annotation not visible at the frame offers no
/// handles.
Target target(const SwingModel::NormalizedPoint& at, const std::vector<SwingModel::Annotation>& in,
              std::int64_t frame, const std::optional<std::string>& selectedID, double aspectRatio,
              double tolerance);

/// Every point shifted by the offset, in order; points may leave the frame.
std::vector<SwingModel::NormalizedPoint>
moved(const std::vector<SwingModel::NormalizedPoint>& points, const Offset& by);

} // namespace AnnotationEditing

} // namespace AnalysisCore
