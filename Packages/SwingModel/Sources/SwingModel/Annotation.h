#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/NormalizedPoint.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace SwingModel {

/// One drawing over a swing's video, shown on the frames its binding covers. Values are built
/// and decoded without checks; `validate()` says whether one is fit to keep.
struct Annotation {
    enum class Kind { line, angle, circle, rect, freehand, text, planeLine, guide, pinnedStill };

    /// The frames an annotation shows on, counted from 0 at the swing's first frame.
    struct Binding {
        struct All {
            bool operator==(const All&) const = default;
        };
        struct Single {
            std::int64_t frame = 0;
            bool operator==(const Single&) const = default;
        };
        /// Both ends included.
        struct Range {
            std::int64_t from = 0;
            std::int64_t to = 0;
            bool operator==(const Range&) const = default;
        };

        std::variant<All, Single, Range> value;

        static Binding all() { return {All{}}; }
        static Binding single(std::int64_t frame) { return {Single{frame}}; }
        static Binding range(std::int64_t from, std::int64_t to) { return {Range{from, to}}; }

        /// A range whose end lies before its start covers nothing.
        bool covers(std::int64_t frame) const;

        bool operator==(const Binding&) const = default;
    };

    struct Style {
        /// "#RRGGBBAA"; not checked here (the overlay draws unreadable text in yellow).
        std::string color;
        /// Stroke width in points of the drawing surface.
        double width = 0;
        /// Alternating drawn and blank lengths in points, as the overlay draws them; absent for a
        /// solid stroke.
        std::optional<std::vector<double>> dash;

        /// Opaque yellow, width 2, solid.
        static Style defaultStyle() { return {"#FFD400FF", 2.0, std::nullopt}; }

        bool operator==(const Style&) const = default;
    };

    /// Ties one of the points to a named body landmark. Nothing interprets it; it is kept as read.
    struct Anchor {
        std::int64_t pointIndex = 0;
        std::string landmark;
        bool operator==(const Anchor&) const = default;
    };

    /// Why an annotation is not fit to keep. `what()` is a plain sentence for the user.
    class ValidationError : public std::runtime_error {
    public:
        struct WrongPointCount {
            Kind kind;
            ClosedRange<std::int64_t> expected;
            std::int64_t actual;
            bool operator==(const WrongPointCount&) const = default;
        };
        struct OpacityOutOfRange {
            double opacity;
            bool operator==(const OpacityOutOfRange&) const = default;
        };
        struct AnchorIndexOutOfRange {
            std::int64_t index;
            std::int64_t pointCount;
            bool operator==(const AnchorIndexOutOfRange&) const = default;
        };
        struct InvalidRange {
            std::int64_t from;
            std::int64_t to;
            bool operator==(const InvalidRange&) const = default;
        };
        struct MissingSourceFrame {
            bool operator==(const MissingSourceFrame&) const = default;
        };
        /// A point lies farther from the picture than any position may (`farthestPosition`).
        struct PointOutOfReach {
            Kind kind;
            std::int64_t index;
            bool operator==(const PointOutOfReach&) const = default;
        };
        using Case = std::variant<WrongPointCount, OpacityOutOfRange, AnchorIndexOutOfRange,
                                  InvalidRange, MissingSourceFrame, PointOutOfReach>;

        explicit ValidationError(Case error);

        const Case& error() const { return error_; }
        bool operator==(const ValidationError& other) const { return error_ == other.error_; }

    private:
        Case error_;
    };

    std::string id;
    Kind kind{};
    std::vector<NormalizedPoint> points;
    Style style;
    Binding binding;
    std::optional<Anchor> anchor;
    /// The label of a text annotation.
    std::optional<std::string> text;
    /// The frame a pinned still shows (the pose guides record their pose's frame here too).
    std::optional<std::int64_t> sourceFrame;
    /// 0 to 1; multiplies the colour's own opacity.
    double opacity = 0;

    /// Throws the first failing check: point count, source frame of a pinned still, opacity,
    /// anchor index, binding range, points within reach of the picture.
    void validate() const;

    bool operator==(const Annotation&) const = default;
};

/// The allowed number of points of a kind.
ClosedRange<std::int64_t> requiredPointCount(Annotation::Kind kind);

template <> struct RawEnum<Annotation::Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::array cases = {
        std::pair{Annotation::Kind::line, std::string_view("line")},
        std::pair{Annotation::Kind::angle, std::string_view("angle")},
        std::pair{Annotation::Kind::circle, std::string_view("circle")},
        std::pair{Annotation::Kind::rect, std::string_view("rect")},
        std::pair{Annotation::Kind::freehand, std::string_view("freehand")},
        std::pair{Annotation::Kind::text, std::string_view("text")},
        std::pair{Annotation::Kind::planeLine, std::string_view("planeLine")},
        std::pair{Annotation::Kind::guide, std::string_view("guide")},
        std::pair{Annotation::Kind::pinnedStill, std::string_view("pinnedStill")},
    };
};

template <> struct Coding<Annotation::Binding> {
    static Json encode(const Annotation::Binding& b);
    static Annotation::Binding decode(const Decoder& d);
};

template <> struct Coding<Annotation::Style> {
    static Json encode(const Annotation::Style& s);
    static Annotation::Style decode(const Decoder& d);
};

template <> struct Coding<Annotation::Anchor> {
    static Json encode(const Annotation::Anchor& a);
    static Annotation::Anchor decode(const Decoder& d);
};

template <> struct Coding<Annotation> {
    static Json encode(const Annotation& a);
    static Annotation decode(const Decoder& d);
};

} // namespace SwingModel
