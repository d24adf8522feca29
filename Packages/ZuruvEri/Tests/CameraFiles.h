#pragma once

// Cameras written as real recordings: each picture shows its number, stamped with the time a
// camera gave it, coded with or without B-pictures as H.264 or HEVC, in MPEG-4, QuickTime or a
// Matroska copy (whole milliseconds). Then read back as a golfer's recording is read: the probe's
// frame duration and frame count, and the picture each frame shows through a VideoFrameReader.

#include "CameraGenerator.h"
#include "MediaFixtures.h"
#include "NumberedPictures.h"

#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace CameraFiles {

/// How a recording's pictures are coded and held.
struct Holding {
    /// "mp4", "mov", or "mkv": a copy (`-c copy`) of the MPEG-4 file of the same coding, its
    /// stamps taken to whole milliseconds as the copy writes them.
    std::string container = "mp4";
    /// Pictures coded as B-pictures between two others (`-bf`): decoded after the later one,
    /// so the decoding order's times are not the pictures' own.
    int bPictures = 0;
    bool hevc = false;
    /// Matroska written straight by the encoder rather than copied: for gaps longer than an
    /// MPEG-4 index holds (2^32 ticks).
    bool direct = false;

    std::string name() const
    {
        return (hevc ? "HEVC" : "H.264") + std::string(" with ") + std::to_string(bPictures) +
               " B-pictures in " + container;
    }
};

/// The filter that stamps the pictures of a numbered source, picture k with `stamps[k]` (ticks
/// of 1/`ticks` s, ascending, none before zero): a tree of choices by the picture's number, which
/// FFmpeg evaluates down one branch, so that thousands of stamps cost a few steps a picture.
inline std::string stampsFilter(const std::vector<std::int64_t>& stamps, std::int64_t ticks)
{
    std::string expression;
    const auto add = [&](const auto& self, std::size_t from, std::size_t to) -> void {
        if (to - from == 1) {
            expression += std::to_string(stamps[from]);
            return;
        }
        const std::size_t middle = from + (to - from) / 2;
        expression += "if(lt(N\\," + std::to_string(middle) + ")\\,";
        self(self, from, middle);
        expression += "\\,";
        self(self, middle, to);
        expression += ")";
    };
    add(add, 0, stamps.size());
    return "settb=1/" + std::to_string(ticks) + ",setpts='" + expression + "'";
}

/// The coding arguments of `holding` (its container aside) for stamps of 1/`ticks` s, every
/// stamp written as it is and the track's time scale the stamps' own.
inline std::string codingArguments(const Holding& holding, std::int64_t ticks)
{
    const std::string b = std::to_string(holding.bPictures);
    const std::string t = std::to_string(ticks);
    std::string arguments = holding.hevc
                                ? "-c:v libx265 -preset ultrafast -tag:v hvc1 -x265-params "
                                  "log-level=error:pools=1:frame-threads=1:keyint=30:bframes=" +
                                      b + (holding.bPictures ? ":b-adapt=0" : "")
                                : "-c:v libx264 -preset ultrafast -g 30 -bf " + b +
                                      (holding.bPictures ? " -b_strategy 0" : "");
    arguments += " -pix_fmt yuv420p -fps_mode passthrough -enc_time_base 1/" + t;
    return holding.container == "mkv" ? arguments : arguments + " -video_track_timescale " + t;
}

/// A recording of numbered pictures, picture k (its number k, going round every 256) stamped
/// `stamps[k]` in ticks of 1/`ticks` s (ascending, none before zero), held as `holding` says.
/// Shared by every test and process (see `sharedFixture`).
inline std::filesystem::path recording(const std::vector<std::int64_t>& stamps, std::int64_t ticks,
                                       const Holding& holding)
{
    using namespace MediaFixtures;
    if (holding.container == "mkv" && !holding.direct) {
        Holding source = holding;
        source.container = "mp4";
        const auto original = recording(stamps, ticks, source);
        return sharedFixture("camera in matroska, copied from " + original.string(), "mkv",
                             [&](const std::filesystem::path& path) {
                                 ffmpeg("-i " + quoted(original) + " -c copy", path);
                             });
    }
    // The filters go in a script: thousands of stamps are more than a command line holds.
    const std::string filters = std::string(numberDrawing) + "," + stampsFilter(stamps, ticks);
    const std::string arguments = codingArguments(holding, ticks);
    return sharedFixture("camera " + std::to_string(stamps.size()) + " " + filters + arguments,
                         holding.container, [&](const std::filesystem::path& path) {
                             const std::filesystem::path script = path.string() + ".filters";
                             std::ofstream(script) << filters;
                             try {
                                 ffmpeg(numberedSource + std::to_string(stamps.size()) +
                                            " -filter_script:v " + MediaFixtures::quoted(script) +
                                            " " + arguments,
                                        path);
                             } catch (...) {
                                 std::filesystem::remove(script);
                                 throw;
                             }
                             std::filesystem::remove(script);
                         });
}

