#pragma once

#include "ZuruvEri/AudioEnvelope.h"

#include "AnalysisCore/ImpactDetection.h"
#include "AnalysisCore/SwingSegmentation.h"
#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace ZuruvEri {

/// Proposes one swing per golf strike heard on a video's sound track: probes the video, reads
/// the strike, low and high envelopes one after another, finds the strikes, rates how bright
/// each sounded and cuts the recording into swing ranges around them. Takes no media job gate.
class ImpactAnalyzer {
public:
    /// The centres of the envelopes whose peaks make a strike's brightness.
    static constexpr double lowCentreHz = 500;
    static constexpr double highCentreHz = 6400;

    struct Result {
        /// Sorted by impact frame.
        std::vector<AnalysisCore::ProposedSwing> swings;
        /// The video's frame count as probed.
        std::int64_t frameCount = 0;
        /// When the sound track ends well before the length the file's header gives (a file cut
        /// short, or damaged from there on): how many whole frames it does cover, or in a file
        /// cut short the frames up to its last picture held, whichever is more. The swings
        /// proposed lie within them.
        std::optional<std::int64_t> readableFrameCount;
        bool operator==(const Result&) const = default;
    };

    /// How much shorter than the header's length the sound may end before the file counts as
    /// cut short: sound and picture of a whole recording end within a frame or two of each
    /// other.
    static constexpr double cutShortSeconds = 0.5;

    /// Throws what the probe throws (ProbeError, FfmpegError), what the envelope reads throw
    /// (AudioEnvelopeReader::AudioError, among them noAudioTrack for a silent video), and
    /// SwingModel::CancellationError; never a partial result. A sound track damaged part of the
    /// way through is read up to the damage, and the file counts as ending there
    /// (`readableFrameCount`).
    static Result analyse(const std::filesystem::path& url,
                          const AnalysisCore::ImpactDetection::Settings& settings,
                          const AnalysisCore::SwingSegmentation::Window& window,
                          std::stop_token stop = {});

    /// Each strike on the frame whose interval holds the start of its window (exact integer
    /// arithmetic, truncating), with its strength and brightness; a strike whose time does not
    /// fit the arithmetic is dropped.
    static std::vector<AnalysisCore::ImpactAtFrame>
    strikesOnFrames(const std::vector<AnalysisCore::ImpactCandidate>& candidates,
                    const AudioEnvelope& strike, const AudioEnvelope& low,
                    const AudioEnvelope& high, const SwingModel::FrameDuration& frameDuration);
};

} // namespace ZuruvEri
