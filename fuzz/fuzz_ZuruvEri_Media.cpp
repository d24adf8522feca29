// Probing and reading any file as a movie: it gives its properties and pictures, or fails with
// the probe's or FFmpeg's error; a damaged movie never crashes the reader.

#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/ProbeError.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "FuzzFiles.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = Fuzz::write("clip.mov", data, size);
    try {
        const auto properties = ZuruvEri::MediaProbe::probe(file);
        ZuruvEri::VideoFrameReader reader(file, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        reader.readFrames(0, 4, properties.frameDuration,
                          [](std::int64_t, const ZuruvEri::VideoFrame&) { return true; });
    } catch (const ZuruvEri::ProbeError&) {
    } catch (const ZuruvEri::FfmpegError&) {
    }
    return 0;
}