/// `camera`'s stamps as they can be written: its first `most` stamps, a first stamped before
/// zero at zero (as muxers write it); nothing where two would then share a tick.
inline std::optional<CameraGenerator::Camera> writable(CameraGenerator::Camera camera,
                                                       std::size_t most)
{
    if (camera.stamps.size() > most) {
        camera.stamps.resize(most);
        camera.numbers.resize(most);
    }
    for (std::int64_t& stamp : camera.stamps)
        stamp = std::max<std::int64_t>(stamp, 0);
    if (camera.stamps.size() < 3 || std::adjacent_find(camera.stamps.begin(), camera.stamps.end(),
                                                       [](std::int64_t a, std::int64_t b) {
                                                           return a >= b;
                                                       }) != camera.stamps.end())
        return std::nullopt;
    return camera;
}

/// A phone's 100 fps on 600 ticks, every stamp jittered by up to 0.44 of a frame: the
/// generator's camera of seed 27140, its first 600 pictures, on the 600 ticks it was stamped
/// with (the generator holds its Matroska copy). Two pictures jittered onto one stamp are one,
/// so picture 316 is not held.
inline CameraGenerator::Camera jitteredPhoneAt100()
{
    const CameraGenerator::Camera generated = CameraGenerator::generate(27140);
    CameraGenerator::Camera camera;
    camera.rate = {100, 1};
    camera.timescale = 600;
    camera.pictures = 600;
    for (std::size_t k = 0; generated.numbers[k] < 600; ++k) {
        camera.stamps.push_back(std::max<std::int64_t>(
            CameraGenerator::floorDiv(static_cast<__int128>(generated.stamps[k]) * 1200 + 1000,
                                      2000),
            0));
        camera.numbers.push_back(generated.numbers[k]);
    }
    return camera;
}

/// `camera` as its Matroska copy holds it: its stamps to the nearest millisecond (halves up, as
/// the copy rounds them).
inline CameraGenerator::Camera inMilliseconds(CameraGenerator::Camera camera)
{
    if (camera.matroska)
        return camera;
    for (std::int64_t& stamp : camera.stamps)
        stamp = CameraGenerator::floorDiv(static_cast<__int128>(stamp) * 2000 + camera.timescale,
                                          2 * camera.timescale);
    camera.matroska = true;
    return camera;
}

/// A recording as a golfer's is read: the probe's frame duration and frame count, and the number
/// each frame shows as a reader hands every frame in turn.
struct Reading {
    SwingModel::FrameDuration frameDuration;
    std::int64_t frameCount = 0;
    std::vector<int> shown;

    std::string gridText() const
    {
        return std::to_string(frameDuration.value()) + "/" +
               std::to_string(frameDuration.timescale()) + " s (" +
               std::to_string(frameDuration.framesPerSecond()) + " fps), " +
               std::to_string(frameCount) + " frames";
    }
};

/// Reads `file` so: its frames up to `most` (a grid far finer than the camera's can count
/// billions of frames, which no test needs to walk to see that it is wrong).
inline Reading read(const std::filesystem::path& file, std::int64_t most = 100'000)
{
    const auto properties = ZuruvEri::MediaProbe::probe(file);
    Reading reading{properties.frameDuration, properties.frameCount, {}};
    ZuruvEri::VideoFrameReader reader(file, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    reader.readFrames(0, std::min(reading.frameCount, most), reading.frameDuration,
                      [&](std::int64_t, const ZuruvEri::VideoFrame& picture) {
                          reading.shown.push_back(MediaFixtures::numberOf(picture, 1));
                          return true;
                      });
    return reading;
}

/// What the frames of a reading do to `pictures` numbered pictures: how many no frame shows,
/// and how many frames show a picture before the one the frame before showed. Numbers go round
/// every 256 pictures: a step forward of less than half that is taken as one.
struct Shown {
    std::int64_t neverShown = 0;
    std::int64_t backwards = 0;
};

inline Shown picturesShown(const std::vector<int>& shown, std::int64_t pictures)
{
    std::vector<bool> seen(static_cast<std::size_t>(pictures));
    Shown result;
    std::int64_t at = 0; // the picture the last frame showed
    for (std::size_t n = 0; n < shown.size(); ++n) {
        const std::int64_t step = ((shown[n] - at) % 256 + 256) % 256;
        if (n == 0)
            at = shown[0];
        else if (step < 128)
            at += step;
        else {
            ++result.backwards;
            at -= 256 - step;
        }
        if (at >= 0 && at < pictures)
            seen[static_cast<std::size_t>(at)] = true;
    }
    result.neverShown = std::count(seen.begin(), seen.end(), false);
    return result;
}

/// The frames of a reading whose picture is not the camera's picture of that frame: picture k
/// of `numbers` (the camera's frame of each picture, ascending, the first frame 0) from its frame
/// until the next picture's; the first such frame in `first`. Frames missing from the reading, or
/// beyond the camera's last picture, count as wrong.
inline std::int64_t wrongFrames(const std::vector<int>& shown,
                                const std::vector<std::int64_t>& numbers, std::int64_t& first)
{
    const std::int64_t frames = numbers.back() + 1;
    std::int64_t wrong = 0;
    first = -1;
    std::size_t k = 0;
    for (std::int64_t n = 0; n < std::max<std::int64_t>(frames, std::ssize(shown)); ++n) {
        while (k + 1 < numbers.size() && numbers[k + 1] <= n)
            ++k;
        const bool right = n < frames && n < std::ssize(shown) &&
                           shown[static_cast<std::size_t>(n)] == static_cast<int>(k % 256);
        if (!right && wrong++ == 0)
            first = n;
    }
    return wrong;
}

} // namespace CameraFiles
