#include "ZuruvEri/ImpactAnalyzer.h"

#include "ZuruvEri/AudioEnvelopeReader.h"
#include "ZuruvEri/MediaProbe.h"

#include "AnalysisCore/ContactBrightness.h"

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
    const auto read = [&](double centre) {
        return AudioEnvelopeReader::read(url, centre, AudioEnvelopeReader::strikeQ,
                                         AudioEnvelopeReader::defaultWindowMilliseconds, {}, stop);
    };
    const AudioEnvelope strike = read(AudioEnvelopeReader::strikeCentreHz);
    const AudioEnvelope low = read(lowCentreHz);
    const AudioEnvelope high = read(highCentreHz);

    const auto candidates = AnalysisCore::ImpactDetection::impacts(
        strike.values, strike.windowMilliseconds(), settings);
    const auto placed = strikesOnFrames(candidates, strike, low, high, properties.frameDuration);
    const double framesPerSecond = static_cast<double>(properties.frameDuration.timescale()) /
                                   static_cast<double>(properties.frameDuration.value());
    return {AnalysisCore::SwingSegmentation::ranges(placed, properties.frameCount, framesPerSecond,
                                                    window),
            properties.frameCount};
}

} // namespace ZuruvEri
