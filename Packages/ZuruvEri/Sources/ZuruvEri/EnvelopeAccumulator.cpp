/*
 * Reduces a sound stream to a loudness envelope: samples pass through a band-pass filter, and each
 * full window yields the root mean square of the filtered values. Filter state, running sum and
 * count carry over between appends, so chunk boundaries do not affect the result. `finish` comes
 * last and delivers the incomplete window.
 */
#include "ZuruvEri/EnvelopeAccumulator.h"

#include <cmath>
#include <limits>

namespace ZuruvEri {

EnvelopeAccumulator::EnvelopeAccumulator(double sampleRate, double centreHz, double q,
                                         double windowMilliseconds)
    : samplesPerWindow(windowLength(windowMilliseconds, sampleRate)),
      filter(Biquad::bandPass(centreHz, q, sampleRate))
{
}

std::int64_t EnvelopeAccumulator::windowLength(double windowMilliseconds, double sampleRate)
{
    const double samples = std::trunc(windowMilliseconds * sampleRate / 1000);
    // Written so that NaN lands on 1 and an absurdly long window cannot overflow the count.
    if (!(samples >= 1))
        return 1;
    // Half the maximum, because the full one would round up to 2^63 as a double, which no longer
    // fits the integer; the half rounds to 2^62.
    constexpr double largest = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
    return samples >= largest ? static_cast<std::int64_t>(largest)
                              : static_cast<std::int64_t>(samples);
}

std::vector<double> EnvelopeAccumulator::append(std::span<const float> samples)
{
    std::vector<double> out;
    appendTo(samples, out);
    return out;
}

void EnvelopeAccumulator::appendTo(std::span<const float> samples, std::vector<double>& out)
{
    if (samples.empty())
        return;
    // Work on locals so the hot loop keeps everything in registers.
    Biquad f = filter;
    double sum = accumulated;
    std::int64_t count = counted;
    const std::int64_t perWindow = samplesPerWindow;
    const double perWindowD = static_cast<double>(perWindow);
    for (const float s : samples) {
        const double y = f.step(static_cast<double>(s));
        sum += y * y;
        // With windows of 4, appending 3 and then 6 samples gives two values and leaves 1 sample
        // counted.
        if (++count == perWindow) {
            out.push_back(std::sqrt(sum / perWindowD));
            sum = 0;
            count = 0;
        }
    }
    filter = f;
    accumulated = sum;
    counted = count;
}

std::vector<double> EnvelopeAccumulator::finish()
{
    if (counted < 1)
        return {};
    // Divides by the samples actually counted, so a short last window is not made quieter.
    const double value = std::sqrt(accumulated / static_cast<double>(counted));
    accumulated = 0;
    counted = 0;
    return {value};
}

} // namespace ZuruvEri
