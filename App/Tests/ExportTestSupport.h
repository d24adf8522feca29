#pragma once

// Movies whose frames carry their own number, made with the ffmpeg command line, and the ways the
// export tests read numbers, streams and frames back.

#include "FfprobeFixture.h"
#include "MediaFixtures.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ExportTest {

/// A lossless movie whose frame n shows its number `first + n` as a flat colour patch: luma
/// 8 × (number mod 32), blue difference 128 + 16 × (number div 32). Optionally with a tone.
inline std::filesystem::path numberedMovie(const std::filesystem::path& path, int frames,
                                           int first = 0, const std::string& size = "32x16",
                                           const std::string& rate = "60", bool withSound = false)
{
    std::string args = "-f lavfi -i color=black:s=" + size + ":r=" + rate;
    if (withSound)
        args += " -f lavfi -i sine=frequency=300:sample_rate=48000 -c:a aac -b:a 64k";
    const std::string number = "(N+" + std::to_string(first) + ")";
    return MediaFixtures::ffmpeg(args + " -frames:v " + std::to_string(frames) +
                                     " -vf \"format=yuv444p,geq=lum='mod(" + number +
                                     ",32)*8':cb='128+floor(" + number +
                                     "/32)*16':cr=128\" -c:v libx264 -qp 0 -pix_fmt yuv444p -g 7" +
                                     (withSound ? " -shortest" : ""),
                                 path);
}

/// The number shown by the frame at `seconds` of a movie made by `numberedMovie` (or encoded
/// from one), read from its top-left pixel.
inline int numberAt(const std::filesystem::path& movie, double seconds = 0)
{
    const std::string pixels = MediaFixtures::rawFrame(movie, "yuv444p", seconds);
    if (pixels.size() < 3)
        return -1;
    const std::size_t plane = pixels.size() / 3;
    const int luma = static_cast<unsigned char>(pixels[0]);
    const int blue = static_cast<unsigned char>(pixels[plane]);
    return static_cast<int>(std::lround(luma / 8.0)) +
           32 * static_cast<int>(std::lround((blue - 128) / 16.0));
}

/// ffprobe's view of the first stream of a kind ("v" or "a"), frames counted; null when absent.
inline nlohmann::json stream(const std::filesystem::path& movie, const std::string& kind)
{
    const auto probed = MediaFixtures::probe(
        movie, "stream=codec_name,codec_tag_string,width,height,nb_read_frames",
        "-count_frames -select_streams " + kind);
    const auto& streams = probed["streams"];
    return streams.empty() ? nlohmann::json() : streams[0];
}

} // namespace ExportTest
