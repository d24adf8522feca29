#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

class EnvelopeTail;

/// Whether a strike sounded like a ball being hit or like a club brushing the mat, judged from
/// the high band's loudness over the low band's around the strike.
namespace ContactBrightness {

/// A strike sounds like contact unless it is below this share of the brightest strike.
inline constexpr double fractionOfBrightest = 0.6;

/// High-band peak over low-band peak from 10 windows before to 30 after `atWindow`; 0 when it
/// cannot be measured (fewer than two windows, or a silent low band).
double brightness(std::int64_t atWindow, const std::vector<double>& low,
                  const std::vector<double>& high);

/// The same over the held windows of two bounded tails; a single held window is enough.
/// Nothing when it cannot be measured.
std::optional<double> brightness(std::int64_t atWindow, const EnvelopeTail& low,
                                 const EnvelopeTail& high);

/// False only when the brightest is above 0 and this brightness is below its share of it.
bool contact(double brightness, double brightest);

/// One judgement per entry against the brightest entry, in order.
std::vector<bool> verdicts(const std::vector<double>& brightnesses);

} // namespace ContactBrightness
} // namespace AnalysisCore
