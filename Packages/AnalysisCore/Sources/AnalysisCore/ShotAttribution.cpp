#include "AnalysisCore/ShotAttribution.h"

#include <algorithm>
#include <limits>

namespace AnalysisCore::ShotAttribution {

namespace {

using Attribution = SwingModel::ShotData::Attribution;
using Reason = Attribution::Reason;
namespace S = SwingModel::Saturating;

Source none(Reason reason)
{
    return {"", {}, Attribution::none(reason)};
}

/// The settle time in frames, at least one.
std::int64_t settleFrames(const SwingModel::FrameDuration& frameDuration, const Settings& settings)
{
    return std::max<std::int64_t>(frameDuration.frameIndex(settings.settleSeconds), 1);
}

bool isKnownPracticeSwing(const SwingSummary& swing)
{
    return swing.soundsLikeContact == false;
}

/// The frame of the source recording at which the screen has settled after the strike of a
/// swing whose strike is known.
__int128 settlePoint(const SwingSummary& swing, const SwingModel::FrameDuration& frameDuration,
                     const Settings& settings)
{
    return static_cast<__int128>(swing.sourceStartFrame) + *swing.impactDetectedFrame +
           settleFrames(frameDuration, settings);
}

} // namespace

Source source(const SwingSummary& swing, const std::vector<SwingSummary>& swings,
              const SwingModel::FrameDuration& frameDuration, std::int64_t sampleCount,
              const Settings& settings)
{
    if (isKnownPracticeSwing(swing))
        return none(Reason::notAContact);

    const SwingSummary* next = successor(swing, swings);
    if (!next)
        return none(Reason::noSuccessor);

    if (frameDuration.seconds(S::subtract(next->sourceStartFrame, swing.sourceEndFrame)) >
        settings.maximumGapSeconds)
        return none(Reason::gapTooLarge);
    if (missingImpact(swing, next))
        return none(Reason::noImpactKnown);
    const std::int64_t nextImpact = *next->impactDetectedFrame;
    if (frameDuration.seconds(nextImpact) < settings.requiredAddressSeconds)
        return none(Reason::successorTooClose);

    // The settle point counted within the next clip.
    const __int128 settledInNext =
        settlePoint(swing, frameDuration, settings) - next->sourceStartFrame;
    const std::int64_t settled = S::narrow(std::max<__int128>(settledInNext, 0));
    const std::int64_t lastUsable = S::subtract(nextImpact, 1);
    if (lastUsable < settled)
        return none(Reason::notSettledYet);

    const std::int64_t end = std::min(lastUsable, std::max(settled, lastUsable - nextImpact / 2));
    return {next->id, frames(settled, end, sampleCount), Attribution::fromNextSwing()};
}

const SwingSummary* successor(const SwingSummary& swing, const std::vector<SwingSummary>& swings)
{
    const SwingSummary* next = nullptr;
    for (const auto& other : swings)
        if (other.id != swing.id && other.sourceStartFrame > swing.sourceEndFrame &&
            (!next || other.sourceStartFrame < next->sourceStartFrame))
            next = &other;
    return next;
}

std::optional<MissingImpact> missingImpact(const SwingSummary& swing, const SwingSummary* next)
{
    const bool own = !swing.impactDetectedFrame;
    const bool following = next && !next->impactDetectedFrame;
    if (own && following)
        return MissingImpact::both;
    if (own)
        return MissingImpact::own;
    if (following)
        return MissingImpact::next;
    return std::nullopt;
}

std::optional<std::vector<std::int64_t>>
sourceFrames(const SwingSummary& swing, const SwingModel::FrameDuration& frameDuration,
             std::int64_t sampleCount, const Settings& settings,
             std::optional<std::int64_t> recordingFrameCount)
{
    if (isKnownPracticeSwing(swing) || !swing.impactDetectedFrame)
        return std::nullopt;
    const __int128 from = settlePoint(swing, frameDuration, settings);
    // The screen is read over a fixed two seconds after it has settled.
    __int128 to = from + std::max<std::int64_t>(frameDuration.frameIndex(2.0), 1);
    if (recordingFrameCount)
        to = std::min<__int128>(to, static_cast<__int128>(*recordingFrameCount) - 1);
    return frames(S::narrow(from), S::narrow(to), sampleCount);
}

std::optional<Source> ownTail(const SwingSummary& swing,
                              const SwingModel::FrameDuration& frameDuration,
                              std::int64_t sampleCount, const Settings& settings)
{
    if (isKnownPracticeSwing(swing) || !swing.impactDetectedFrame)
        return std::nullopt;
    // Both sides in 128 bits: the settle point and the clip's length can each lie past the
    // 64-bit range where comparing them still has an exact answer.
    const __int128 from =
        static_cast<__int128>(*swing.impactDetectedFrame) + settleFrames(frameDuration, settings);
    const __int128 count = static_cast<__int128>(swing.sourceEndFrame) - swing.sourceStartFrame + 1;
    if (!(from < count))
        return std::nullopt;
    // A settle point past the range leaves no frame a clip can be asked for.
    if (from > std::numeric_limits<std::int64_t>::max())
        return Source{swing.id, {}, Attribution::fromOwnTail()};
    return Source{swing.id,
                  frames(static_cast<std::int64_t>(from), S::narrow(count - 1), sampleCount),
                  Attribution::fromOwnTail()};
}

std::vector<std::int64_t> frames(std::int64_t first, std::int64_t last, std::int64_t count)
{
    if (count < 1 || last < first)
        return {};
    if (count == 1)
        return {first};
    std::vector<std::int64_t> result;
    // The span is taken in 128 bits and the walk counts frames, so frames at the ends of the
    // 64-bit range neither wrap nor step past the last one.
    const __int128 span = static_cast<__int128>(last) - first;
    if (span < count - 1) {
        for (__int128 i = 0; i <= span; ++i)
            result.push_back(static_cast<std::int64_t>(first + i));
        return result;
    }
    result.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        result.push_back(
            static_cast<std::int64_t>(first + static_cast<__int128>(i) * span / (count - 1)));
    return result;
}

} // namespace AnalysisCore::ShotAttribution
