/*
 * Checks the band-pass filter and the windowed level measurement built on it, using generated
 * signals only. Sines, constants and seeded noise are fed to an accumulator, and its values are
 * compared with known levels or with a second filter stepped by hand over the same samples. The
 * accumulator carries two kinds of state between calls, the filter's memory and a partly filled
 * window, and several tests pin down when each one survives. Completed windows come out of append,
 * and whatever remains comes out of finish.
 */
#include "ZuruvEri/AudioEnvelope.h"
#include "ZuruvEri/Biquad.h"
#include "ZuruvEri/EnvelopeAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

using namespace ZuruvEri;

namespace {

std::vector<float> sine(double hz, double amplitude, int count, double rate = 48000)
{
    std::vector<float> s(count);
    for (int i = 0; i < count; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return s;
}

// The fixed seed makes the samples repeat from run to run. No stored numbers depend on them:
// expected levels are worked out from the same vector.
std::vector<float> noise(int count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> s(count);
    for (auto& v : s)
        v = d(gen);
    return s;
}

// Every value an accumulator gives for `samples` cut into buffers of the given sizes (cycled).
std::vector<double> envelopeInPieces(EnvelopeAccumulator acc, const std::vector<float>& samples,
                                     const std::vector<std::size_t>& sizes)
{
    std::vector<double> out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < samples.size(); ++k) {
        // The last piece is trimmed to what is left, so 100 samples with sizes {48} are fed as 48,
        // 48 and 4. `sizes` must not be empty and needs a non-zero entry, or the loop would never
        // advance.
        const std::size_t n = std::min(sizes[k % sizes.size()], samples.size() - at);
        auto part = acc.append(std::span(samples).subspan(at, n));
        out.insert(out.end(), part.begin(), part.end());
        at += n;
    }
    // `acc` was passed by value, so finishing it here leaves the caller's accumulator fresh for
    // the next set of sizes.
    auto tail = acc.finish();
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Evaluates the transfer function at one point of the unit circle, with the denominator's leading
// coefficient taken as 1. Only coefficients are read, so samples held in the filter do not matter.
// With b1 = 0 and b2 = -b0 the numerator cancels at 0 Hz (z = 1) and at half the rate (z = -1).
double gainAt(const Biquad& f, double hz, double rate)
{
    const auto z = std::polar(1.0, -2 * std::numbers::pi * hz / rate); // z^-1
    return std::abs((f.b0 + f.b1 * z + f.b2 * z * z) / (1.0 + f.a1 * z + f.a2 * z * z));
}

TEST(Biquad, BandPassCoefficientsAndResponse)
{
    struct Case {
        double hz, q, rate, b0, a1, a2;
    };
    // Reference coefficients computed separately from the cookbook formulas.
    const Case cases[] = {
        {3200, 1, 48000, 0.16899923148882312, -1.5183139547417923, 0.6620015370223538},
        {500, 1, 48000, 0.03166603570244487, -1.9325213738986535, 0.9366679285951103},
        {1000, 0.7071067811865476, 44100, 0.09124379830762097, -1.799096409484668,
         0.817512403384758},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        const auto f = Biquad::bandPass(c.hz, c.q, c.rate);
        EXPECT_NEAR(f.b0, c.b0, 1e-15);
        EXPECT_EQ(f.b1, 0.0);
        EXPECT_NEAR(f.b2, -c.b0, 1e-15);
        EXPECT_NEAR(f.a1, c.a1, 1e-15);
        EXPECT_NEAR(f.a2, c.a2, 1e-15);
        EXPECT_EQ(f.x1 + f.x2 + f.y1 + f.y2, 0.0);
        // Unity gain at the centre, nothing at DC or Nyquist, and less away from the centre.
        EXPECT_NEAR(gainAt(f, c.hz, c.rate), 1.0, 1e-12);
        EXPECT_NEAR(gainAt(f, 0, c.rate), 0.0, 1e-12);
        EXPECT_NEAR(gainAt(f, c.rate / 2, c.rate), 0.0, 1e-12);
        EXPECT_LT(gainAt(f, c.hz / 4, c.rate), 0.5);
        // The cap keeps the probe below Nyquist, above which the response only mirrors. The
        // present cases stay under it: the highest is 12800 Hz against 23999.
        EXPECT_LT(gainAt(f, std::min(c.hz * 4, c.rate / 2 - 1), c.rate), 0.5);
    }
}

TEST(EnvelopeAccumulator, SineAtTheCentrePassesWithUnitGain)
{
    // 5 ms windows at 48 kHz are 240 samples: 16 whole periods of 3200 Hz.
    EnvelopeAccumulator acc(48000, 3200, 1, 5);
    EXPECT_EQ(acc.samplesPerWindow, 240);
    const double amplitude = 0.5;
    const auto values = acc.append(sine(3200, amplitude, 48000));
    ASSERT_EQ(values.size(), 200u);
    // The filter starts from silence, so the first ten windows, 50 ms, are left out while it
    // settles. After that the root mean square of each window is 0.5 / √2, about 0.354.
    for (std::size_t k = 10; k < values.size(); ++k)
        ASSERT_NEAR(values[k], amplitude / std::sqrt(2.0), 1e-6) << "window " << k;
}

TEST(EnvelopeAccumulator, ConstantInputDecaysToNothingAndOffBandToneIsDamped)
{
    EnvelopeAccumulator dc(48000, 3200, 1, 1);
    const auto values = dc.append(std::vector<float>(4800, 1.0f));
    ASSERT_EQ(values.size(), 100u);
    // The jump from silence to 1 excites the filter, so the first window is not quiet even though
    // a constant level does not pass.
    EXPECT_GT(values.front(), 0.01);
    EXPECT_LT(values.back(), 1e-12);

    EnvelopeAccumulator low(48000, 6400, 1, 1);
    // A 48-sample window holds half a period of 500 Hz. The square of a sine repeats every half
    // period, so one window is enough to measure the tone's level; the bound is a tenth of the
    // input's.
    const auto lowValues = low.append(sine(500, 1, 9600));
    EXPECT_LT(lowValues.back(), 0.1 / std::sqrt(2.0));
}

TEST(EnvelopeAccumulator, WindowLengthsAndTheShortLastWindow)
{
    struct Case {
        double ms, rate;
        std::int64_t expected;
    };
    // The length never falls below one sample, also for zero, negative and NaN durations. 2.5 ms
    // at 44100 Hz is 110.25 samples, which gives 110.
    const Case cases[] = {{1, 48000, 48},  {0.001, 48000, 1}, {1.0 / 48, 48000, 1},
                          {0.99, 1000, 1}, {5, 48000, 240},   {0, 48000, 1},
                          {-3, 48000, 1},  {NAN, 48000, 1},   {2.5, 44100, 110}};
    for (const auto& c : cases)
        EXPECT_EQ(EnvelopeAccumulator::windowLength(c.ms, c.rate), c.expected) << c.ms;

    // 1000 samples in 1 ms windows: 20 full windows, then one over the remaining 40 samples.
    const auto samples = noise(1000, 7);
    EnvelopeAccumulator acc(48000, 3200, 1, 1);
    const auto full = acc.append(samples);
    EXPECT_EQ(full.size(), 20u);
    EXPECT_EQ(acc.counted, 40);
    const auto last = acc.finish();
    ASSERT_EQ(last.size(), 1u);

    // The reference filter has to run from sample 0 to reach the same state, though only the 40
    // outputs from index 960 on enter the sum.
    Biquad f = Biquad::bandPass(3200, 1, 48000);
    double sum = 0;
    for (int i = 0; i < 1000; ++i) {
        const double y = f.step(samples[i]);
        if (i >= 960)
            sum += y * y;
    }
    // The short window is averaged over the 40 samples it holds, not over 48, so its level is not
    // understated.
    EXPECT_DOUBLE_EQ(last[0], std::sqrt(sum / 40));

    // With windows shorter than one sample every output is its own window: |y|.
    EnvelopeAccumulator each(48000, 3200, 1, 0.001);
    const auto perSample = each.append(std::span(samples).first(50));
    ASSERT_EQ(perSample.size(), 50u);
    Biquad g = Biquad::bandPass(3200, 1, 48000);
    for (int i = 0; i < 50; ++i)
        EXPECT_DOUBLE_EQ(perSample[i], std::abs(g.step(samples[i])));
    EXPECT_TRUE(each.finish().empty());
}

TEST(EnvelopeAccumulator, BufferCutsDoNotChangeTheEnvelope)
{
    // 48017 samples make 1000 full windows of 48 and a last one of 17, hence 1001 values.
    const auto samples = noise(48000 + 17, 3);
    const EnvelopeAccumulator fresh(48000, 3200, 1, 1);
    const auto whole = envelopeInPieces(fresh, samples, {samples.size()});
    ASSERT_EQ(whole.size(), 1001u);
    // The sizes fall below, on and above the window length, and the mixed list moves the cuts
    // around within windows. The comparison is exact, so sums must build up in the same order
    // however the input is cut.
    const std::vector<std::vector<std::size_t>> cuts = {{1}, {47}, {48}, {1024}, {3, 500, 49, 1}};
    for (const auto& sizes : cuts)
        EXPECT_EQ(envelopeInPieces(fresh, samples, sizes), whole) << sizes.front();
}

TEST(EnvelopeAccumulator, EmptyBuffersAndRepeatedFinish)
{
    EnvelopeAccumulator acc(48000, 3200, 1, 1);
    EXPECT_TRUE(acc.finish().empty());
    const auto before = acc;
    EXPECT_TRUE(acc.append({}).empty());
    EXPECT_TRUE(acc.append(std::span<const float>(static_cast<const float*>(nullptr), 0)).empty());
    EXPECT_EQ(acc, before);

    const auto samples = noise(100, 11);
    acc.append(std::span(samples).first(30));
    // 30 samples do not fill a window of 48, so finish reports them as one short window and then
    // has nothing more to give.
    EXPECT_EQ(acc.finish().size(), 1u);
    EXPECT_TRUE(acc.finish().empty());

    // Finishing keeps the filter running: what follows continues the same signal.
    const auto filterAfterFirst = acc.filter;
    EXPECT_NE(filterAfterFirst, Biquad::bandPass(3200, 1, 48000));
    // These 48 samples fill exactly one window only if finish also cleared the count; with the 30
    // earlier ones still counted, the window would close after 18.
    const auto next = acc.append(std::span(samples).subspan(30, 48));
    ASSERT_EQ(next.size(), 1u);
    Biquad f = filterAfterFirst;
    double sum = 0;
    for (int i = 30; i < 78; ++i) {
        const double y = f.step(samples[i]);
        sum += y * y;
    }
    EXPECT_DOUBLE_EQ(next[0], std::sqrt(sum / 48));
}

TEST(AudioEnvelope, WindowTimesAreExactFractions)
{
    const AudioEnvelope e{{}, 48000, 48};
    EXPECT_EQ(e.windowMilliseconds(), 1.0);
    // The fraction is left unreduced: window 96 starts at sample 96 × 48 = 4608, over the rate of
    // 48000.
    EXPECT_EQ(e.secondsFraction(96), (AudioEnvelope::SecondsFraction{4608, 48000}));
    EXPECT_EQ(e.secondsFraction(0), (AudioEnvelope::SecondsFraction{0, 48000}));
    EXPECT_DOUBLE_EQ((AudioEnvelope{{}, 48000, 240}).windowMilliseconds(), 5.0);
}

} // namespace
