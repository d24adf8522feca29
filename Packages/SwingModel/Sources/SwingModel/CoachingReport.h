#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SwingModel {

/// How much a fault matters; declared from least to most, so `<` compares by severity.
enum class CoachingSeverity { minor, worthWorkingOn, major };

template <> struct RawEnum<CoachingSeverity> {
    static constexpr std::string_view typeName = "CoachingSeverity";
    static constexpr std::array cases = {
        std::pair{CoachingSeverity::minor, std::string_view("minor")},
        std::pair{CoachingSeverity::worthWorkingOn, std::string_view("worthWorkingOn")},
        std::pair{CoachingSeverity::major, std::string_view("major")},
    };
};

/// The label shown for a severity ("Worth working on").
std::string_view title(CoachingSeverity severity);

/// One fault of a coaching report.
struct CoachingFault {
    /// The fault-catalogue entry this fault is; absent for a fault outside the catalogue.
    std::optional<std::string> libraryID;
    std::string title;
    /// What was seen in this swing.
    std::string observation;
    /// What to practise; may be empty.
    std::string drill;
    /// A position token "p1" to "p10"; readers lower-case it before matching.
    std::optional<std::string> position;
    CoachingSeverity severity = CoachingSeverity::worthWorkingOn;

    /// `libraryID` when present (even empty), else `title` directly followed by `position`.
    std::string id() const;

    bool operator==(const CoachingFault&) const = default;
};

/// The written answer of the coaching service about one swing or one session.
struct CoachingReport {
    std::int64_t version = 0;
    /// The language model that wrote it.
    std::string model;
    std::string summary;
    /// In the order the service gave them; never reordered.
    std::vector<CoachingFault> faults;
    /// Stored-time text of when the report was asked for.
    std::string askedAt;

    /// The faults, most severe first; equal severities keep their order.
    std::vector<CoachingFault> ranked() const;

    bool operator==(const CoachingReport&) const = default;
};

template <> struct Coding<CoachingFault> {
    static Json encode(const CoachingFault& f);
    static CoachingFault decode(const Decoder& d);
};

template <> struct Coding<CoachingReport> {
    static Json encode(const CoachingReport& r);
    static CoachingReport decode(const Decoder& d);
};

} // namespace SwingModel
