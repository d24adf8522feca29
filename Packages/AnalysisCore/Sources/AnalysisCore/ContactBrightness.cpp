/*
 * Divides the high band's peak by the low band's over one shared span of windows, then judges each
 * ratio against the largest in its group. Whole envelopes and bounded tails are measured over the
 * same span, but the first give 0 when nothing can be measured and the second give no value.
 * Judging takes two passes, because the brightest strike sets the bar for the others.
 */
#include "AnalysisCore/ContactBrightness.h"

#include "AnalysisCore/EnvelopeTail.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace AnalysisCore::ContactBrightness {

namespace {

constexpr std::int64_t windowsBefore = 10;
constexpr std::int64_t windowsAfter = 30;

// The span's ends saturate, so a window index near the limits of 64 bits cannot overflow.
std::int64_t spanStart(std::int64_t w)
{
    return w < std::numeric_limits<std::int64_t>::min() + windowsBefore
               ? std::numeric_limits<std::int64_t>::min()
               : w - windowsBefore;
}

std::int64_t spanEnd(std::int64_t w)
{
    return w > std::numeric_limits<std::int64_t>::max() - windowsAfter
               ? std::numeric_limits<std::int64_t>::max()
               : w + windowsAfter;
}

/// The largest of envelope[lo...min(w + 30, last)], or nothing when that holds fewer than two
/// windows.
std::optional<double> spanPeak(const std::vector<double>& envelope, std::int64_t w)
{
    // Clipping comes before the size test: with 5 windows, w = 13 leaves windows 3 to 4 and is
    // measured, while w = 14 leaves only window 4 and gives nothing.
    const std::int64_t lo = std::max<std::int64_t>(spanStart(w), 0);
    const std::int64_t hi = std::min(spanEnd(w), static_cast<std::int64_t>(envelope.size()) - 1);
    if (lo >= hi)
        return std::nullopt;
    double best = envelope[static_cast<std::size_t>(lo)];
    for (auto k = static_cast<std::size_t>(lo); k <= static_cast<std::size_t>(hi); ++k)
        best = std::fmax(best, envelope[k]);
    return best;
}

} // namespace

double brightness(std::int64_t atWindow, const std::vector<double>& low,
                  const std::vector<double>& high)
{
    const auto lowPeak = spanPeak(low, atWindow);
    // Negated so that a NaN peak is turned away along with zero, before the division.
    if (!lowPeak || !(*lowPeak > 0))
        return 0;
    return spanPeak(high, atWindow).value_or(0) / *lowPeak;
}

std::optional<double> brightness(std::int64_t atWindow, const EnvelopeTail& low,
                                 const EnvelopeTail& high)
{
    const auto lowPeak = low.peak(spanStart(atWindow), spanEnd(atWindow));
    if (!lowPeak || !(*lowPeak > 0))
        return std::nullopt;
    const auto highPeak = high.peak(spanStart(atWindow), spanEnd(atWindow));
    if (!highPeak)
        return std::nullopt;
    return *highPeak / *lowPeak;
}

bool contact(double brightness, double brightest)
{
    // With a brightest of 2 the bar is 1.2, so 1.1 fails and 1.3 passes. A NaN brightness compares
    // false and therefore passes.
    return !(brightest > 0 && brightness < fractionOfBrightest * brightest);
}

std::vector<bool> verdicts(const std::vector<double>& brightnesses)
{
    double brightest = -std::numeric_limits<double>::infinity();
    // fmax skips NaN entries, so one of them cannot spoil the bar for the rest.
    for (double b : brightnesses)
        brightest = std::fmax(brightest, b);
    std::vector<bool> out;
    out.reserve(brightnesses.size());
    for (double b : brightnesses)
        out.push_back(contact(b, brightest));
    return out;
}

} // namespace AnalysisCore::ContactBrightness
