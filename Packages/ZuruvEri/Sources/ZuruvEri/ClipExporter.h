#pragma once

#include "SwingModel/DisplaySize.h"
#include "SwingModel/FrameDuration.h"
#include "ZuruvEri/ExportOptions.h"
#include "ZuruvEri/OverlayLayer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace ZuruvEri {

struct ExportResult {
    /// The file that was written.
    std::filesystem::path url;
    /// Output picture size: even sides, at least 2.
    SwingModel::DisplaySize displaySize;
    /// Video frames written (at most the options' output frame count).
    std::int64_t frameCount = 0;
    /// A sound track was written.
    bool hasAudio = false;
    /// From the gate's admission to the end of writing (the wait for the gate is not included).
    std::chrono::duration<double> encodeDuration{};

    bool operator==(const ExportResult&) const = default;
};

/// Turns a stretch of a swing into a movie that can leave the application: scaled down if
/// asked, slowed by a whole factor, repeated, the drawings burned in, and the sound slowed
/// and repeated with the picture. Safe from any thread; the whole encoding holds the media
/// job gate.
class ClipExporter {
public:
    struct Options {
        /// Decoder and encoder threads; 0 lets them use the machine.
        int threads = 0;
        /// How long the encoder may refuse frames before the export gives up.
        std::chrono::milliseconds stallLimit{20000};
        /// Whether the encoder takes another frame now. FFmpeg's encoders never push back;
        /// tests put a refusing encoder here. Unset means always.
        std::function<bool()> encoderReady;
        /// Told once, from the exporting thread, when the export must wait for another media
        /// job (an import, a tracking) to give up the gate before it can start.
        std::function<void()> waitingForTurn = {};
    };

    ClipExporter() = default;
    explicit ClipExporter(Options options) : options_(std::move(options)) {}

    /// Writes the frames `options.frameRange()` of the swing whose frame 0 is frame
    /// `sourceStartFrame` of `source` to `destination`. Frame i of pass p is shown at
    /// (i + p·c) × speed source frame durations (c frames in the range), with the overlay of
    /// `OverlayLayer::imageFor(i + lower bound)` drawn on top. `progress` gets written ÷
    /// total after every frame, from this thread.
    ///
    /// Throws IngestError (the reasons below) for what cannot be read or used, ClipWriter's
    /// WriteError ("The clip could not be written: …") for what cannot be written,
    /// SwingModel::CancellationError when `stop` is
    /// requested, or FfmpegError when the source cannot be opened at all or no movie of the
    /// container can be made. The movie is written under a temporary name beside
    /// `destination` and moved over it only when complete: a failed or cancelled export
    /// leaves no partial file, and a file already at `destination` stays as it was.
    /// Source frames are those of `frameDuration` where given (a stored swing's own), else of
    /// the source's frame duration. A picture a source cut short lost is black, as in the
    /// swing's proxy; a range it holds no picture of fails.
    ExportResult exportClip(const std::filesystem::path& source, std::int64_t sourceStartFrame,
                            const std::filesystem::path& destination, const ExportOptions& options,
                            const std::vector<OverlayLayer>& overlays,
                            const std::function<void(double)>& progress = {},
                            std::stop_token stop = {},
                            std::optional<SwingModel::FrameDuration> frameDuration = {}) const;

    /// The output size of an upright w × h picture: scaled so its short edge is at most
    /// `maxShortEdge` (never enlarged), each side brought to the nearest even number, at
    /// least 2.
    static SwingModel::DisplaySize outputSize(std::int64_t width, std::int64_t height,
                                              std::optional<std::int64_t> maxShortEdge);

private:
    ExportResult encode(const std::filesystem::path& source, std::int64_t sourceStartFrame,
                        const std::filesystem::path& destination, const ExportOptions& options,
                        const std::vector<OverlayLayer>& overlays,
                        const std::function<void(double)>& progress, const std::stop_token& stop,
                        std::chrono::steady_clock::time_point started,
                        std::optional<SwingModel::FrameDuration> frameDuration) const;

    Options options_;
};

} // namespace ZuruvEri
