#pragma once

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegHandles.h"
#include "ZuruvEri/FilterChain.h"

#include <cstdint>
#include <optional>

struct AVStream;

namespace ZuruvEri {

/// Turns HDR pictures (HLG or PQ) into standard dynamic range BT.709: linear light, BT.709
/// primaries, Hable's tone curve, then the BT.709 transfer, in limited range. The pictures
/// keep their size; their colour description comes from the frames themselves.
class StandardDynamicRange {
public:
    /// Whether the stream's pictures need it (HLG or PQ transfer).
    static bool isNeededFor(const AVStream& stream);

    explicit StandardDynamicRange(AVPixelFormat output) : output_(output) {}

    /// The picture in standard dynamic range; valid until the next call. Throws FfmpegError.
    AVFrame& convert(const AVFrame& picture);

private:
    AVPixelFormat output_;
    std::optional<FilterChain> chain_;
    FramePtr out_ = makeFrame();
    std::int64_t count_ = 0;
};

} // namespace ZuruvEri
