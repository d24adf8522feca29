#pragma once

#include "SwingModel/Annotation.h"
#include "SwingModel/CodingDeclarations.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ReviewUI {

/// The drawing tool chosen on the review screen: select, which picks and moves drawings, or one
/// of the eight that each draw one kind of annotation.
enum class AnnotationTool { select, line, angle, circle, rect, freehand, text, planeLine, guide };

/// Every tool, select first, in the palette's order.
inline constexpr std::array<AnnotationTool, 9> allAnnotationTools = {
    AnnotationTool::select, AnnotationTool::line,      AnnotationTool::angle,
    AnnotationTool::circle, AnnotationTool::rect,      AnnotationTool::freehand,
    AnnotationTool::text,   AnnotationTool::planeLine, AnnotationTool::guide};

/// The tool's name as the user reads it ("Plane line").
std::string_view title(AnnotationTool tool);
/// The lower-case letter that chooses the tool, without modifiers.
char key(AnnotationTool tool);
/// The symbol on the tool's button.
std::string_view systemImage(AnnotationTool tool);
/// The kind of drawing the tool makes; nothing for select.
std::optional<SwingModel::Annotation::Kind> kind(AnnotationTool tool);
/// A kind of drawing in the words of the tool that draws it ("Rectangle", "Plane line"); a
/// pinned still, which no tool draws, is "Pinned still".
std::string_view title(SwingModel::Annotation::Kind kind);

} // namespace ReviewUI

template <> struct SwingModel::RawEnum<ReviewUI::AnnotationTool> {
    using T = ReviewUI::AnnotationTool;
    static constexpr std::string_view typeName = "AnnotationTool";
    static constexpr std::array<std::pair<T, std::string_view>, 9> cases = {{
        {T::select, "select"},
        {T::line, "line"},
        {T::angle, "angle"},
        {T::circle, "circle"},
        {T::rect, "rect"},
        {T::freehand, "freehand"},
        {T::text, "text"},
        {T::planeLine, "planeLine"},
        {T::guide, "guide"},
    }};
};
