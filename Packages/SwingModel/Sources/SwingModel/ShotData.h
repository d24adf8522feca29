#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/NormalizedRect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace SwingModel {

/// One launch-monitor value read for one field of the session's simulator profile.
struct ShotReading {
    enum class State {
        /// Every frame that showed text in the rectangle gave the same text, once cleaned.
        read,
        /// Some frames disagreed; the value is that of the most frequent text.
        disagreed,
        /// No frame gave a number of the field's shape.
        unreadable,
        /// Typed by the user; reading the session again leaves it alone.
        corrected,
    };

    /// The `SimField.id` this reading is for.
    std::string fieldID;
    /// The field's name and unit when the reading was made.
    std::string fieldName;
    std::optional<std::string> unit;
    /// The text the value came from.
    std::string rawString;
    /// Negative for the negative side of a sided field; absent when unreadable.
    std::optional<double> value;
    /// The letter that ended the text: a side letter, or any letter ending a typed correction.
    std::optional<std::string> suffix;
    /// The text recognizer's confidence, 0 to 1; 1 for a correction.
    double confidence = 0;
    /// How many frames gave the winning text.
    std::int64_t agreedFrames = 0;
    /// On how many frames any text was read in the rectangle.
    std::int64_t sampledFrames = 0;
    NormalizedRect rect;
    State state = State::read;

    const std::string& id() const { return fieldID; }

    bool operator==(const ShotReading&) const = default;
};

template <> struct RawEnum<ShotReading::State> {
    static constexpr std::string_view typeName = "State";
    static constexpr std::array cases = {
        std::pair{ShotReading::State::read, std::string_view("read")},
        std::pair{ShotReading::State::disagreed, std::string_view("disagreed")},
        std::pair{ShotReading::State::unreadable, std::string_view("unreadable")},
        std::pair{ShotReading::State::corrected, std::string_view("corrected")},
    };
};

/// The launch-monitor numbers of one swing, where they were read, and why there are none when
/// there are none.
struct ShotData {
    struct Attribution {
        /// Why nothing could be read.
        enum class Reason {
            noSuccessor,
            successorTooClose,
            noImpactKnown,
            gapTooLarge,
            notAContact,
            notSettledYet,
            noProfile,
            sourceUnavailable,
        };

        /// From the start of the next swing's clip, where the screen still shows this swing's
        /// numbers while the golfer addresses the next ball.
        struct FromNextSwing {
            bool operator==(const FromNextSwing&) const = default;
        };
        /// From the end of this swing's own clip.
        struct FromOwnTail {
            bool operator==(const FromOwnTail&) const = default;
        };
        /// From the source recording after this swing's clip ends.
        struct FromSource {
            bool operator==(const FromSource&) const = default;
        };
        /// Entered by hand.
        struct Manual {
            bool operator==(const Manual&) const = default;
        };
        struct None {
            Reason reason = Reason::noSuccessor;
            bool operator==(const None&) const = default;
        };

        std::variant<FromNextSwing, FromOwnTail, FromSource, Manual, None> value;

        static Attribution fromNextSwing() { return {FromNextSwing{}}; }
        static Attribution fromOwnTail() { return {FromOwnTail{}}; }
        static Attribution fromSource() { return {FromSource{}}; }
        static Attribution manual() { return {Manual{}}; }
        static Attribution none(Reason reason) { return {None{reason}}; }

        /// The reason when nothing could be read.
        std::optional<Reason> noneReason() const;

        bool operator==(const Attribution&) const = default;
    };

    /// At most one per field.
    std::vector<ShotReading> readings;
    /// The swing whose clip the numbers were read from; absent when not read from a clip.
    std::optional<std::string> sourceSwingID;
    /// The first frame read, from the start of that clip (or of the source recording).
    std::optional<std::int64_t> sourceFrame;
    Attribution attribution;

    /// No readings, nothing read, and `reason` as the attribution.
    static ShotData unattributed(Attribution::Reason reason);

    bool hasAnyValue() const;
    /// Nothing was read for a reason that a later import, impact, layout or recording can remove.
    bool isWorthReadingAgain() const;

    bool operator==(const ShotData&) const = default;
};

/// Whether a later import, a detected impact, a marked layout or a found recording can remove
/// the reason.
bool mayBeResolved(ShotData::Attribution::Reason reason);

template <> struct RawEnum<ShotData::Attribution::Reason> {
    using R = ShotData::Attribution::Reason;
    static constexpr std::string_view typeName = "Reason";
    static constexpr std::array cases = {
        std::pair{R::noSuccessor, std::string_view("noSuccessor")},
        std::pair{R::successorTooClose, std::string_view("successorTooClose")},
        std::pair{R::noImpactKnown, std::string_view("noImpactKnown")},
        std::pair{R::gapTooLarge, std::string_view("gapTooLarge")},
        std::pair{R::notAContact, std::string_view("notAContact")},
        std::pair{R::notSettledYet, std::string_view("notSettledYet")},
        std::pair{R::noProfile, std::string_view("noProfile")},
        std::pair{R::sourceUnavailable, std::string_view("sourceUnavailable")},
    };
};

template <> struct Coding<ShotReading> {
    static Json encode(const ShotReading& r);
    static ShotReading decode(const Decoder& d);
};

template <> struct Coding<ShotData::Attribution> {
    static Json encode(const ShotData::Attribution& a);
    static ShotData::Attribution decode(const Decoder& d);
};

template <> struct Coding<ShotData> {
    static Json encode(const ShotData& s);
    static ShotData decode(const Decoder& d);
};

} // namespace SwingModel
