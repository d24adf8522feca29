#include "ZuruvEri/ImpactAnalyzer.h"

#include "ZuruvEri/AudioEnvelopeReader.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "AnalysisCore/ContactBrightness.h"

#include <algorithm>
#include <limits>

namespace ZuruvEri {

std::vector<AnalysisCore::ImpactAtFrame>
ImpactAnalyzer::strikesOnFrames(const std::vector<AnalysisCore::ImpactCandidate>& candidates,
                                const AudioEnvelope& strike, const AudioEnvelope& low,
                                const AudioEnvelope& high,
                                const SwingModel::FrameDuration& frameDuration)
{
    std::vector<AnalysisCore::ImpactAtFrame> placed;
    placed.reserve(candidates.size());
    for (const auto& c : candidates) {
        std::int64_t numerator = 0;
        if (__builtin_mul_overflow(c.windowIndex, strike.samplesPerWindow, &numerator))
            continue;
        const auto frame = frameDuration.frameIndexAtSeconds(numerator, strike.sampleRate);
        if (!frame)
            continue;
        placed.push_back(
            {*frame, c.strength,
             AnalysisCore::ContactBrightness::brightness(c.windowIndex, low.values, high.values)});
    }
    return placed;
}

ImpactAnalyzer::Result
ImpactAnalyzer::analyse(const std::filesystem::path& url,
                        const AnalysisCore::ImpactDetection::Settings& settings,
                        const AnalysisCore::SwingSegmentation::Window& window, std::stop_token stop)
{
    const MediaProperties properties = MediaProbe::probe(url, stop);
    double until = std::numeric_limits<double>::infinity();
    const auto read = [&](double centre) {
        return AudioEnvelopeReader::read(url, centre, AudioEnvelopeReader::strikeQ,
                                         AudioEnvelopeReader::defaultWindowMilliseconds, {}, stop,
                                         until);
    };
    AudioEnvelope strike;
    try {
        strike = read(AudioEnvelopeReader::strikeCentreHz);
    } catch (const AudioEnvelopeReader::AudioError& error) {
        // Damaged part of the way through: the sound before the damage is listened to, and the
        // file counts as ending there.
        if (error.kind() != AudioEnvelopeReader::AudioError::Kind::readFailed ||
            error.secondsRead() <= 0)
            throw;
        until = error.secondsRead();
        strike = read(AudioEnvelopeReader::strikeCentreHz);
    }
    const AudioEnvelope low = read(lowCentreHz);
    const AudioEnvelope high = read(highCentreHz);

    // The sound is read to its end: a file whose sound stops long before its header says it
    // ends has lost the rest, and the swings proposed stay within what is there.
    std::optional<std::int64_t> readable;
    std::int64_t heard = 0;
    if (!__builtin_mul_overflow(static_cast<std::int64_t>(strike.values.size()),
                                strike.samplesPerWindow, &heard)) {
        const auto covered = properties.frameDuration.frameIndexAtSeconds(heard, strike.sampleRate);
        const double missing = properties.frameDuration.seconds(properties.frameCount) -
                               static_cast<double>(heard) / static_cast<double>(strike.sampleRate);
        if (covered && *covered < properties.frameCount && missing > cutShortSeconds)
            readable = *covered;
    }
    if (readable) {
        // The file's sound and pictures need not end together: every picture the file holds is
        // offered, also past where its sound stops.
        try {
            VideoFrameReader reader(
                url,
                {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1, .lowDelay = true, .stop = stop});
            if (const auto held = reader.heldFrameCount(properties.frameDuration))
                readable = std::max(*readable, *held);
        } catch (const FfmpegError&) {
            // Pictures that cannot be read leave what the sound covers.
        }
        if (*readable >= properties.frameCount)
            readable.reset();
    }
    const std::int64_t frameCount = readable.value_or(properties.frameCount);

    const auto candidates = AnalysisCore::ImpactDetection::impacts(
        strike.values, strike.windowMilliseconds(), settings);
    const auto placed = strikesOnFrames(candidates, strike, low, high, properties.frameDuration);
    const double framesPerSecond = static_cast<double>(properties.frameDuration.timescale()) /
                                   static_cast<double>(properties.frameDuration.value());
    return {AnalysisCore::SwingSegmentation::ranges(placed, frameCount, framesPerSecond, window),
            properties.frameCount, readable};
}

} // namespace ZuruvEri
