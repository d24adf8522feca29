#pragma once

#include "ZuruvEri/CompressedSample.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZuruvEri {

class FfmpegError;

/// Muxes runs of already compressed samples into a QuickTime movie without decoding them: the
/// display transform kept, the timeline starting at zero at the first video frame, the movie
/// ending at the end of its last video frame.
class ClipWriter {
public:
    class WriteError : public std::runtime_error {
    public:
        enum class Kind { writerFailed, noVideoSamples };

        static WriteError writerFailed(const std::string& message);
        /// A write that FFmpeg failed. A disk's refusal is said in its sentence alone (the
        /// message and `what()` are `DiskRefusal`'s), anything else as `writerFailed` with
        /// `otherwise`, or FFmpeg's own text when that is empty.
        static WriteError writerFailed(const FfmpegError& error, const std::string& otherwise = {});
        static WriteError noVideoSamples();

        Kind kind() const { return kind_; }
        /// The reason a reader or writer gave (writerFailed only).
        const std::string& message() const { return message_; }
        /// The disk refused the clip: `message()` is the disk's sentence.
        bool isDiskRefusal() const { return isDiskRefusal_; }

        bool operator==(const WriteError& other) const
        {
            return kind_ == other.kind_ && message_ == other.message_;
        }

    private:
        WriteError(Kind kind, std::string message, const std::string& text,
                   bool isDiskRefusal = false)
            : std::runtime_error(text), kind_(kind), message_(std::move(message)),
              isDiskRefusal_(isDiskRefusal)
        {
        }
        Kind kind_;
        std::string message_;
        bool isDiskRefusal_ = false;
    };

    /// Holds the media job gate while it writes `video` (decode order) and `audio` to
    /// `destination`. A run that does not begin at a key frame starts at its first key frame;
    /// one without a key frame or without a presentation time, or an empty run, is
    /// `noVideoSamples` (before any file is made). Sound is written only with `audioFormat`;
    /// sound before the first video frame or from the end of the last one on is left out.
    /// The movie is written under a temporary name and moved into place only when complete: a
    /// failure leaves no partial file, and a file already at `destination` as it was.
    /// Throws WriteError, or FfmpegError when no movie writer can be made for `destination`.
    static void write(const std::vector<CompressedSample>& video,
                      const std::vector<CompressedSample>& audio,
                      const FormatDescription& videoFormat, const FormatDescription& audioFormat,
                      const std::array<double, 6>& transform,
                      const std::filesystem::path& destination);

    /// `write` without the gate, for a caller that manages the gate itself.
    static void perform(const std::vector<CompressedSample>& video,
                        const std::vector<CompressedSample>& audio,
                        const FormatDescription& videoFormat, const FormatDescription& audioFormat,
                        const std::array<double, 6>& transform,
                        const std::filesystem::path& destination);

    /// The run from its first key frame on (empty when it has none).
    static std::vector<CompressedSample>
    fromFirstKeyFrame(const std::vector<CompressedSample>& run);

    /// The earliest presentation time among the samples (the first of equal ones); nothing
    /// when no sample has one.
    static std::optional<MediaTime> earliestTime(const std::vector<CompressedSample>& samples);

    /// The latest end (time plus length, or the time alone for a sample without a length) of
    /// the samples with a presentation time, never earlier than `from`.
    static MediaTime endOfLastFrame(const std::vector<CompressedSample>& samples,
                                    const MediaTime& from);
};

} // namespace ZuruvEri
