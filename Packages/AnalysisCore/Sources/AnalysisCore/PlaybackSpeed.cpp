/*
 * Derives each speed's figures and neighbours from its position in the enum, so the cases must
 * stay consecutive, from slowest to full.
 */
#include "AnalysisCore/PlaybackSpeed.h"

namespace AnalysisCore {

std::int64_t PlaybackSpeed::denominator() const
{
    // Quarter lies 2 places below full, so 1 shifted by 2 gives 4.
    return std::int64_t{1} << (full - case_);
}

double PlaybackSpeed::rate() const
{
    return 1.0 / static_cast<double>(denominator());
}

std::string PlaybackSpeed::label() const
{
    return case_ == full ? "1x" : "1/" + std::to_string(denominator());
}

PlaybackSpeed PlaybackSpeed::slower() const
{
    return case_ == sixteenth ? sixteenth : static_cast<Case>(case_ - 1);
}

PlaybackSpeed PlaybackSpeed::faster() const
{
    return case_ == full ? full : static_cast<Case>(case_ + 1);
}

} // namespace AnalysisCore
