// Recordings as phones and cameras write them, every picture numbered: dropped pictures and
// jittered stamps together, slow motion with drops or with a tick late on every third stamp,
// Matroska copies in whole milliseconds, and the thousandth slower rates. The probe finds the
// camera's own grid exactly, the recording has as many frames as it holds, and every reader and
// the player's walk show each frame's own picture and reach every picture.

#include "FfprobeFixture.h"
#include "MediaFixtures.h"
#include "NumberedPictures.h"

#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/NominalFrameDuration.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/SourceFingerprinter.h"
#include "ZuruvEri/SourceResolver.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

/// A recording's recipe: `pictures` numbered pictures of a camera at `frames`/`seconds` fps,
/// picture n stamped at n frames in ticks of 1/`timescale` s (to the nearest tick, or the tick
/// before with `roundDown`), `jitter` ticks early or late at most (a fixed pseudo-random
/// pattern, none for the first), a tick late on every third with `lateEveryThird` (pictures
/// 0, 3, 6, …, or from picture `lateFrom` on), two in
/// `dropModulus` (a prime) dropped (never the first or the last), others as phones drop them
/// with `phoneDrops` (never the last), the one before the last
/// dropped too with `dropBeforeLast`, the last one `lastLate` ticks late and lasting
/// `lastDuration` ticks where given, each of `moved` so many ticks late; coded with B-pictures
/// (each of the last two decoded after the last picture where the one before it was dropped) with
/// `bPictures`; written in `container` ("mp4", "mkv"), or first in MPEG-4 and then copied into
/// Matroska with `copied`.
struct Recipe {
    std::string name;
    std::int64_t frames;
    std::int64_t seconds;
    int timescale;
    int pictures;
    int jitter = 0;
    int dropModulus = 0;
    /// Dropped as phones drop them too: one in 17, now and then two or three in a row.
    bool phoneDrops = false;
    bool dropBeforeLast = false;
    bool roundDown = false;
    bool lateEveryThird = false;
    int lateFrom = 0;
    int lastLate = 0;
    int lastDuration = 0;
    /// Pictures stamped so many ticks late (early where negative).
    std::vector<std::pair<int, int>> moved = {};
    bool bPictures = false;
    /// A screen recorder writing only the pictures that changed: about half the frames kept, in
    /// runs (never the first or the last).
    bool changedOnly = false;
    /// The same over runs of so many frames, a little over half of them kept.
    int changedInRuns = 0;
    /// The same over runs of 1–8 frames drawn from this seed, 4 in 10 runs kept.
    std::uint64_t changedRunsSeed = 0;
    /// A phone's stamps drifting and pulled back: ((8 − n) mod 11) − 5 ticks off.
    bool drifting = false;
    std::string container = "mp4";
    bool copied = false;
    FrameDuration expected = *FrameDuration::make(1, 30);
    /// A rate of no standard, measured: the grid found is `expected` within 10^-5 of its rate.
    bool measured = false;

    bool kept(std::int64_t n) const
    {
        if (dropBeforeLast && n == pictures - 2)
            return false;
        if (phoneDrops && n != pictures - 1 &&
            (n % 17 == 9 || n % 101 == 50 || n % 101 == 51 || (n % 163 >= 80 && n % 163 <= 82)))
            return false;
        if (changedOnly && n != 0 && n != pictures - 1 && (n * n * 7 + n * 3) % 11 >= 5)
            return false;
        if (const std::int64_t m = changedInRuns ? n / changedInRuns : 0;
            changedInRuns && n != 0 && n != pictures - 1 && (m * m * 7 + m * 3) % 11 >= 4)
            return false;
        if (changedRunsSeed && n != 0 && n != pictures - 1 && !inKeptRun(n))
            return false;
        return dropModulus == 0 || n == 0 || n == pictures - 1 ||
               (n * n * 5 + n * 11) % dropModulus;
    }
    /// The runs of `changedRunsSeed`: [first, last] of each kept run.
    std::vector<std::pair<std::int64_t, std::int64_t>> keptRuns() const
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> runs;
        std::uint64_t state = changedRunsSeed;
        const auto next = [&] {
            state = state * 6364136223846793005u + 1442695040888963407u;
            return state >> 33;
        };
        for (std::int64_t n = 0; n < pictures;) {
            const auto length = static_cast<std::int64_t>(next() % 8 + 1);
            const std::int64_t last = std::min<std::int64_t>(n + length, pictures) - 1;
            if (next() % 10 >= 4)
                ;
            else if (!runs.empty() && runs.back().second == n - 1)
                runs.back().second = last;
            else
                runs.emplace_back(n, last);
            n += length;
        }
        return runs;
    }
    bool inKeptRun(std::int64_t n) const
    {
        const auto runs = keptRuns();
        return std::any_of(runs.begin(), runs.end(),
                           [&](const auto& run) { return run.first <= n && n <= run.second; });
    }
    /// The ffmpeg expression of a picture's stamp, of its number N, and the same in C++.
    std::string stampExpression() const
    {
        const std::string exact =
            "N*" + std::to_string(timescale * seconds) + "/" + std::to_string(frames);
        std::string e = roundDown ? "floor(" + exact + ")" : "floor(" + exact + "+0.5)";
        if (jitter)
            e += "+mod(N*N*7+N*3+" + std::to_string(jitter) + "\\," +
                 std::to_string(2 * jitter + 1) + ")-" + std::to_string(jitter);
        if (lateEveryThird)
            e += "+eq(mod(N\\,3)\\," + std::to_string(lateFrom % 3) + ")";
        if (drifting)
            e += "+mod(N*10+8\\,11)-5";
        if (lastLate)
            e += "+eq(N\\," + std::to_string(pictures - 1) + ")*" + std::to_string(lastLate);
        for (const auto& [picture, ticks] : moved)
            e += "+eq(N\\," + std::to_string(picture) + ")*(" + std::to_string(ticks) + ")";
        return e;
    }
    std::string keepExpression() const
    {
        std::string e = "1";
        if (dropModulus)
            e = "eq(n\\,0)+eq(n\\," + std::to_string(pictures - 1) + ")+gt(mod(n*n*5+n*11\\," +
                std::to_string(dropModulus) + ")\\,0)";
        if (dropBeforeLast)
            e = "(" + e + ")*not(eq(n\\," + std::to_string(pictures - 2) + "))";
        if (changedOnly)
            e = "(" + e + ")*(eq(n\\,0)+eq(n\\," + std::to_string(pictures - 1) +
                ")+lt(mod(n*n*7+n*3\\,11)\\,5))";
        if (changedInRuns) {
            const std::string m = "floor(n/" + std::to_string(changedInRuns) + ")";
            e = "(" + e + ")*(eq(n\\,0)+eq(n\\," + std::to_string(pictures - 1) + ")+lt(mod(" + m +
                "*" + m + "*7+" + m + "*3\\,11)\\,4))";
        }
        if (changedRunsSeed) {
            std::string runs = "eq(n\\,0)+eq(n\\," + std::to_string(pictures - 1) + ")";
            for (const auto& [first, last] : keptRuns())
                runs +=
                    "+between(n\\," + std::to_string(first) + "\\," + std::to_string(last) + ")";
            e = "(" + e + ")*(" + runs + ")";
        }
        if (phoneDrops)
            e = "(" + e + ")*(eq(n\\," + std::to_string(pictures - 1) +
                ")+not(eq(mod(n\\,17)\\,9)+eq(mod(n\\,101)\\,50)+eq(mod(n\\,101)\\,51)+"
                "between(mod(n\\,163)\\,80\\,82)))";
        return e;
    }
    /// The number the picture on screen at frame n shows: the last one kept by then.
    int numberAt(std::int64_t n) const
    {
        while (n > 0 && !kept(n))
            --n;
        return static_cast<int>(n % 256);
    }
};

