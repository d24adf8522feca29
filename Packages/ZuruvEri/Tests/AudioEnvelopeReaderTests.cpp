/*
 * Runs AudioEnvelopeReader::read on small sound and movie files that FFmpeg makes inside the
 * fixture's temporary folder. Expected values come from three sources: the known level of a sine,
 * an EnvelopeAccumulator fed the same samples directly, and the arithmetic of window lengths. The
 * remaining tests pin down what a caller sees besides the values: the order and number of progress
 * reports, the type of each failure, and cancellation by exception.
 */
#include "MediaFixtures.h"

#include "ZuruvEri/AudioEnvelopeReader.h"
#include "ZuruvEri/EnvelopeAccumulator.h"
#include "ZuruvEri/FfmpegError.h"

#include "SwingModel/Cancellation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

using namespace ZuruvEri;
using namespace MediaFixtures;
using Reader = AudioEnvelopeReader;

namespace {

/// A WAV file of 32-bit float samples at the given rate, one channel per list.
std::filesystem::path floatWav(const TempFolder& folder, const std::string& name,
                               const std::vector<std::vector<float>>& channels, int rate = 48000)
{
    const auto raw = folder / (name + ".raw");
    {
        // The stream lives in its own block so that it is flushed and closed before ffmpeg opens
        // the raw file.
        std::ofstream out(raw, std::ios::binary);
        // Samples are interleaved, one from each channel in turn. The first list sets the length,
        // so there must be at least one list and no other may be shorter.
        for (std::size_t i = 0; i < channels[0].size(); ++i)
            for (const auto& c : channels)
                out.write(reinterpret_cast<const char*>(&c[i]), sizeof(float));
    }
    // Raw samples carry no header, so format, rate and channel count must stand before -i, where
    // they describe the input.
    return ffmpeg("-f f32le -ar " + std::to_string(rate) + " -ac " +
                      std::to_string(channels.size()) + " -i " + quoted(raw) + " -c:a pcm_f32le",
                  folder / (name + ".wav"));
}

// The phase starts at zero and advances by hz / rate turns a sample: 3200 Hz at 48 kHz repeats
// every 15 samples.
std::vector<float> sine(double hz, double amplitude, int count, int rate = 48000)
{
    std::vector<float> s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return s;
}

class AudioEnvelopeReading : public ::testing::Test {
protected:
    TempFolder folder;
};

TEST_F(AudioEnvelopeReading, ASineAtTheCentreKeepsItsLevelWhateverTheChannelsAndRate)
{
    struct Case {
        const char* name;
        int channels;
        int rate;
        double tolerance;
    };
    // Mono at 48 kHz is read as it is; identical stereo channels are averaged, not summed; a
    // 44.1 kHz track is resampled to 48 kHz without changing its level.
    const Case cases[] = {
        {"mono", 1, 48000, 1e-5}, {"stereo", 2, 48000, 1e-5}, {"cd", 1, 44100, 2e-3}};
    const double amplitude = 0.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tone = sine(3200, amplitude, c.rate / 2, c.rate);
        const auto file = floatWav(folder, c.name, std::vector(c.channels, tone), c.rate);
        const auto e = Reader::read(file, 3200, 1, 5);
        EXPECT_EQ(e.sampleRate, 48000);
        // 5 ms of 48000 Hz is 240 samples, so the half second of tone fills about 100 windows.
        EXPECT_EQ(e.samplesPerWindow, 240);
        ASSERT_GE(e.values.size(), 99u);
        // Ten windows at the start (50 ms) and two at the end are left out, so only the steady
        // tone is held to the RMS of a sine, 0.5 / √2 ≈ 0.354.
        for (std::size_t k = 10; k + 2 < e.values.size(); ++k)
            ASSERT_NEAR(e.values[k], amplitude / std::sqrt(2.0), c.tolerance) << "window " << k;
    }
}

