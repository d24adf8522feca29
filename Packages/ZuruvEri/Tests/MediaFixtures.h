#pragma once

// Tiny movies made on the spot with the ffmpeg command-line tool, and ffprobe as the judge.

#include "CameraGenerator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace MediaFixtures {

/// A fresh folder under the system temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("zuruveri-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string quoted(const std::filesystem::path& p)
{
    std::string out = "'";
    for (char c : p.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

/// Runs a shell command; returns its standard output, throws when it fails.
inline std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    if (pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    return output;
}

/// `ffmpeg -y <arguments> <output>`, quietly, single-threaded encoders to stay light.
inline std::filesystem::path ffmpeg(const std::string& arguments,
                                    const std::filesystem::path& output)
{
    run("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " -threads 1 " +
        quoted(output));
    return output;
}

/// A fixture made once and shared by every test program and test process: kept under the system
/// temporary folder, named by a hash of `key`, which must describe everything that makes the
/// file (a changed recipe gets a new name). `make` writes the file it is given. Concurrent makers
/// each write their own file, and the first to link it under the shared name wins: the name,
/// once there, always holds the same complete file (a test may keep its inode, as a bookmark
/// does), and every loser removes its own copy and uses the winner's.
inline std::filesystem::path
sharedFixture(const std::string& key, const std::string& extension,
              const std::function<void(const std::filesystem::path&)>& make)
{
    const auto folder = std::filesystem::temp_directory_path() / "zuruveri-test-fixtures";
    std::filesystem::create_directories(folder);
    const std::string name = std::to_string(std::hash<std::string>{}(key));
    const auto path = folder / (name + "." + extension);
    if (std::filesystem::exists(path))
        return path;
    std::random_device random;
    const auto partial = folder / (name + "-" + std::to_string(random()) + "." + extension);
    try {
        make(partial);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
    // link() never replaces an existing name, unlike rename().
    const int linked = ::link(partial.c_str(), path.c_str());
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    if (linked != 0 && error != EEXIST)
        throw std::system_error(error, std::generic_category(), "cannot share " + path.string());
    return path;
}

/// A test-pattern movie: `seconds` long, `size` ("WxH"), `rate` ("30000/1001"), `codec`
/// ("libx264" or "libx265"), optionally with a sine tone and extra output arguments.
inline std::filesystem::path makeMovie(const std::filesystem::path& output, double seconds,
                                       const std::string& size, const std::string& rate,
                                       const std::string& codec = "libx264", bool withSound = false,
                                       const std::string& extra = {})
{
    std::string args =
        "-f lavfi -i testsrc2=s=" + size + ":r=" + rate + ":d=" + std::to_string(seconds);
    if (withSound)
        args += " -f lavfi -i sine=frequency=440:sample_rate=48000:d=" + std::to_string(seconds);
    args += " -c:v " + codec + " -pix_fmt yuv420p";
    if (codec == "libx265")
        args += " -x265-params log-level=error:pools=1:frame-threads=1 -tag:v hvc1";
    if (withSound)
        args += " -c:a aac -b:a 64k -shortest";
    args += " " + extra;
    return ffmpeg(args, output);
}

/// The first frame (or the one at `seconds`) as raw pixels, decoded and turned upright by ffmpeg.
inline std::string rawFrame(const std::filesystem::path& file, const std::string& pixelFormat,
                            double seconds = 0)
{
    return run("ffmpeg -hide_banner -loglevel error -nostdin -ss " + std::to_string(seconds) +
               " -i " + quoted(file) + " -frames:v 1 -f rawvideo -pix_fmt " + pixelFormat + " -");
}

} // namespace MediaFixtures

namespace MediaFixtures {

/// A movie whose frame n has the grey level 8·n (lossless, so the level survives), optionally
/// with a tone.
inline std::filesystem::path makeCountingMovie(const std::filesystem::path& path, int frames,
                                               const std::string& rate, bool withSound = false,
                                               const std::string& size = "32x16")
{
    std::string args = "-f lavfi -i color=black:s=" + size + ":r=" + rate;
    if (withSound)
        args += " -f lavfi -i sine=frequency=300:sample_rate=48000 -c:a aac -b:a 64k";
    return ffmpeg(args + " -frames:v " + std::to_string(frames) +
                      " -vf format=gray,geq=lum='N*8' -c:v libx264 -qp 0 -pix_fmt yuv444p -g 7" +
                      (withSound ? " -shortest" : ""),
                  path);
}

/// The filters that draw on each picture of `numberedSource` its number (see
/// `makeNumberedMovie`), and that source of black pictures itself, its count to follow.
inline constexpr const char* numberDrawing =
    "format=gray,geq=lum='255*mod(floor(N/pow(2\\,floor(X/8)))\\,2)'";
inline constexpr const char* numberedSource = "-f lavfi -i color=black:s=64x32:r=30 -frames:v ";

/// A movie of `frames` frames, 64×32 at 30 fps, whose frame n shows n in binary: eight upright
/// stripes 8 pixels wide, stripe b (from the left) white when bit b of n is set, else black.
/// It survives lossy coding and scaling, so a picture read back tells its frame exactly.
/// `codecArguments` choose the coding, e.g. `openGroups(...)`.
/// `retiming` filters run after the numbers are drawn (e.g. dropping and re-timing pictures).
inline std::filesystem::path makeNumberedMovie(const std::filesystem::path& path, int frames,
                                               const std::string& codecArguments,
                                               const std::string& retiming = {})
{
    return ffmpeg(numberedSource + std::to_string(frames) + " -vf \"" + numberDrawing +
                      (retiming.empty() ? "" : "," + retiming) + "\" " + codecArguments,
                  path);
}

/// Coding with open groups of pictures: a key frame every `keyInterval` frames whose group
/// starts with B-frames shown before it and predicted from the group before (leading pictures).
inline std::string openGroups(const std::string& codec, int keyInterval)
{
    const std::string common = "keyint=" + std::to_string(keyInterval) +
                               ":min-keyint=" + std::to_string(keyInterval) +
                               ":scenecut=0:bframes=3:b-adapt=0";
    if (codec == "libx265")
        return "-c:v libx265 -pix_fmt yuv420p -tag:v hvc1 -x265-params "
               "log-level=error:pools=1:frame-threads=1:open-gop=1:" +
               common;
    return "-c:v libx264 -pix_fmt yuv420p -x264-params open_gop=1:" + common;
}

/// A shared numbered movie of 32 frames coded with open groups, a key frame every 8 frames
/// (0, 8, 16, 24; each after the first with leading pictures): `codec` "libx265" or "libx264",
/// in a container of `extension`.
inline std::filesystem::path openGroupNumberedMovie(const std::string& codec,
                                                    const std::string& extension)
{
    const std::string arguments = openGroups(codec, 8);
    return sharedFixture(
        "numbered 32 " + arguments, extension,
        [&](const std::filesystem::path& path) { makeNumberedMovie(path, 32, arguments); });
}

/// A picture of a recording made as a phone makes them: the number it shows and its time in
/// ticks of 1/600 s.
struct TimedPicture {
    int number;
    std::int64_t ticks;
};

/// A phone's recording at 30 fps and a time scale of 600 (a frame every 20 ticks): pictures
/// 0 … 39 of a numbered movie, 5, 13 and 31 dropped, each stamped up to 4 ticks early or late,
/// and from picture 28 on taken 5 ticks (a quarter of a frame) later than its frame: up to 9
/// ticks late, nearer its own frame than the next.
inline std::vector<TimedPicture> phonePictures()
{
    constexpr std::array<int, 5> jitter = {0, 3, -4, 4, -3};
    std::vector<TimedPicture> pictures;
    for (int n = 0; n < 40; ++n)
        if (n != 5 && n != 13 && n != 31)
            pictures.push_back({n, 20 * n + jitter[n % 5] + (n >= 28 ? 5 : 0)});
    return pictures;
}

/// A shared recording of `phonePictures`, coded with open groups (a key frame every 8
/// pictures): `codec` "libx265" or "libx264", in a container of `extension` with a time scale of
/// 600. "mkv" copies the H.264 one into Matroska, whose pictures all carry one nominal duration.
inline std::filesystem::path phoneNumberedMovie(const std::string& codec,
                                                const std::string& extension)
{
    const auto pictures = phonePictures();
    if (extension == "mkv") {
        const auto source = phoneNumberedMovie("libx264", "mp4");
        return sharedFixture("phone numbered mkv of " + source.string(), extension,
                             [&](const std::filesystem::path& path) {
                                 ffmpeg("-i " + quoted(source) + " -c copy", path);
                             });
    }
    std::string kept, times;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        kept += (i ? "+" : "") + ("eq(n\\," + std::to_string(pictures[i].number) + ")");
        times += (i ? "+" : "") +
                 ("eq(N\\," + std::to_string(i) + ")*" + std::to_string(pictures[i].ticks));
    }
    const std::string retiming = "select='" + kept + "',settb=1/600,setpts='" + times + "'";
    const std::string arguments = openGroups(codec, 8) +
                                  " -fps_mode passthrough -enc_time_base 1/600"
                                  " -video_track_timescale 600";
    return sharedFixture("phone numbered " + retiming + arguments, extension,
                         [&](const std::filesystem::path& path) {
                             makeNumberedMovie(path, static_cast<int>(pictures.size()), arguments,
                                               retiming);
                         });
}

/// A numbered recording at a rate whose frame is not a whole number of ticks: `pictures`
/// pictures of `rate` ("240", "60000/1001"), picture n stamped at n frames in ticks of
/// 1/`timescale` s rounded down (2.5 ticks a picture at 240 fps on 600: 2 and 3 apart), or up
/// with `upperTick` (3 and 2 apart), coded with `keyInterval` pictures a group. Its numbers go
/// round every 256 pictures.
inline std::filesystem::path evenNumberedMovie(const std::string& rate, int timescale, int pictures,
                                               int keyInterval, bool upperTick = false)
{
    const std::string retiming = "settb=1/" + std::to_string(timescale) + ",setpts='" +
                                 (upperTick ? "ceil" : "floor") + "(N*" +
                                 std::to_string(timescale) + "/(" + rate + "))'";
    const std::string arguments =
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " + std::to_string(keyInterval) +
        " -fps_mode passthrough -enc_time_base 1/" + std::to_string(timescale) +
        " -video_track_timescale " + std::to_string(timescale);
    return sharedFixture("numbered " + std::to_string(pictures) + " " + retiming + arguments, "mov",
                         [&](const std::filesystem::path& path) {
                             makeNumberedMovie(path, pictures, arguments, retiming);
                         });
}

/// `pictures` numbered pictures stamped by the filters `retiming`, coded as H.264 in groups of 30
/// in an MP4 on a time scale of `timescale` with every stamp as they set it; kept as `name`.
inline std::filesystem::path retimedNumberedMovie(const std::string& name, int pictures,
                                                  const std::string& retiming, int timescale)
{
    const std::string ticks = std::to_string(timescale);
    const std::string arguments = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 "
                                  "-fps_mode passthrough -enc_time_base 1/" +
                                  ticks + " -video_track_timescale " + ticks;
    return sharedFixture(name + " " + retiming + arguments, "mp4",
                         [&](const std::filesystem::path& path) {
                             makeNumberedMovie(path, pictures, arguments, retiming);
                         });
}

/// A screen recording of a simulator at a rate of no standard: 300 numbered pictures at 27.3 fps
/// on a time scale of 90000, two in every 17 dropped in a pattern that repeats (picture n where
/// (5n² + 11n) mod 17 = 0, never the first or the last), so that the pictures kept also fall one
/// to a frame on a grid of 17 frames to 15.
inline constexpr int repeatingDropsPictures = 300;
inline bool keptOfRepeatingDrops(int n)
{
    return n == 0 || n == repeatingDropsPictures - 1 || (n * n * 5 + n * 11) % 17 != 0;
}
inline std::filesystem::path repeatingDropsNumberedMovie()
{
    const std::string last = std::to_string(repeatingDropsPictures - 1);
    const std::string retiming = "trim=end_frame=" + std::to_string(repeatingDropsPictures) +
                                 ",settb=1/90000,setpts='floor(N*900000/273+0.5)',select='eq(n\\,0)"
                                 "+eq(n\\," +
                                 last + ")+gt(mod(n*n*5+n*11\\,17)\\,0)'";
    return retimedNumberedMovie("numbered 27.3 fps", repeatingDropsPictures, retiming, 90000);
}

/// A 240 fps phone clip on a time scale of 600 (two and a half ticks a frame) whose stamps of
/// pictures 1 and 2 of every hundred lie a tick late and of pictures 8 to 10 a tick early: 200
/// numbered pictures, on whose grid of 240 fps, stamps taken either way to their ticks, the
/// readers would leave one picture in every hundred unshown.
inline constexpr int ticksOffPictures = 200;
inline int ticksOff(int n)
{
    const int k = n % 100;
    return k == 1 || k == 2 ? 1 : k >= 8 && k <= 10 ? -1 : 0;
}
inline std::filesystem::path ticksOffNumberedMovie()
{
    const std::string retiming = "settb=1/600,setpts='floor(N*600/240+0.5)+eq(mod(N\\,100)\\,1)+"
                                 "eq(mod(N\\,100)\\,2)-between(mod(N\\,100)\\,8\\,10)'";
    return retimedNumberedMovie("numbered ticks off", ticksOffPictures, retiming, 600);
}

/// The generator's camera of seed 41300: 904 fps on a time scale of 2997 (3.3 ticks a frame),
/// each picture's time cut down to its tick and moved by up to 0.44 of a frame, so that with the
/// tick a stamp can lie past half a frame from its point; 224 numbered pictures, the first stamped
/// at zero (as muxers write a first stamp a tick early). Its own grid shows every picture only as
/// the readers part two pictures nearest one frame beside an empty one.
inline constexpr int jitteredPastHalfPictures = 224;
/// The filters that stamp numbered pictures as the generator's camera of `seed` stamps its own
/// (one before zero at zero, as muxers write a first stamp a tick early), on its time scale.
inline std::string generatedRetiming(std::uint64_t seed)
{
    const CameraGenerator::Camera camera = CameraGenerator::generate(seed);
    // FFmpeg's parser runs out of memory on a sum of a few hundred terms: each run of 32
    // pictures is its own sum, chosen by the picture's number.
    std::string stamps = "0";
    constexpr std::size_t run = 32;
    for (std::size_t from = 0; from < camera.stamps.size(); from += run) {
        const std::size_t to = std::min(camera.stamps.size(), from + run);
        stamps += "+between(N\\," + std::to_string(from) + "\\," + std::to_string(to - 1) + ")*(0";
        for (std::size_t k = from; k < to; ++k)
            if (const std::int64_t stamp = std::max<std::int64_t>(camera.stamps[k], 0))
                stamps += "+eq(N\\," + std::to_string(k) + ")*" + std::to_string(stamp);
        stamps += ")";
    }
    return "settb=1/" + std::to_string(camera.tickDenominator()) + ",setpts='" + stamps + "'";
}
/// The filters that stamp its pictures so, on a time scale of 2997.
inline std::string jitteredPastHalfRetiming()
{
    return generatedRetiming(41300);
}
inline std::filesystem::path jitteredPastHalfNumberedMovie()
{
    const std::string retiming = jitteredPastHalfRetiming();
    return retimedNumberedMovie("numbered jittered past half a frame", jitteredPastHalfPictures,
                                retiming, 2997);
}

/// The generator's camera of seed 12703: 239.76 fps on a time scale of 600 (two and a half ticks
/// a frame), its stamps rounded and moved in steps of up to a fourteenth of a frame, 136 of its
/// first 506 pictures dropped at random: 370 numbered pictures, picture k stamped as the camera's
/// k-th, of the camera's frame `jitteredInStepsFrames[k]`.
inline constexpr int jitteredInStepsPictures = 370;
inline const std::vector<std::int64_t>& jitteredInStepsFrames()
{
    static const std::vector<std::int64_t> frames = CameraGenerator::generate(12703).numbers;
    return frames;
}
inline std::filesystem::path jitteredInStepsNumberedMovie()
{
    const std::string retiming = generatedRetiming(12703);
    return retimedNumberedMovie("numbered jittered in steps", jitteredInStepsPictures, retiming,
                                600);
}

/// The generator's camera of seed 56609: 480 fps on a time scale of 1200 (two and a half ticks a
/// frame), its stamps rounded and drifting by up to 0.23 of a frame, a quarter of its 2400
/// pictures dropped in a pattern that repeats: 1801 numbered pictures, the last of frame 2399.
/// Counted from time zero, its own grid puts two pictures to one frame (the readers part them).
inline constexpr int driftingAt480Pictures = 1801;
inline std::filesystem::path driftingAt480NumberedMovie()
{
    const std::string retiming = generatedRetiming(56609);
    return retimedNumberedMovie("numbered drifting at 480 fps", driftingAt480Pictures, retiming,
                                1200);
}

/// A camera a thousandth slower than 60 fps, each picture's time cut down to whole milliseconds
/// (an MP4 on a time scale of 1000): 61 numbered pictures over just over a second, across which
/// the stamps drift a millisecond from the grid of 60 fps.
inline constexpr int twinInMillisecondsPictures = 61;
inline std::filesystem::path twinInMillisecondsNumberedMovie()
{
    const std::string retiming = "settb=1/1000,setpts='floor(N*1001/60)'";
    return retimedNumberedMovie("numbered twin in milliseconds", twinInMillisecondsPictures,
                                retiming, 1000);
}

/// A slow-motion clip cut from a longer recording with its stamps kept: 480 fps in milliseconds,
/// the camera's first seven pictures gone, so that picture n is stamped (n + 7) × 1000 / 480
/// rounded, the first 15 ms where its time was 14.58 ms. 1200 numbered pictures, of which the
/// readers, counting frames of 480 fps from that first stamp, would leave 100 unshown.
inline constexpr int cutKeptPictures = 1200;
inline std::filesystem::path cutKeptNumberedMovie()
{
    const std::string retiming = "settb=1/1000,setpts='floor((N+7)*1000/480+0.5)'";
    return retimedNumberedMovie("numbered cut stamps kept " + std::to_string(cutKeptPictures),
                                cutKeptPictures, retiming, 1000);
}

/// A slow-motion recording: 200 pictures at 240 fps on a time scale of 600.
inline std::filesystem::path slowMotionNumberedMovie()
{
    return evenNumberedMovie("240", 600, 200, 16);
}

/// The same slow motion as a camera that stamps each picture on the tick after its time.
inline std::filesystem::path slowMotionUpperTickNumberedMovie()
{
    return evenNumberedMovie("240", 600, 200, 16, true);
}

/// Over a minute at 59.94 fps on a time scale of 90000 (1501.5 ticks a picture): 3700 pictures.
inline std::filesystem::path ntscNumberedMovie()
{
    return evenNumberedMovie("60000/1001", 90000, 3700, 60);
}

/// The number a picture of `makeNumberedMovie` shows: `pixelBytes` bytes a pixel, the first of
/// each read (grey, or any of BGR/RGB/BGRA/RGBA, whose channels are all equal there).
inline int drawnNumber(const std::uint8_t* data, int linesize, int width, int height,
                       int pixelBytes)
{
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(height / 2) * linesize;
    int number = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (row[static_cast<std::ptrdiff_t>((2 * bit + 1) * width / 16) * pixelBytes] >= 128)
            number |= 1 << bit;
    return number;
}

/// An HLG-tagged 10-bit HEVC clip.
inline std::filesystem::path makeHlgMovie(const std::filesystem::path& path)
{
    return ffmpeg("-f lavfi -i testsrc2=s=64x48:r=30:d=0.3 -c:v libx265 -pix_fmt yuv420p10le "
                  "-x265-params log-level=error:pools=1:frame-threads=1:colorprim=bt2020:"
                  "transfer=arib-std-b67:colormatrix=bt2020nc -color_primaries bt2020 "
                  "-color_trc arib-std-b67 -colorspace bt2020nc -tag:v hvc1",
                  path);
}

/// A copy of `movie` whose display matrix turns it by `degrees`.
inline std::filesystem::path turned(const std::filesystem::path& movie, int degrees,
                                    const std::filesystem::path& output)
{
    return ffmpeg("-i " + quoted(movie) +
                      " -c copy -metadata:s:v:0 rotate=" + std::to_string(degrees),
                  output);
}

/// A strike on a sound track: a ball strike is a sharp, bright click (6 kHz); a club on the mat
/// a dull thud (300 Hz with a little 2.5 kHz).
struct Sound {
    enum Kind { ball, mat };
    Kind kind;
    double seconds;
};

/// The sound expression of a decaying burst starting at the sound's time.
inline std::string burst(const Sound& s)
{
    std::ostringstream e;
    const auto at = [&](double amplitude, int hz, int decay) {
        e << "+if(gte(t," << s.seconds << ")," << amplitude << "*sin(2*PI*" << hz << "*(t-"
          << s.seconds << "))*exp(-" << decay << "*(t-" << s.seconds << ")),0)";
    };
    if (s.kind == Sound::ball) {
        at(0.8, 6000, 300);
    } else {
        at(0.9, 300, 60);
        at(0.15, 2500, 200);
    }
    return e.str();
}

/// The sound of the given strikes over faint noise, as an expression of ffmpeg's `aevalsrc`.
inline std::string strikeSound(const std::vector<Sound>& sounds)
{
    std::string expression = "0.002*(random(0)-0.5)";
    for (const auto& s : sounds)
        expression += burst(s);
    return expression;
}

/// A grey 30 fps movie of `seconds` whose sound holds the given strikes over faint noise.
inline std::filesystem::path strikeMovie(const std::filesystem::path& path,
                                         const std::vector<Sound>& sounds, double seconds = 6,
                                         const std::string& audio = "-c:a pcm_s16le",
                                         const std::string& video = "color=c=gray:s=64x48:r=30")
{
    const std::string d = std::to_string(seconds);
    return ffmpeg("-f lavfi -i " + video + ":d=" + d + " -f lavfi -i \"aevalsrc='" +
                      strikeSound(sounds) + "':s=48000:d=" + d +
                      "\" -c:v libx264 -pix_fmt yuv420p " + audio + " -shortest",
                  path);
}

/// A recording of `frames` numbered pictures at 30 fps coded with `coding` (`makeNumberedMovie`,
/// its `filters` run after the numbers are drawn) whose sound holds the given strikes over faint
/// noise, its index in front, as a phone writes it: a copy broken off still says how many frames
/// the recording had.
inline std::filesystem::path numberedStrikeMovie(const std::filesystem::path& path, int frames,
                                                 const std::string& coding,
                                                 const std::string& filters,
                                                 const std::vector<Sound>& sounds)
{
    TempFolder work;
    const auto video = makeNumberedMovie(work / "video.mov", frames, coding, filters);
    return ffmpeg("-i " + quoted(video) + " -f lavfi -i \"aevalsrc='" + strikeSound(sounds) +
                      "':s=48000:d=" + std::to_string(frames / 30.0) +
                      "\" -map 0:v -map 1:a -c:v copy -c:a pcm_s16le -movflags +faststart",
                  path);
}

/// A copy of the first `share` (0 … 1) of the bytes of `source` at `destination`, as a copy
/// stopped there leaves it.
inline std::filesystem::path firstPartOf(const std::filesystem::path& source,
                                         const std::filesystem::path& destination, double share)
{
    std::ifstream in(source, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(destination, std::ios::binary)
        .write(bytes.data(),
               static_cast<std::streamsize>(static_cast<double>(bytes.size()) * share));
    return destination;
}

/// A copy of the first half of `source` at `destination`, as a copy stopped halfway leaves it.
inline std::filesystem::path firstHalfOf(const std::filesystem::path& source,
                                         const std::filesystem::path& destination)
{
    return firstPartOf(source, destination, 0.5);
}

/// A file's bytes, for checking that a refused write left an earlier file as it was.
inline std::string contentsOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The sorted names in a folder, for checking that no partial file was left behind.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace MediaFixtures