std::filesystem::path movieOf(const Recipe& r)
{
    if (r.copied) {
        Recipe source = r;
        source.copied = false;
        source.container = "mp4";
        const auto original = movieOf(source);
        return sharedFixture("matroska copy of " + original.string(), "mkv",
                             [&](const std::filesystem::path& path) {
                                 ffmpeg("-i " + quoted(original) + " -c copy", path);
                             });
    }
    // The pictures dropped are gone from among the first `pictures`, not made up after them.
    const std::string retiming = "trim=end_frame=" + std::to_string(r.pictures) + ",settb=1/" +
                                 std::to_string(r.timescale) + ",setpts='" + r.stampExpression() +
                                 "',select='" + r.keepExpression() + "'";
    std::string arguments = "-c:v libx264 -preset ultrafast" +
                            std::string(r.bPictures ? " -bf 3" : "") +
                            " -pix_fmt yuv420p -g 30"
                            " -fps_mode passthrough -enc_time_base 1/" +
                            std::to_string(r.timescale);
    if (r.container != "mkv")
        arguments += " -video_track_timescale " + std::to_string(r.timescale);
    if (r.lastDuration)
        arguments += " -bsf:v \"setts=duration='if(eq(N\\," + std::to_string(r.pictures - 1) +
                     ")\\," + std::to_string(r.lastDuration) + "\\,DURATION)'\"";
    return sharedFixture("camera grid " + std::to_string(r.pictures) + " " + retiming + arguments,
                         r.container, [&](const std::filesystem::path& path) {
                             makeNumberedMovie(path, r.pictures, arguments, retiming);
                         });
}

/// The pictures `reader` shows as it hands every frame of `frameDuration` in turn, each once where
/// frames beside each other show it; how many frames it handed, in `handed`.
std::vector<int> picturesInTurn(VideoFrameReader& reader, const FrameDuration& frameDuration,
                                std::int64_t& handed)
{
    std::vector<int> shown;
    handed = reader.readFrames(0, std::int64_t{1} << 40, frameDuration,
                               [&](std::int64_t, const VideoFrame& f) {
                                   const int number = numberOf(f, 1);
                                   if (shown.empty() || shown.back() != number)
                                       shown.push_back(number);
                                   return true;
                               });
    return shown;
}

const FrameDuration ntsc = *FrameDuration::make(1001, 30000);
const FrameDuration thirty = *FrameDuration::make(20, 600);
const FrameDuration slow = *FrameDuration::make(5, 1200);

