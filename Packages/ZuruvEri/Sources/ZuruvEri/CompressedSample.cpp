/*
 * Keeps compressed packets and stream descriptions alive through shared ownership, and turns their
 * tick counts into exact rational times. Times stay as integer fractions so that comparing them
 * loses nothing; only `secondsOf` rounds to a double.
 */
#include "ZuruvEri/CompressedSample.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

namespace ZuruvEri {

namespace {

// Folds the numerator into the value: 5 ticks of 1001/30000 s become 5005/30000. Absent ticks, a
// time base that is not positive or a product beyond 64 bits give nothing, so the timescale is
// positive, as `compareTimes` requires.
std::optional<MediaTime> timeOf(std::int64_t ticks, int numerator, int denominator)
{
    if (ticks == AV_NOPTS_VALUE || numerator <= 0 || denominator <= 0)
        return std::nullopt;
    const __int128 value = static_cast<__int128>(ticks) * numerator;
    if (value > INT64_MAX || value < INT64_MIN)
        return std::nullopt;
    return MediaTime{static_cast<std::int64_t>(value), denominator};
}

} // namespace

int compareTimes(const MediaTime& a, const MediaTime& b)
{
    // Cross-multiplying avoids division, and 128 bits keep the products from overflowing. For 1/30
    // against 3/100 it compares 100 with 90, so the first is later.
    const __int128 left = static_cast<__int128>(a.value) * b.timescale;
    const __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

double secondsOf(const MediaTime& time)
{
    return static_cast<double>(time.value) / time.timescale;
}

FormatDescription describeFormat(const AVCodecParameters& parameters)
{
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (!copy)
        throw FfmpegError("describing a stream", AVERROR(ENOMEM));
    // Owned before the copy is attempted, so a failing copy still frees the allocation when the
    // exception leaves.
    FormatDescription shared(copy, [](const AVCodecParameters* p) {
        auto* owned = const_cast<AVCodecParameters*>(p);
        avcodec_parameters_free(&owned);
    });
    checkFfmpeg(avcodec_parameters_copy(copy, &parameters), "describing a stream");
    return shared;
}

CompressedSample::CompressedSample(const AVPacket& packet, int timeBaseNumerator,
                                   int timeBaseDenominator, FormatDescription format)
    : timeBaseNumerator_(timeBaseNumerator), timeBaseDenominator_(timeBaseDenominator),
      format_(std::move(format))
{
    AVPacket* reference = av_packet_alloc();
    if (!reference)
        throw FfmpegError("keeping a sample", AVERROR(ENOMEM));
    // The member takes the packet before `av_packet_ref` can fail: a constructor that throws still
    // destroys its finished members, which frees it.
    packet_ = std::shared_ptr<const AVPacket>(reference, [](const AVPacket* p) {
        auto* owned = const_cast<AVPacket*>(p);
        av_packet_free(&owned);
    });
    checkFfmpeg(av_packet_ref(reference, &packet), "keeping a sample");
}

std::optional<MediaTime> CompressedSample::presentationTime() const
{
    return timeOf(packet_->pts, timeBaseNumerator_, timeBaseDenominator_);
}

std::optional<MediaTime> CompressedSample::duration() const
{
    // FFmpeg uses a duration of 0 for an unknown length.
    if (packet_->duration <= 0)
        return std::nullopt;
    return timeOf(packet_->duration, timeBaseNumerator_, timeBaseDenominator_);
}

bool CompressedSample::isKeyFrame() const
{
    return (packet_->flags & AV_PKT_FLAG_KEY) != 0;
}

std::int64_t CompressedSample::size() const
{
    return packet_->size;
}

} // namespace ZuruvEri
