/*
 * Answers questions about the drawing tools from fixed tables: title, key and symbol come from one
 * row per tool in `factsOf`, and the kind each tool draws from `kind`. The title of a kind runs
 * the other way, searching the tools for the one that draws it.
 */
#include "ReviewUI/AnnotationTool.h"

namespace ReviewUI {

namespace {

struct ToolFacts {
    std::string_view title;
    char key;
    std::string_view systemImage;
};

ToolFacts factsOf(AnnotationTool tool)
{
    switch (tool) {
    case AnnotationTool::select:
        return {"Select", 'v', "cursorarrow"};
    case AnnotationTool::line:
        return {"Line", 'n', "line.diagonal"};
    case AnnotationTool::angle:
        return {"Angle", 'a', "angle"};
    case AnnotationTool::circle:
        return {"Circle", 'c', "circle"};
    case AnnotationTool::rect:
        return {"Rectangle", 'r', "rectangle"};
    case AnnotationTool::freehand:
        return {"Freehand", 'f', "scribble"};
    case AnnotationTool::text:
        return {"Text", 't', "textformat"};
    case AnnotationTool::planeLine:
        return {"Plane line", 'p', "line.3.horizontal.decrease"};
    case AnnotationTool::guide:
        return {"Guide", 'g', "ruler"};
    }
    // Reached only by a value outside the enum, which then reads as the select tool. Having no
    // `default` lets the compiler warn when a new tool lacks a row.
    return {"Select", 'v', "cursorarrow"};
}

} // namespace

std::string_view title(AnnotationTool tool)
{
    return factsOf(tool).title;
}

char key(AnnotationTool tool)
{
    return factsOf(tool).key;
}

std::string_view systemImage(AnnotationTool tool)
{
    return factsOf(tool).systemImage;
}

std::optional<SwingModel::Annotation::Kind> kind(AnnotationTool tool)
{
    using Kind = SwingModel::Annotation::Kind;
    switch (tool) {
    case AnnotationTool::select:
        return std::nullopt;
    case AnnotationTool::line:
        return Kind::line;
    case AnnotationTool::angle:
        return Kind::angle;
    case AnnotationTool::circle:
        return Kind::circle;
    case AnnotationTool::rect:
        return Kind::rect;
    case AnnotationTool::freehand:
        return Kind::freehand;
    case AnnotationTool::text:
        return Kind::text;
    case AnnotationTool::planeLine:
        return Kind::planeLine;
    case AnnotationTool::guide:
        return Kind::guide;
    }
    return std::nullopt;
}

std::string_view title(SwingModel::Annotation::Kind kind)
{
    // Select has no kind, so it never matches. A kind that no tool draws falls through to the last
    // line, so a new kind without a tool would also read "Pinned still".
    for (const AnnotationTool tool : allAnnotationTools)
        if (ReviewUI::kind(tool) == kind)
            return title(tool);
    return "Pinned still";
}

} // namespace ReviewUI