std::vector<Recipe> recipes()
{
    std::vector<Recipe> all = {
        {.name = "29.97 fps phone clip, 10 s",
         .frames = 30000,
         .seconds = 1001,
         .timescale = 600,
         .pictures = 300,
         .jitter = 4,
         .dropModulus = 23,
         .expected = ntsc},
        {.name = "30 fps phone clip, 10 s",
         .frames = 30,
         .seconds = 1,
         .timescale = 600,
         .pictures = 300,
         .jitter = 4,
         .dropModulus = 23,
         .expected = thirty},
        {.name = "29.97 fps phone clip, 60 s",
         .frames = 30000,
         .seconds = 1001,
         .timescale = 600,
         .pictures = 1800,
         .jitter = 4,
         .dropModulus = 23,
         .expected = ntsc},
        {.name = "30 fps phone clip, 60 s",
         .frames = 30,
         .seconds = 1,
         .timescale = 600,
         .pictures = 1800,
         .jitter = 4,
         .dropModulus = 23,
         .expected = thirty},
        {.name = "240 fps with drops",
         .frames = 240,
         .seconds = 1,
         .timescale = 600,
         .pictures = 480,
         .dropModulus = 11,
         .roundDown = true,
         .expected = slow},
        {.name = "240 fps, a tick late on every third",
         .frames = 240,
         .seconds = 1,
         .timescale = 600,
         .pictures = 480,
         .roundDown = true,
         .lateEveryThird = true,
         .expected = slow},
        // Stamps 0, 4, 5, 8, 11, 13, …: picture 1 is stamped nearer frame 2's point than frame
        // 1's, but within its tick of frame 1's half.
        {.name = "240 fps, a tick late on every third from the second",
         .frames = 240,
         .seconds = 1,
         .timescale = 600,
         .pictures = 480,
         .lateEveryThird = true,
         .lateFrom = 1,
         .expected = slow},
        {.name = "240 fps with drops, a tick late on every third from the second",
         .frames = 240,
         .seconds = 1,
         .timescale = 600,
         .pictures = 480,
         .dropModulus = 11,
         .lateEveryThird = true,
         .lateFrom = 1,
         .expected = slow},
        {.name = "239.76 fps in Matroska",
         .frames = 240000,
         .seconds = 1001,
         .timescale = 1000,
         .pictures = 1300,
         .container = "mkv",
         .expected = *FrameDuration::make(1001, 240000)},
        {.name = "59.94 fps in Matroska",
         .frames = 60000,
         .seconds = 1001,
         .timescale = 1000,
         .pictures = 600,
         .container = "mkv",
         .expected = *FrameDuration::make(1001, 60000)},
        {.name = "a last picture stamped late",
         .frames = 30,
         .seconds = 1,
         .timescale = 600,
         .pictures = 300,
         .lastLate = 4,
         .expected = thirty},
        // A late stamp followed by an early one makes a gap of one and a half frames.
        {.name = "30 fps phone clip, up to 5 ticks off, drops single and in runs",
         .frames = 30,
         .seconds = 1,
         .timescale = 600,
         .pictures = 330,
         .jitter = 5,
         .phoneDrops = true,
         .expected = thirty},
    };
    // Matroska copies, in whole milliseconds.
    for (const int k : {0, 4, 6}) {
        Recipe copy = all[static_cast<std::size_t>(k)];
        copy.name = "Matroska copy of the " + copy.name;
        copy.copied = true;
        copy.container = "mkv";
        copy.expected = k == 0 ? ntsc : *FrameDuration::make(25, 6000);
        all.push_back(copy);
    }
    all.push_back({.name = "Matroska copy of 119.88 fps",
                   .frames = 120000,
                   .seconds = 1001,
                   .timescale = 600,
                   .pictures = 600,
                   .roundDown = true,
                   .copied = true,
                   .expected = *FrameDuration::make(1001, 120000)});
    // Frames a tick or two off whole ticks, whose video's length runs a tick or two past the
    // start of a frame after its last picture's.
    for (const int timescale : {1000, 30000, 90000, 90090000})
        all.push_back({.name = "59.94 fps at " + std::to_string(timescale),
                       .frames = 60000,
                       .seconds = 1001,
                       .timescale = timescale,
                       .pictures = 300,
                       .roundDown = true,
                       .expected = *NominalFrameDuration::exact({60000, 1001}, timescale)});
    // Pictures stamped more than half a frame off (40 ticks a frame), so that two are nearest
    // one frame beside an empty one: the one farther from that frame's point takes the empty
    // frame on its side, or where that side is taken, the other one takes its own side's (never
    // a picture earlier than the frame's tick with a quarter of a frame to spare). At 5 and 8
    // the farther one moves (back, then on); at 40 and 41 the earlier is farther and frame 39
    // taken, so the later moves on; at 50 and 51 the later is farther and frame 52 taken, so
    // the earlier moves back.
    for (const std::string container : {"mp4", "mkv"})
        all.push_back({.name = "25 fps with pictures stamped past half a frame, in " + container,
                       .frames = 25,
                       .seconds = 1,
                       .timescale = 1000,
                       .pictures = 80,
                       .moved = {{5, 24}, {8, -24}, {40, -16}, {41, -26}, {50, 28}, {51, 16}},
                       .container = container,
                       .expected = *FrameDuration::make(40, 1000)});
    // Rates of no standard (screen recordings at a display's rate, cameras set to their own),
    // two pictures in every 17 dropped: a pattern that repeats, so that the pictures kept also
    // fall one to a frame on a grid of 17 frames to 15. In MPEG-4 at 90000, and copied into
    // Matroska's whole milliseconds over more pictures than a frame has thousandths of a tick
    // (27.3 fps is 10000/273 ms: over fewer, the stamps fit a simpler grid as well).
    for (const auto& [frames, seconds] : {std::pair<std::int64_t, std::int64_t>{273, 10},
                                          {47, 1},
                                          {144, 1},
                                          {165, 1},
                                          {48000, 1001},
                                          {150000, 1001},
                                          {59, 1},
                                          {98, 1}})
        for (const bool copied : {false, true}) {
            const auto rate = std::to_string(frames) + "/" + std::to_string(seconds) + " fps";
            all.push_back({.name = copied ? "Matroska copy of " + rate : rate + " at 90000",
                           .frames = frames,
                           .seconds = seconds,
                           .timescale = 90000,
                           .pictures = copied ? 1300 : 300,
                           .dropModulus = 17,
                           .container = copied ? "mkv" : "mp4",
                           .copied = copied,
                           .expected = *NominalFrameDuration::exact({frames, seconds},
                                                                    copied ? 1000 : 90000)});
        }
    all.push_back({.name = "239.76 fps at 600",
                   .frames = 240000,
                   .seconds = 1001,
                   .timescale = 600,
                   .pictures = 1300,
                   .roundDown = true,
                   .expected = *FrameDuration::make(1001, 240000)});
    // Last pictures whose video ends soon after they start.
    all.push_back({.name = "29.97 fps, the last picture lasting 8 ticks",
                   .frames = 30000,
                   .seconds = 1001,
                   .timescale = 600,
                   .pictures = 300,
                   .lastDuration = 8,
                   .expected = ntsc});
    // A last picture after a dropped one, decoded before the two pictures shown before it: a
    // writer that times the video by its decoding order ends its edit where that picture starts.
    all.push_back({.name = "30 fps with drops, the picture before the last dropped",
                   .frames = 30,
                   .seconds = 1,
                   .timescale = 600,
                   .pictures = 60,
                   .dropModulus = 11,
                   .dropBeforeLast = true,
                   .bPictures = true,
                   .expected = thirty});
    all.push_back({.name = "30 fps, the last picture lasting a tick",
                   .frames = 30,
                   .seconds = 1,
                   .timescale = 600,
                   .pictures = 300,
                   .lastDuration = 1,
                   .expected = thirty});
    // A screen recorder at 60 fps writing only the pictures that changed, about half its
    // frames, at the time scales recorders write and copied into milliseconds.
    for (const int timescale : {600, 15360, 60000, 90000})
        all.push_back({.name = "60 fps screen recording of changes at " + std::to_string(timescale),
                       .frames = 60,
                       .seconds = 1,
                       .timescale = timescale,
                       .pictures = 720,
                       .changedOnly = true,
                       .expected = *NominalFrameDuration::exact({60, 1}, timescale)});
    all.push_back({.name = "Matroska copy of the 60 fps screen recording of changes",
                   .frames = 60,
                   .seconds = 1,
                   .timescale = 15360,
                   .pictures = 720,
                   .changedOnly = true,
                   .container = "mkv",
                   .copied = true,
                   .expected = *NominalFrameDuration::exact({60, 1}, 1000)});
    // A phone's stamps drifting by ten gaps of 19 ticks and pulled back by one of 30.
    for (const int modulus : {0, 23})
        all.push_back({.name = std::string("30 fps phone drifting and pulled back") +
                               (modulus ? ", with drops" : ""),
                       .frames = 30,
                       .seconds = 1,
                       .timescale = 600,
                       .pictures = 420,
                       .dropModulus = modulus,
                       .drifting = true,
                       .expected = thirty});
    // Clean stamps a little over two ticks a frame, rounded, and cut down to milliseconds.
    all.push_back({.name = "299 fps at 600",
                   .frames = 299,
                   .seconds = 1,
                   .timescale = 600,
                   .pictures = 2400,
                   .expected = *NominalFrameDuration::exact({299, 1}, 600)});
    for (const std::string container : {"mp4", "mkv"})
        all.push_back({.name = "480 fps cut down to milliseconds, in " + container,
                       .frames = 480,
                       .seconds = 1,
                       .timescale = 1000,
                       .pictures = 1200,
                       .roundDown = true,
                       .container = container,
                       .expected = *NominalFrameDuration::exact({480, 1}, 1000)});
    // A thousandth slower than a whole rate, in whole milliseconds over a second: on the whole
    // rate's grid the stamps drift a millisecond across their points, past their rounding.
    for (const bool roundDown : {false, true})
        all.push_back({.name = std::string("59.94 fps in milliseconds over a second, ") +
                               (roundDown ? "cut down" : "rounded"),
                       .frames = 60000,
                       .seconds = 1001,
                       .timescale = 1000,
                       .pictures = 61,
                       .roundDown = roundDown,
                       .expected = *FrameDuration::make(1001, 60000)});
    // Rates cameras record at and rates of no standard, each clean, with drops, with jitter of
    // up to a quarter of a frame and with both, in MPEG-4 and copied into Matroska's whole
    // milliseconds: the conditions of one rate at time scales taken in turn, so that every time
    // scale meets every condition (those where a frame is under two ticks, or a quarter of one
    // under a tick for jitter, passed over). A rate of no standard jittered over the 2,400
    // pictures the probe measures, which its own fraction within 10^-5 needs.
    const struct {
        std::int64_t frames;
        std::int64_t seconds;
        bool standard;
    } cameras[] = {
        {24000, 1001, true},  {24, 1, true},         {25, 1, true},       {30000, 1001, true},
        {30, 1, true},        {50, 1, true},         {60000, 1001, true}, {60, 1, true},
        {100, 1, true},       {120000, 1001, true},  {120, 1, true},      {240, 1, true},
        {273, 10, false},     {47, 1, false},        {144, 1, false},     {165, 1, false},
        {48000, 1001, false}, {150000, 1001, false}, {59, 1, false},      {98, 1, false}};
    const int timescales[] = {600, 1000, 2997, 15360, 30000, 90000, 90090000};
    std::size_t turn = 0;
    for (const auto& camera : cameras)
        for (const bool jittered : {false, true})
            for (const bool drops : {false, true}) {
                int timescale = 0;
                double frame = 0; // ticks
                do {
                    timescale = timescales[turn++ % std::size(timescales)];
                    frame = static_cast<double>(timescale) * static_cast<double>(camera.seconds) /
                            static_cast<double>(camera.frames);
                } while (frame < 2 || (jittered && frame < 4));
                const std::string condition =
                    std::string(drops ? "drops" : "clean") + (jittered ? ", jitter" : "");
                Recipe recipe{
                    .name = std::to_string(camera.frames) + "/" + std::to_string(camera.seconds) +
                            " fps at " + std::to_string(timescale) + ", " + condition,
                    .frames = camera.frames,
                    .seconds = camera.seconds,
                    .timescale = timescale,
                    .pictures = jittered ? 2400 : 600,
                    .jitter = jittered ? static_cast<int>(frame / 4) : 0,
                    .dropModulus = drops ? 23 : 0,
                    .expected =
                        *NominalFrameDuration::exact({camera.frames, camera.seconds}, timescale),
                    .measured = !camera.standard};
                all.push_back(recipe);
                recipe.name = "Matroska copy of " + recipe.name;
                recipe.container = "mkv";
                recipe.copied = true;
                recipe.expected =
                    *NominalFrameDuration::exact({camera.frames, camera.seconds}, 1000);
                all.push_back(recipe);
            }
    return all;
}

} // namespace

