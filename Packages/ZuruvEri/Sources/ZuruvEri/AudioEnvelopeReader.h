#pragma once

#include "ZuruvEri/AudioEnvelope.h"

#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace ZuruvEri {

/// Turns the first sound track of a movie or sound file into a band-passed envelope: decoded to
/// 48 kHz mono floating point, filtered around a centre frequency, one root-mean-square level
/// per window. Takes no media job gate; safe to call from any thread.
class AudioEnvelopeReader {
public:
    /// The strike envelope's centre frequency, quality factor and window length.
    static constexpr double strikeCentreHz = 3200.0;
    static constexpr double strikeQ = 1.0;
    static constexpr double defaultWindowMilliseconds = 1.0;
    static constexpr int sampleRate = 48000;

    class AudioError : public std::runtime_error {
    public:
        enum class Kind { readFailed, noAudioTrack };

        static AudioError readFailed(const std::string& reason, double secondsRead = 0);
        static AudioError noAudioTrack();

        Kind kind() const { return kind_; }
        /// Why reading failed (readFailed only).
        const std::string& reason() const { return reason_; }
        /// How many seconds of sound had been read when reading failed (readFailed only): a
        /// read that stops before that point does not meet the failure.
        double secondsRead() const { return secondsRead_; }

        bool operator==(const AudioError& other) const
        {
            return kind_ == other.kind_ && reason_ == other.reason_;
        }

    private:
        AudioError(Kind kind, std::string reason, const std::string& text)
            : std::runtime_error(text), kind_(kind), reason_(std::move(reason))
        {
        }
        Kind kind_;
        std::string reason_;
        double secondsRead_ = 0;
    };

    /// Called with the fraction read, from 0 to 1, at most once per whole percent and then
    /// with 1.0; called on the reading thread.
    using Progress = std::function<void(double)>;

    /// The envelope of the file's first sound track, or of its first `untilSeconds` when the
    /// track is longer. `windowMilliseconds` must be finite and positive. Throws AudioError,
    /// FfmpegError when the file cannot be opened, and SwingModel::CancellationError when `stop` is
    /// requested (checked once per decoded buffer and before every read of the file).
    static AudioEnvelope read(const std::filesystem::path& url, double centreHz, double q,
                              double windowMilliseconds, const Progress& progress = {},
                              std::stop_token stop = {},
                              double untilSeconds = std::numeric_limits<double>::infinity());
};

} // namespace ZuruvEri
