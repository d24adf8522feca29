/*
 * Works out which stretch of a source's sound belongs under an exported frame range, and how many
 * output samples that stretch fills once looped and slowed. Times stay integer fractions, with
 * 128-bit intermediates, so long recordings and fine timescales neither overflow nor drift.
 */
#include "ZuruvEri/AudioTimeline.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/MediaInput.h"

#include <cmath>

namespace ZuruvEri {

namespace {

constexpr std::int32_t microseconds = 1000000;

} // namespace

std::int64_t AudioTimeline::sampleCount(int sampleRate) const
{
    const __int128 numerator =
        static_cast<__int128>(copyLength.value) * loopCount * speedDenominator * sampleRate;
    const __int128 denominator = copyLength.timescale;
    // Adding half the denominator rounds to nearest: a copy of 2/9 s at 48000 Hz is 96000 / 9,
    // which gives 10667 rather than 10666.
    return static_cast<std::int64_t>((numerator + denominator / 2) / denominator);
}

std::optional<AudioTimeline> AudioTimeline::build(const MediaInput& source,
                                                  std::int64_t sourceStartFrame,
                                                  const SwingModel::FrameDuration& frameDuration,
                                                  const ExportOptions& options)
{
    if (!options.includeAudio())
        return std::nullopt;
    const int streamIndex = source.firstAudioStream();
    if (streamIndex < 0)
        return std::nullopt;

    const auto& range = options.frameRange();
    const std::int32_t timescale = frameDuration.timescale();
    const MediaTime start{(sourceStartFrame + range.lowerBound) * frameDuration.value(), timescale};
    // Both ends of the range are included, hence the + 1.
    const MediaTime requested{(range.upperBound - range.lowerBound + 1) * frameDuration.value(),
                              timescale};

    // Compared exactly: remaining = duration − start, over timescale × 10⁶.
    const __int128 remaining =
        static_cast<__int128>(std::llround(source.durationSeconds(streamIndex) * microseconds)) *
            timescale -
        static_cast<__int128>(start.value) * microseconds;
    if (remaining <= 0 || requested.value <= 0)
        return std::nullopt;
    MediaTime copyLength = requested;
    // A 10 s source at 1/30 s per frame with start 297/30 leaves 3000000. Six requested frames
    // need 6000000, so the copy becomes 3000000 / 30 = 100000 microseconds.
    if (remaining < static_cast<__int128>(requested.value) * microseconds)
        copyLength = {static_cast<std::int64_t>(remaining / timescale), microseconds};
    // The division above can truncate a remainder of under a microsecond to zero.
    if (copyLength.value <= 0)
        return std::nullopt;

    return AudioTimeline{source.path(), streamIndex,         start,
                         copyLength,    options.loopCount(), options.speedDenominator()};
}

} // namespace ZuruvEri