// The probe finds the camera's grid exactly, and counts as many frames as the recording holds.
TEST(CameraGrid, TheProbeFindsTheCamerasGridAndEveryFrame)
{
    for (const auto& r : recipes()) {
        SCOPED_TRACE(r.name);
        const auto properties = MediaProbe::probe(movieOf(r));
        if (r.measured)
            EXPECT_NEAR(properties.frameDuration.seconds(1) / r.expected.seconds(1), 1, 1e-5)
                << properties.frameDuration.value() << "/" << properties.frameDuration.timescale();
        else
            EXPECT_EQ(properties.frameDuration, r.expected);
        EXPECT_EQ(properties.frameCount, r.pictures);
    }
}

// Reading every frame in turn hands exactly the frames the recording holds, each with its own
// picture (a dropped picture's frame with the one before), and reaches every picture kept.
TEST(CameraGrid, ReadingEveryFrameShowsItsOwnPictureAndReachesEveryPicture)
{
    for (const auto& r : recipes()) {
        SCOPED_TRACE(r.name);
        const auto movie = movieOf(r);
        const auto frameDuration = MediaProbe::probe(movie).frameDuration;
        VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        std::int64_t wrong = 0;
        std::int64_t firstWrong = -1;
        std::vector<int> reached(256);
        const auto handed = reader.readFrames(0, std::int64_t{1} << 40, frameDuration,
                                              [&](std::int64_t n, const VideoFrame& f) {
                                                  const int number = numberOf(f, 1);
                                                  if (number != r.numberAt(n) && wrong++ == 0)
                                                      firstWrong = n;
                                                  ++reached[static_cast<std::size_t>(number)];
                                                  return true;
                                              });
        EXPECT_EQ(handed, r.pictures);
        EXPECT_EQ(reader.frameCount(frameDuration), r.pictures);
        EXPECT_EQ(wrong, 0) << "from frame " << firstWrong;
        // Numbers go round every 256 pictures: a picture never shown leaves its number's count
        // short.
        std::vector<int> kept(256);
        for (std::int64_t n = 0; n < r.pictures; ++n)
            if (r.kept(n))
                ++kept[static_cast<std::size_t>(n % 256)];
        std::int64_t unreached = 0;
        for (std::size_t k = 0; k < kept.size(); ++k)
            unreached += std::max(kept[k] - reached[k], 0);
        EXPECT_EQ(unreached, 0);
    }
}

// The player stepped over every frame, and jumping to frames spread over the recording, shows
// each frame's own picture, up to its last frame.
TEST(CameraGrid, ThePlayersWalkOverEveryFrameShowsEachFramesPicture)
{
    for (const auto& r : recipes()) {
        SCOPED_TRACE(r.name);
        const auto movie = movieOf(r);
        const auto frameDuration = MediaProbe::probe(movie).frameDuration;
        std::mutex mutex;
        std::pair<std::int64_t, int> last{-1, -1};
        FrameAccuratePlayer player(movie, frameDuration,
                                   [&](std::int64_t frame, const VideoFrame& picture) {
                                       std::lock_guard lock(mutex);
                                       last = {frame, numberOf(picture, 4)};
                                   });
        ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
        const auto shown = [&] {
            std::lock_guard lock(mutex);
            return last;
        };
        std::int64_t wrong = 0;
        std::int64_t firstWrong = -1;
        for (std::int64_t n = 0; n < r.pictures; ++n) {
            player.seek(n).wait();
            if (shown() != std::pair{n, r.numberAt(n)} && wrong++ == 0)
                firstWrong = n;
        }
        for (std::int64_t n = r.pictures - 1; n >= 0; n -= 97) {
            player.seek(n).wait();
            if (shown() != std::pair{n, r.numberAt(n)} && wrong++ == 0)
                firstWrong = n;
        }
        EXPECT_EQ(wrong, 0) << "from frame " << firstWrong;
        // Past the last frame is the last frame.
        player.seek(r.pictures + 5).wait();
        EXPECT_EQ(player.currentFrame(), r.pictures - 1);
    }
}

