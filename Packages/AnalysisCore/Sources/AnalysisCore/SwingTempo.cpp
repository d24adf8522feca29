/*
 * Turns the frames of three swing positions into durations, a backswing to downswing ratio and
 * bounds on that ratio. The overloads taking an analysis or a position list both end in the one
 * taking three frames, where the arithmetic and the length check are done.
 */
#include "AnalysisCore/SwingTempo.h"

#include "AnalysisCore/PPositionDetection.h"

#include <algorithm>

namespace AnalysisCore {

namespace {

// The first entry with the name decides: if it has no frame the result is empty, even when a later
// entry of that name has one.
std::optional<std::int64_t> firstFrame(const std::vector<PPosition>& positions, PPositionName name)
{
    auto it = std::find_if(positions.begin(), positions.end(),
                           [name](const PPosition& p) { return p.name == name; });
    if (it == positions.end())
        return std::nullopt;
    return it->frame;
}

} // namespace

std::optional<SwingTempo> SwingTempo::measure(const std::vector<PPosition>& positions,
                                              const SwingModel::FrameDuration& frameDuration,
                                              std::int64_t topUncertainty)
{
    auto p1 = firstFrame(positions, PPositionName::p1);
    auto p4 = firstFrame(positions, PPositionName::p4);
    auto p7 = firstFrame(positions, PPositionName::p7);
    if (!p1 || !p4 || !p7)
        return std::nullopt;
    return measure(*p1, *p4, *p7, frameDuration, topUncertainty);
}

std::optional<SwingTempo> SwingTempo::measure(const PPositionDetection::Analysis& analysis,
                                              const SwingModel::FrameDuration& frameDuration)
{
    return measure(analysis.positions, frameDuration, analysis.topUncertaintyFrames);
}

std::optional<SwingTempo> SwingTempo::measure(std::int64_t p1, std::int64_t p4, std::int64_t p7,
                                              const SwingModel::FrameDuration& frameDuration,
                                              std::int64_t topUncertainty)
{
    // The order of the frames is not checked separately: a p4 before p1 or a p7 before p4 gives a
    // negative stretch, which the length check refuses because `u` is at least 1.
    const std::int64_t backswing = p4 - p1;
    const std::int64_t downswing = p7 - p4;
    // With `u` at 1 the shortest accepted swing has 3 backswing and 2 downswing frames, giving
    // bounds of 1/3 and 5.
    const std::int64_t u = std::max<std::int64_t>(topUncertainty, 1);
    // The top may lie u frames either way and each end one more: too short a stretch would make
    // a bound zero, negative or infinite.
    if (backswing < u + 2 || downswing <= u)
        return std::nullopt;

    const auto b = static_cast<double>(backswing);
    const auto d = static_cast<double>(downswing);
    const auto uu = static_cast<double>(u);
    SwingTempo tempo;
    tempo.backswingFrames = backswing;
    tempo.downswingFrames = downswing;
    tempo.backswingSeconds = frameDuration.seconds(backswing);
    tempo.downswingSeconds = frameDuration.seconds(downswing);
    tempo.totalSeconds = frameDuration.seconds(p7 - p1);
    tempo.ratio = b / d;
    // Moving the top `u` frames earlier shortens the backswing and lengthens the downswing by the
    // same amount, so both changes lower the ratio; the upper bound moves it later. The further
    // frame goes to the backswing alone. For 60 and 20 frames with `u` = 2, the ratio is 3 and the
    // bounds are 57/22, about 2.59, and 63/18 = 3.5.
    tempo.ratioLowerBound = (b - uu - 1) / (d + uu);
    tempo.ratioUpperBound = (b + uu + 1) / (d - uu);
    return tempo;
}

} // namespace AnalysisCore
