#pragma once

#include "AnalysisCore/Handedness.h"
#include "AnalysisCore/PPosition.h"
#include "AnalysisCore/SwingTempo.h"
#include "SwingModel/CoachingReport.h"
#include "SwingModel/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Coaching {

/// What the program and the hosted coaching model agree on: the model asked, the version stamped
/// on every answer, and the values that make up a question.
namespace CoachingContract {

/// The service's model identifier; sent with each request and stored with each report.
inline constexpr const char* model = "claude-opus-5";
/// Stored as the version of every report that comes back.
inline constexpr std::int64_t version = 1;

/// One measured value, already written for reading ("Backswing", "0.81 s").
struct Measurement {
    std::string name;
    std::string value;
    bool operator==(const Measurement&) const = default;
};

/// One still sent to the service, in the order sent.
struct Frame {
    /// The positions it shows in upper case joined by "/", for example "P2/P3".
    std::string label;
    /// Their titles joined by " · ".
    std::string title;
    /// The frame of the swing the still shows.
    std::int64_t frame = 0;
    std::vector<std::uint8_t> jpeg;

    bool operator==(const Frame&) const = default;
};

/// What is known about a swing besides its pictures.
struct Facts {
    std::optional<std::string> club;
    /// The camera view in words; absent when unknown.
    std::optional<std::string> view;
    /// The same view as a catalogue token ("dtl", "faceOn"); chooses the faults offered.
    std::optional<std::string> viewToken;
    /// "right" or "left".
    std::optional<std::string> handedness;
    double framesPerSecond = 0;
    std::vector<Measurement> measurements;

    static Facts of(const SwingModel::SwingRecord& swing,
                    const std::optional<SwingModel::SessionRecord>& session,
                    std::optional<AnalysisCore::Handedness> handedness,
                    const std::optional<AnalysisCore::SwingTempo>& tempo);

    /// The token follows from the view, so it takes no part.
    bool operator==(const Facts& other) const
    {
        return club == other.club && view == other.view && handedness == other.handedness &&
               framesPerSecond == other.framesPerSecond && measurements == other.measurements;
    }
};

/// One swing's stored report, as a session read quotes it.
struct SwingRead {
    /// Names the swing, for example "Swing 3".
    std::string swing;
    SwingModel::CoachingReport report;
    bool operator==(const SwingRead&) const = default;
};

/// The question of a session read, built from the reports its swings already hold.
struct SessionBrief {
    std::string title;
    std::int64_t swingCount = 0;
    std::vector<SwingRead> reads;
    std::vector<Measurement> measurements;
    /// Remarks on the footage itself.
    std::vector<std::string> captureNotes;

    bool operator==(const SessionBrief&) const = default;
};

/// The frame at which a fault is visible: that of the first position named by the fault's
/// position text (read case-insensitively, "p1" to "p10"), when the swing found it.
std::optional<std::int64_t> frame(const SwingModel::CoachingFault& fault,
                                  const std::vector<AnalysisCore::PPosition>& positions);

/// `value` written as printf's "%.Nf" would, whatever the locale.
std::string fixed(double value, int places);

} // namespace CoachingContract

} // namespace Coaching