// Proxies, clips, stills and the panel reader at the recording's end, where a grid a thousandth
// off has drifted furthest, and at its start.
TEST(CameraGrid, EveryReaderShowsTheFramesPicture)
{
    const ProxyGenerator generator({.threads = 1});
    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ClipExporter exporter(lightly);
    const ExportOptions fourFrames{{0, 3},       1,    1, ExportCodec::h264, ExportContainer::mp4,
                                   std::nullopt, false};
    for (const auto& r : recipes()) {
        SCOPED_TRACE(r.name);
        const auto movie = movieOf(r);
        const auto frameDuration = MediaProbe::probe(movie).frameDuration;
        TempFolder folder;
        for (const std::int64_t first : {std::int64_t{1}, std::int64_t{r.pictures - 4}}) {
            std::vector<int> expected;
            for (std::int64_t n = first; n < first + 4; ++n)
                expected.push_back(r.numberAt(n));
            const auto proxy = folder / ("proxy" + std::to_string(first) + ".mov");
            EXPECT_EQ(generator.generate(movie, {first, first + 3}, proxy).frameCount, 4);
            EXPECT_EQ(numbersIn(proxy), expected) << first;
            const auto clip = folder / ("clip" + std::to_string(first) + ".mp4");
            EXPECT_EQ(exporter.exportClip(movie, first, clip, fourFrames, {}).frameCount, 4);
            EXPECT_EQ(numbersIn(clip), expected) << first;
            std::vector<int> stills;
            for (const auto& still : KeyFrameExtractor::extract(
                     movie, {first, first + 1, first + 2, first + 3}, frameDuration, 0))
                stills.push_back(numberOf(still.image));
            EXPECT_EQ(stills, expected) << first;
            std::vector<int> read;
            EXPECT_TRUE(PanelReader::eachFrame(
                movie, {first, first + 1, first + 2, first + 3}, frameDuration, {},
                [&](std::int64_t, const cv::Mat& frame) { read.push_back(numberOf(frame)); }));
            EXPECT_EQ(read, expected) << first;
        }
        // A range reaching past the last frame ends with it.
        const auto tail = folder / "tail.mov";
        EXPECT_EQ(generator.generate(movie, {r.pictures - 2, r.pictures + 3}, tail).frameCount, 2);
        EXPECT_EQ(numbersIn(tail),
                  (std::vector<int>{r.numberAt(r.pictures - 2), r.numberAt(r.pictures - 1)}));
    }
}

// A Matroska copy of slow motion at 240 fps, stored by the version before grids were exact on
// the grid of FFmpeg's base rate (not whole milliseconds), whose swing movie was cut then: its
// frames went to the millisecond at or before their time, with a quarter of the average interval
// to spare. The player of that swing movie, a proxy cut again, a clip exported from the source
// and its stills all show the pictures it showed then.
TEST(CameraGrid, AGridStoredBeforeGridsWereExactShowsWhatItShowedEverywhere)
{
    const Recipe slowMotion{.name = "240 fps",
                            .frames = 240,
                            .seconds = 1,
                            .timescale = 600,
                            .pictures = 1300,
                            .roundDown = true,
                            .container = "mkv",
                            .copied = true};
    const auto movie = movieOf(slowMotion);
    const auto stream = probe(movie, "stream=avg_frame_rate,r_frame_rate")["streams"][0];
    const auto rateOf = [](const std::string& text) {
        return std::pair{std::stoll(text.substr(0, text.find('/'))),
                         std::stoll(text.substr(text.find('/') + 1))};
    };
    const auto base = rateOf(stream["r_frame_rate"].get<std::string>());
    const std::int64_t baseFrames = base.first;
    const std::int64_t baseSeconds = base.second;
    const auto [averageFrames, averageSeconds] =
        rateOf(stream["avg_frame_rate"].get<std::string>());
    const auto stored = *FrameDuration::make(baseSeconds, static_cast<std::int32_t>(baseFrames));
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    ASSERT_EQ(NominalFrameDuration::earlierRule(reader.stream()), stored);
    ASSERT_NE(1000 * baseSeconds % baseFrames, 0) << "whole milliseconds";
    EXPECT_EQ(MediaProbe::probe(movie).frameDuration, *FrameDuration::make(25, 6000));

    std::vector<std::int64_t> stamps; // ms
    const auto packets = probe(movie, "packet=pts", "-select_streams v")["packets"];
    for (const auto& packet : packets)
        stamps.push_back(packet["pts"].get<std::int64_t>());
    std::sort(stamps.begin(), stamps.end());
    const std::int64_t spare = std::llround(1000.0 * static_cast<double>(averageSeconds) /
                                            static_cast<double>(averageFrames)) /
                               4;
    // The picture shown then at frame n, and the one the nearest millisecond would show.
    const auto pictureBy = [&](std::int64_t latest) {
        return static_cast<int>(
            (std::upper_bound(stamps.begin(), stamps.end(), latest) - stamps.begin() - 1) % 256);
    };
    const auto shownThen = [&](std::int64_t n) {
        return pictureBy(1000 * n * baseSeconds / baseFrames + spare);
    };
    const auto nearest = [&](std::int64_t n) {
        return pictureBy((2000 * n * baseSeconds + baseFrames) / (2 * baseFrames) + spare);
    };
    // The swing starts where the two part.
    std::int64_t first = 0;
    while (first < 1200 && shownThen(first) == nearest(first))
        ++first;
    ASSERT_LT(first, 1200);
    std::vector<int> then;
    for (std::int64_t n = first; n < first + 4; ++n)
        then.push_back(shownThen(n));

    std::vector<int> read;
    reader.readFrames(first, 4, stored, [&](std::int64_t, const VideoFrame& f) {
        read.push_back(numberOf(f, 1));
        return true;
    });
    EXPECT_EQ(read, then);

    TempFolder folder;
    const auto proxy = folder / "proxy.mov";
    ProxyGenerator({.threads = 1}).generate(movie, {first, first + 3}, proxy, {}, {}, stored);
    EXPECT_EQ(numbersIn(proxy), then);
    std::mutex mutex;
    std::pair<std::int64_t, int> last{-1, -1};
    FrameAccuratePlayer player(proxy, stored, [&](std::int64_t frame, const VideoFrame& picture) {
        std::lock_guard lock(mutex);
        last = {frame, numberOf(picture, 4)};
    });
    ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
    for (std::int64_t k = 0; k < 4; ++k) {
        player.seek(k).wait();
        std::lock_guard lock(mutex);
        EXPECT_EQ(last, (std::pair{k, then[static_cast<std::size_t>(k)]}));
    }

    ClipExporter::Options lightly;
    lightly.threads = 1;
    const ExportOptions fourFrames{{0, 3},       1,    1, ExportCodec::h264, ExportContainer::mp4,
                                   std::nullopt, false};
    const auto clip = folder / "clip.mp4";
    ClipExporter(lightly).exportClip(movie, first, clip, fourFrames, {}, {}, {}, stored);
    EXPECT_EQ(numbersIn(clip), then);
    std::vector<int> stills;
    for (const auto& still :
         KeyFrameExtractor::extract(movie, {first, first + 1, first + 2, first + 3}, stored, 0))
        stills.push_back(numberOf(still.image));
    EXPECT_EQ(stills, then);
}

// Fingerprints stored on the grid found before (a thousandth slower rate taken for the whole one,
// or the whole one for its twin) and counted then still find their source; another count does
// not.
TEST(CameraGrid, FingerprintsStoredOnTheGridFoundBeforeStillFindTheirSource)
{
    const auto all = recipes();
    const auto named = [&](const std::string& name) {
        return *std::find_if(all.begin(), all.end(),
                             [&](const Recipe& r) { return r.name == name; });
    };
    const auto phone = movieOf(named("30 fps phone clip, 10 s"));
    const double phoneSeconds =
        std::stod(probe(phone, "stream=duration", "-select_streams v")["streams"][0]["duration"]
                      .get<std::string>());
    const struct {
        std::filesystem::path movie;
        FrameDuration grid;
        std::int64_t count;
    } before[] = {
        // Matroska at 239.76 fps on a grid of 240, counted to its last picture's frame.
        {movieOf(named("239.76 fps in Matroska")), *FrameDuration::make(25, 6000), 1301},
        // A 30 fps phone clip taken for 29.97 fps, counted by its video's length.
        {phone, ntsc, std::llround(phoneSeconds * 30000 / 1001)},
    };
    for (const auto& b : before) {
        SCOPED_TRACE(b.movie.string());
        const auto now = SourceFingerprinter::fingerprint(b.movie);
        ASSERT_TRUE(now);
        ASSERT_FALSE(now->frameDuration.isSameDuration(b.grid));
        for (const auto& [count, outcome] :
             {std::pair{b.count, SourceResolution::Outcome::original},
              std::pair{b.count + 7, SourceResolution::Outcome::proxyOriginalDiffers}}) {
            SwingModel::SourceFingerprint stored = *now;
            stored.frameDuration = b.grid;
            stored.frameCount = count;
            const SwingModel::SourceExpectation expectation{stored, b.grid, 64, 32, 0};
            EXPECT_EQ(SourceResolver::resolve({b.movie}, "proxy.mov", expectation).outcome, outcome)
                << count;
        }
    }
}

