/*
 * Maps HDR pictures to standard range through one filter chain kept between calls, each result
 * replacing the last in a shared output frame.
 */
#include "ZuruvEri/StandardDynamicRange.h"

#include "ZuruvEri/FfmpegError.h"

#include <string>

namespace ZuruvEri {

bool StandardDynamicRange::isNeededFor(const AVStream& stream)
{
    const int transfer = stream.codecpar->color_trc;
    return transfer == AVCOL_TRC_ARIB_STD_B67 || transfer == AVCOL_TRC_SMPTE2084;
}

AVFrame& StandardDynamicRange::convert(const AVFrame& picture)
{
    // Built on the first call, from that picture's size and pixel format; later pictures go
    // through the same chain.
    if (!chain_)
        chain_.emplace(
            "buffer",
            "video_size=" + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                ":pix_fmt=" + std::to_string(picture.format) + ":time_base=1/1:pixel_aspect=1/1",
            std::string("zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                        "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,"
                        "format=") +
                av_get_pix_fmt_name(output_));
    // The clone takes the new time, leaving the caller's picture as it was; times count 0, 1, 2 in
    // the chain's 1/1 time base.
    FramePtr input = cloneFrame(picture);
    input->pts = count_++;
    chain_->push(*input);
    if (!chain_->pull(*out_))
        throw FfmpegError("tone mapping gave no picture");
    return *out_;
}

} // namespace ZuruvEri
