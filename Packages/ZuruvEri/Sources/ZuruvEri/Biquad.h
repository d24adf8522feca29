#pragma once

namespace ZuruvEri {

/// A second-order IIR filter in direct form I. The coefficients are already divided by a0;
/// `x1`, `x2`, `y1`, `y2` hold the last two inputs and outputs and change with every step.
struct Biquad {
    double b0 = 0;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;
    double x1 = 0;
    double x2 = 0;
    double y1 = 0;
    double y2 = 0;

    /// The constant 0 dB peak-gain band-pass of the audio-equaliser cookbook, with zero state.
    static Biquad bandPass(double centreHz, double q, double sampleRate);

    /// Filters one sample. The sum is taken in this exact order so that every way of feeding
    /// the same samples (whole file, buffer by buffer) gives bit-identical output.
    double step(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    bool operator==(const Biquad&) const = default;
};

} // namespace ZuruvEri