// A swing stored by the version that took FFmpeg's base rate 82/3 for a 27.3 fps camera on 90000
// ticks: every frame of its stored grid shows what that version showed, its pictures nearest
// the stored grid's points with a quarter of the stored frame to spare, though the probe now
// finds the camera's own 273/10.
TEST(CameraGrid, AStoredGridOtherThanTheCamerasShowsWhatItShowed)
{
    const Recipe r{.name = "27.3 fps at 90000",
                   .frames = 273,
                   .seconds = 10,
                   .timescale = 90000,
                   .pictures = 1300,
                   .expected = *FrameDuration::make(3000, 90000 * 273 / 90)};
    const auto movie = movieOf(r);
    ASSERT_EQ(MediaProbe::probe(movie).frameDuration,
              *NominalFrameDuration::exact({273, 10}, 90000));
    const auto stored = *FrameDuration::make(3, 82);
    // The pictures' stamps, and what that version showed at frame n of the stored grid.
    std::vector<std::int64_t> stamps;
    for (std::int64_t n = 0; n < r.pictures; ++n)
        stamps.push_back((2 * n * 900000 + 273) / (2 * 273));
    const __int128 top = 3 * 90000, bottom = 82; // a stored frame, in ticks
    const auto tick = [&](std::int64_t n) {
        return static_cast<std::int64_t>((2 * n * top + bottom) / (2 * bottom));
    };
    const auto shownThen = [&](std::int64_t n) {
        const std::int64_t latest = std::max(
            tick(n) + static_cast<std::int64_t>(top / (4 * bottom)), (tick(n) + tick(n + 1)) / 2);
        return static_cast<int>(
            (std::upper_bound(stamps.begin(), stamps.end(), latest) - stamps.begin() - 1) % 256);
    };
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::vector<std::int64_t> wrong;
    reader.readFrames(0, 1190, stored, [&](std::int64_t n, const VideoFrame& f) {
        if (numberOf(f, 1) != shownThen(n))
            wrong.push_back(n);
        return true;
    });
    EXPECT_EQ(wrong, std::vector<std::int64_t>{});
}