TEST_F(AudioEnvelopeReading, MatchesTheAccumulatorFedTheSameSamples)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> samples(48000 + 1000); // 1021 windows of 1 ms, the last over 40 samples
    for (auto& s : samples)
        s = noise(gen);
    const auto file = floatWav(folder, "noise", {samples});

    for (const double centre : {500.0, 3200.0, 6400.0}) {
        EnvelopeAccumulator acc(48000, centre, 1, 1);
        // append gives the windows already full, 1020 of 48 samples; finish must come after it to
        // add the one left part-filled.
        auto expected = acc.append(samples);
        for (const double v : acc.finish())
            expected.push_back(v);
        ASSERT_EQ(expected.size(), 1021u);
        const auto e =
            Reader::read(file, centre, Reader::strikeQ, Reader::defaultWindowMilliseconds);
        // Compared exactly, without a tolerance: the file holds the same 32-bit floats at 48 kHz.
        EXPECT_EQ(e.values, expected) << centre;
        EXPECT_EQ(e.windowMilliseconds(), 1.0);
    }
}

TEST_F(AudioEnvelopeReading, ReadsTheSoundOfAMovieAndReportsProgressByWholePercents)
{
    const auto movie = makeMovie(folder / "clip.mp4", 2, "64x48", "30", "libx264", true);
    std::vector<double> reports;
    const auto e = Reader::read(movie, 3200, 1, 1, [&](double f) { reports.push_back(f); });
    // Two seconds of sound in 1 ms windows (the encoder may pad the end a little).
    EXPECT_GE(e.values.size(), 1990u);
    EXPECT_LE(e.values.size(), 2100u);
    ASSERT_GE(reports.size(), 10u);
    EXPECT_LE(reports.size(), 102u);
    EXPECT_EQ(reports.back(), 1.0);
    // Each report must reach a new whole percent: 0.105 then 0.112 passes, 0.112 then 0.118 does
    // not. The last is exempt, so at most 101 steps from 0 to 100 plus a final 1.0 make the 102
    // above.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GE(std::floor(reports[i] * 100), std::floor(reports[i - 1] * 100) + 1);
    for (const double r : reports)
        EXPECT_TRUE(r >= 0 && r <= 1) << r;
}

TEST_F(AudioEnvelopeReading, FailuresAreTyped)
{
    const auto silent = makeMovie(folder / "silent.mp4", 0.5, "64x48", "30");
    try {
        Reader::read(silent, 3200, 1, 1);
        FAIL() << "a movie without sound was read";
    } catch (const Reader::AudioError& e) {
        EXPECT_EQ(e, Reader::AudioError::noAudioTrack());
        EXPECT_STREQ(e.what(), "The recording has no sound track.");
    }
    EXPECT_THROW(Reader::read(folder / "missing.mov", 3200, 1, 1), FfmpegError);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read.
    std::ofstream(folder / "junk.mov") << "this is not a movie at all";
    EXPECT_THROW(Reader::read(folder / "junk.mov", 3200, 1, 1), FfmpegError);
}

TEST_F(AudioEnvelopeReading, AnEmptySoundTrackGivesNoValuesAndOneFinalProgress)
{
    // Zero duration leaves a track without samples, which must read as an empty result, unlike a
    // file with no track at all.
    const auto empty =
        ffmpeg("-f lavfi -i anullsrc=r=48000:cl=mono -t 0 -c:a pcm_f32le", folder / "empty.wav");
    std::vector<double> reports;
    const auto e = Reader::read(empty, 3200, 1, 1, [&](double f) { reports.push_back(f); });
    EXPECT_TRUE(e.values.empty());
    EXPECT_EQ(reports, std::vector<double>{1.0});
}

TEST_F(AudioEnvelopeReading, CancellationStopsTheReadWithoutAResult)
{
    const auto file = floatWav(folder, "tone", {sine(3200, 0.5, 96000)});
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(Reader::read(file, 3200, 1, 1, {}, before.get_token()),
                 SwingModel::CancellationError);

    // Cancelled part-way, from the progress callback.
    std::stop_source during;
    int calls = 0;
    EXPECT_THROW(Reader::read(
                     file, 3200, 1, 1,
                     [&](double f) {
                         ++calls;
                         // The stop is asked from inside the read, which must then throw rather
                         // than return the windows it has so far.
                         if (f > 0.2)
                             during.request_stop();
                     },
                     during.get_token()),
                 SwingModel::CancellationError);
    // More than one report shows that the read was under way when it stopped; later reports are
    // not ruled out.
    EXPECT_GT(calls, 1);
}

} // namespace
