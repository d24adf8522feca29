/*
 * Derives band-pass coefficients from a centre frequency, q and sample rate, and returns a filter
 * with empty history, ready for its first step.
 */
#include "ZuruvEri/Biquad.h"

#include <cmath>

namespace ZuruvEri {

Biquad Biquad::bandPass(double centreHz, double q, double sampleRate)
{
    const double w0 = centreHz * 6.283185307179586 / sampleRate;
    const double alpha = std::sin(w0) / (2 * q);
    const double n = 1 + alpha;
    Biquad f;
    f.b0 = alpha / n;
    f.b1 = 0;
    f.b2 = -alpha / n;
    f.a1 = -2 * std::cos(w0) / n;
    f.a2 = (1 - alpha) / n;
    return f;
}

} // namespace ZuruvEri