namespace {

/// Every reader of a swing stored on `stored` over `movie` shows on each frame n the picture
/// numbered `then[n]`, as the review movie made when it was stored shows it: the walk, the review
/// movie made again, and from each of `around` on, four frames read afresh by stills, the panel
/// reader, a clip, the player of the review movie, and (where the stored frames show what the
/// camera's grid shows at their times, `jumps`) a jump to each frame's time in the recording.
void expectEveryReaderShows(const std::filesystem::path& movie, const FrameDuration& stored,
                            const std::vector<int>& then, const std::vector<std::int64_t>& around,
                            bool jumps)
{
    const auto frames = static_cast<std::int64_t>(then.size());
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    EXPECT_EQ(reader.frameCount(stored), frames);
    std::vector<int> walked;
    reader.readFrames(0, frames + 5, stored, [&](std::int64_t, const VideoFrame& f) {
        walked.push_back(numberOf(f, 1));
        return true;
    });
    EXPECT_EQ(walked, then);
    TempFolder folder;
    const auto proxy = folder / "proxy.mov";
    const ProxyGenerator generator({.threads = 1});
    EXPECT_EQ(generator.generate(movie, {0, frames - 1}, proxy, {}, {}, stored).frameCount, frames);
    EXPECT_EQ(numbersIn(proxy), then);

    ClipExporter::Options lightly;
    lightly.threads = 1;
    for (const std::int64_t first : around) {
        SCOPED_TRACE(first);
        const std::vector<int> expected(then.begin() + first, then.begin() + first + 4);
        if (jumps) {
            std::vector<int> jumped;
            for (std::int64_t n = first; n < first + 4; ++n) {
                VideoFrameReader fresh(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
                const auto picture = fresh.frameAt(stored.presentationTime(n));
                jumped.push_back(picture ? numberOf(*picture, 1) : -1);
            }
            EXPECT_EQ(jumped, expected);
        }
        std::vector<int> stills;
        for (const auto& still :
             KeyFrameExtractor::extract(movie, {first, first + 1, first + 2, first + 3}, stored, 0))
            stills.push_back(numberOf(still.image));
        EXPECT_EQ(stills, expected);
        std::vector<int> read;
        EXPECT_TRUE(PanelReader::eachFrame(
            movie, {first, first + 1, first + 2, first + 3}, stored, {},
            [&](std::int64_t, const cv::Mat& frame) { read.push_back(numberOf(frame)); }));
        EXPECT_EQ(read, expected);
        const ExportOptions fourFrames{
            {0, 3}, 1, 1, ExportCodec::h264, ExportContainer::mp4, std::nullopt, false};
        const auto clip = folder / ("clip" + std::to_string(first) + ".mp4");
        ClipExporter(lightly).exportClip(movie, first, clip, fourFrames, {}, {}, {}, stored);
        EXPECT_EQ(numbersIn(clip), expected);

        std::mutex mutex;
        std::pair<std::int64_t, int> last{-1, -1};
        FrameAccuratePlayer player(proxy, stored,
                                   [&](std::int64_t frame, const VideoFrame& picture) {
                                       std::lock_guard lock(mutex);
                                       last = {frame, numberOf(picture, 4)};
                                   });
        ASSERT_TRUE(player.waitUntilReady(std::chrono::seconds(120)));
        for (std::int64_t n = first; n < first + 4; ++n) {
            player.seek(n).wait();
            std::lock_guard lock(mutex);
            EXPECT_EQ(last, (std::pair{n, then[static_cast<std::size_t>(n)]}));
        }
    }
}

} // namespace

// Swings stored before grids were exact, on the camera's frame rounded to whole ticks: every
// reader shows on each stored frame the picture the review movie made by the version before
// shows, read on the camera's grid: the picture shown at the frame's time there. Each table is
// what that version (built and run on the very recording made here) showed on every frame, by its
// walk and in its review movie alike: picture n + shift from each frame listed on.
TEST(CameraGrid, AGridOfWholeTicksNearTheCamerasShowsWhatItsReviewMovieShows)
{
    const struct {
        Recipe recording;
        FrameDuration stored;
        std::int64_t frames;
        std::vector<std::pair<std::int64_t, int>> shifts; // from frame, picture n + shift
    } swings[] = {
        {{.name = "144 fps in Matroska",
          .frames = 144,
          .seconds = 1,
          .timescale = 1000,
          .pictures = 300,
          .container = "mkv"},
         *FrameDuration::make(7, 1000),
         298,
         {{99, 1}, {224, 2}}},
        {{.name = "499 fps in milliseconds",
          .frames = 499,
          .seconds = 1,
          .timescale = 1000,
          .pictures = 600},
         *FrameDuration::make(2, 1000),
         601,
         {{125, -1}}},
    };
    for (const auto& s : swings) {
        SCOPED_TRACE(s.recording.name);
        const auto movie = movieOf(s.recording);
        const auto grid = MediaProbe::probe(movie).frameDuration;
        ASSERT_FALSE(grid.isSameDuration(s.stored));
        std::vector<int> then;
        for (std::int64_t n = 0; n < s.frames; ++n) {
            int shift = 0;
            for (const auto& [from, by] : s.shifts)
                if (n >= from)
                    shift = by;
            then.push_back(static_cast<int>((n + shift) % 256));
        }
        // Around where the stored frames part from the pictures' own.
        std::vector<std::int64_t> around;
        for (const auto& shift : s.shifts)
            around.push_back(shift.first - 2);
        expectEveryReaderShows(movie, s.stored, then, around, true);
    }
}

// A slow-motion clip cut from a longer recording with its stamps kept (its first picture at
// 15 ms, the stamps cut down to milliseconds from the longer recording's start) was read on
// twice its rate, 960 fps, counted from that first picture, each stamp taken as rounded: a swing
// stored then on 960 fps shows what its review movie shows, though the clip is now read on its
// own 480 fps. That version (built and run on this very recording) showed every picture on two
// frames, but in every twelve the sixth on one and the eleventh on three.
TEST(CameraGrid, ASwingStoredOnTwiceTheRateOfACutRecordingShowsWhatItsReviewMovieShows)
{
    const auto movie = cutKeptNumberedMovie();
    const auto stored = *FrameDuration::make(25, 24000);
    ASSERT_EQ(MediaProbe::probe(movie).frameDuration, *NominalFrameDuration::exact({480, 1}, 1000));
    std::vector<int> then;
    for (int k = 0; k < cutKeptPictures; ++k) {
        const int frames = k == cutKeptPictures - 1 ? 1 : k % 12 == 5 ? 1 : k % 12 == 10 ? 3 : 2;
        then.insert(then.end(), static_cast<std::size_t>(frames), k % 256);
    }
    ASSERT_EQ(then.size(), 2399U);
    // Where a picture is on one frame, and where one is on three.
    expectEveryReaderShows(movie, stored, then, {9, 19, 1197}, false);
}

// A 240 fps phone clip at 600 ticks (two and a half a frame) where, in every hundred pictures,
// the second and third are stamped a tick late and the ninth to the eleventh a tick early: on the
// grid of 240 fps, stamps taken either way to their ticks, two pairs of pictures fall to one frame
// each beside one empty frame, and a picture could never be shown. The recording is read on
// twice its rate, where every picture is shown in its order; a swing stored on 240 fps, when that
// was the grid found, shows on each frame what it showed then.
TEST(CameraGrid, ARateWhoseGridLeavesAPictureUnshownIsReadOnTwiceItsRate)
{
    Recipe r{.name = "240 fps at 600, pictures a tick late and early in every hundred",
             .frames = 240,
             .seconds = 1,
             .timescale = 600,
             .pictures = 1200,
             .expected = *NominalFrameDuration::exact({480, 1}, 600)};
    const auto moved = [](std::int64_t n) {
        const std::int64_t k = n % 100;
        return k == 1 || k == 2 ? 1 : k >= 8 && k <= 10 ? -1 : 0;
    };
    for (int n = 0; n < r.pictures; ++n)
        if (moved(n) != 0)
            r.moved.emplace_back(n, moved(n));
    const auto movie = movieOf(r);
    const auto frameDuration = MediaProbe::probe(movie).frameDuration;
    ASSERT_EQ(frameDuration, r.expected);
    std::vector<std::int64_t> stamps;
    for (std::int64_t n = 0; n < r.pictures; ++n)
        stamps.push_back((2 * n * 600 + 240) / 480 + moved(n));
    for (const bool truncated : {false, true})
        ASSERT_EQ(NominalFrameDuration::neverShown(stamps, {{240, 1}, truncated}, 600), 12);

    // Every picture in its order, each on a frame or two of its own.
    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::int64_t handed = 0;
    const std::vector<int> shown = picturesInTurn(reader, frameDuration, handed);
    EXPECT_EQ(handed, 2 * r.pictures - 1);
    std::vector<int> every;
    for (std::int64_t n = 0; n < r.pictures; ++n)
        every.push_back(static_cast<int>(n % 256));
    EXPECT_EQ(shown, every);

    // Frame n of 240 fps showed the last picture stamped by the midpoint to frame n + 1, where
    // two pictures nearest one frame beside an empty one parted.
    const __int128 top = 600, bottom = 240;
    const auto gridTick = [&](__int128 m) { return (2 * m * top + bottom) / (2 * bottom); };
    const auto lastStamp = [&](__int128 m) {
        return NominalFrameDuration::lastStampOf(m, top, bottom, false);
    };
    const auto shownThen = [&](std::int64_t n) {
        auto latest = static_cast<std::int64_t>(lastStamp(n));
        if (const auto parted = NominalFrameDuration::partedLatest(n, stamps, gridTick, lastStamp))
            latest = *parted;
        return static_cast<int>(
            (std::upper_bound(stamps.begin(), stamps.end(), latest) - stamps.begin() - 1) % 256);
    };
    EXPECT_EQ(shownThen(8), 9);
    const auto stored = *NominalFrameDuration::exact({240, 1}, 600);
    std::vector<std::int64_t> wrong;
    reader.readFrames(0, r.pictures - 1, stored, [&](std::int64_t n, const VideoFrame& f) {
        if (numberOf(f, 1) != shownThen(n))
            wrong.push_back(n);
        return true;
    });
    EXPECT_EQ(wrong, std::vector<std::int64_t>{});
    // Its fingerprint as stored then, 1,200 frames of 240 fps, still finds it.
    const auto fingerprints = SourceFingerprinter::fingerprintsOn(movie, stored);
    EXPECT_TRUE(std::any_of(fingerprints.begin(), fingerprints.end(),
                            [&](const auto& f) { return f.frameCount == r.pictures; }));
}

// A slow-motion clip cut from a longer recording with its stamps kept (`cutKeptNumberedMovie`):
// the readers count its frames from its first stamp, 15 ms, where that picture's time was
// 14.58 ms. So counted, its stamps lie up to a millisecond before the points of 480 fps, as
// stamps cut down to their ticks lie: taken as rounded, every later picture moved by a fifth of
// a frame and 100 of them were never shown, and it was read on twice its rate. Taken as cut down
// from there, it is read on its own rate, each frame its picture.
TEST(CameraGrid, ARecordingCutWithItsStampsKeptShowsEveryPicture)
{
    const auto movie = cutKeptNumberedMovie();
    const auto frameDuration = MediaProbe::probe(movie).frameDuration;
    EXPECT_EQ(frameDuration, *NominalFrameDuration::exact({480, 1}, 1000));
    std::vector<std::int64_t> stamps;
    for (std::int64_t n = 0; n < cutKeptPictures; ++n)
        stamps.push_back(((n + 7) * 2000 + 480) / 960);
    ASSERT_EQ(stamps.front(), 15);
    EXPECT_EQ(NominalFrameDuration::neverShown(stamps, {{480, 1}, false}, 1000), 100);
    EXPECT_EQ(NominalFrameDuration::neverShown(stamps, {{480, 1}, true}, 1000), 0);

    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::int64_t handed = 0;
    const std::vector<int> shown = picturesInTurn(reader, frameDuration, handed);
    EXPECT_EQ(handed, cutKeptPictures);
    std::vector<int> every;
    for (int n = 0; n < cutKeptPictures; ++n)
        every.push_back(n % 256);
    EXPECT_EQ(shown, every);
}

// A real numbered recording of stamps jittered past half a frame with their ticks' rounding (the
// generator's camera of seed 41300, 904 fps at 2997 ticks cut down, 224 pictures). Its own grid
// shows every picture only as the readers part two pictures nearest one frame beside an empty
// one; the probe once read it at 1495.8 fps, a grid of chance that split its frames. Now a grid
// the stamps cannot tell from the camera's (parting from 904 fps by less than half a frame over
// them), with a frame for each picture, and the reader shows each picture in its order.
TEST(CameraGrid, StampsJitteredPastHalfAFrameAreReadOnTheCamerasGrid)
{
    constexpr int pictures = MediaFixtures::jitteredPastHalfPictures;
    const auto movie = MediaFixtures::jitteredPastHalfNumberedMovie();
    const auto properties = MediaProbe::probe(movie);
    const double camera = 1.0 / 904;
    EXPECT_LT(std::fabs(properties.frameDuration.seconds(1) - camera) * (pictures - 1), camera / 2)
        << properties.frameDuration.value() << "/" << properties.frameDuration.timescale();
    EXPECT_EQ(properties.frameCount, pictures);

    VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::int64_t handed = 0;
    const std::vector<int> shown = picturesInTurn(reader, properties.frameDuration, handed);
    EXPECT_EQ(handed, pictures);
    std::vector<int> every;
    for (int n = 0; n < pictures; ++n)
        every.push_back(n);
    EXPECT_EQ(shown, every);
}

// Fingerprints as earlier versions stored them, each counted by the rule of its version: up to
// the last picture stamped before the video's length ends (a writer that times the video by its
// decoding order ends it before the last pictures where B-pictures follow a drop), or up to the
// last picture with a quarter of the stored grid's own frame to spare where that version took it
// for the camera's. Each swing finds its source; a count no version wrote is another video. On
// the grid found now, every stored frame shows the picture it showed then.
TEST(CameraGrid, FingerprintsCountedByEarlierVersionsStillFindTheirSource)
{
    const Recipe clip{.name = "30 fps phone clip, jittered, drops, the picture before the last "
                              "dropped",
                      .frames = 30,
                      .seconds = 1,
                      .timescale = 600,
                      .pictures = 1800,
                      .jitter = 4,
                      .dropModulus = 23,
                      .dropBeforeLast = true,
                      .bPictures = true};
    Recipe phone = clip;
    phone.name = "30 fps phone clip, dropped as phones drop, the picture before the last too";
    phone.jitter = 0;
    phone.dropModulus = 0;
    phone.phoneDrops = true;
    const auto capture = [](int timescale, int run, std::uint64_t seed) {
        return Recipe{.name = "60 fps screen recording of changes at " + std::to_string(timescale),
                      .frames = 60,
                      .seconds = 1,
                      .timescale = timescale,
                      .pictures = 720,
                      .bPictures = true,
                      .changedInRuns = run,
                      .changedRunsSeed = seed};
    };
    // Each grid and count is what the probe and SourceFingerprinter of the version named,
    // built and run on the very recording made here, gave. The versions before those counting
    // within the video's length counted the length over the frame (1799, 1799, 719, 719, 707:
    // found by that rule); this one counts to the last picture on the camera's grid (1800,
    // 1800, 720, 720, 720).
    const struct {
        Recipe recording;
        FrameDuration grid;
        std::int64_t count;
        const char* version;
    } stored[] = {
        {clip, thirty, 1798, "counting within the video's length"},
        {phone, thirty, 1798, "counting within the video's length"},
        {capture(90000, 3, 0), *FrameDuration::make(1500, 90000), 717,
         "counting within the video's length"},
        {capture(15360, 3, 0), *FrameDuration::make(256, 15360), 717,
         "counting within the video's length"},
        {capture(90000, 0, 2), *FrameDuration::make(1500, 90000), 705,
         "counting within the video's length"},
        {capture(90000, 0, 2), *FrameDuration::make(176750, 3690000), 251,
         "counting to the last picture on the 20.9 fps grid it found"},
    };
    for (const auto& s : stored) {
        const auto& r = s.recording;
        const auto movie = movieOf(r);
        SCOPED_TRACE(r.name + ", stored " + s.version);
        const auto now = SourceFingerprinter::fingerprint(movie);
        ASSERT_TRUE(now);
        for (const auto& [count, outcome] :
             {std::pair{s.count, SourceResolution::Outcome::original},
              std::pair{s.count - 1, SourceResolution::Outcome::proxyOriginalDiffers}}) {
            SwingModel::SourceFingerprint fingerprint = *now;
            fingerprint.frameDuration = s.grid;
            fingerprint.frameCount = count;
            const SwingModel::SourceExpectation expectation{fingerprint, s.grid, 64, 32, 0};
            EXPECT_EQ(SourceResolver::resolve({movie}, "proxy.mov", expectation).outcome, outcome)
                << count;
        }
        // A grid other than the camera's is read on the camera's (see
        // AStoredGridOtherThanTheCamerasShowsWhatItShowed for one within a twentieth of it).
        if (!now->frameDuration.isSameDuration(s.grid))
            continue;
        // Every stored frame, read in turn and sought one by one, shows the last picture kept by
        // its time, as it did then.
        VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        std::vector<std::int64_t> wrong;
        const auto handed =
            reader.readFrames(0, s.count, s.grid, [&](std::int64_t n, const VideoFrame& f) {
                if (numberOf(f, 1) != r.numberAt(n))
                    wrong.push_back(n);
                return true;
            });
        EXPECT_EQ(handed, s.count);
        VideoFrameReader seeker(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        for (std::int64_t n = s.count - 1; n >= 0; n -= n > s.count - 8 ? 1 : 53) {
            const auto picture = seeker.frameAt(s.grid.presentationTime(n));
            ASSERT_TRUE(picture) << n;
            if (numberOf(*picture, 1) != r.numberAt(n))
                wrong.push_back(n);
        }
        EXPECT_EQ(wrong, std::vector<std::int64_t>{});
    }
}
