#include "ZuruvEri/CaptureEncoder.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include <climits>
#include <cmath>
#include <deque>
#include <numeric>

namespace ZuruvEri {

struct CaptureEncoder::Session {
    std::mutex mutex; // one picture in the codec at a time
    CodecContextPtr codec;
    FormatDescription format;
    int timeBaseDenominator = 1;
    SwsContextPtr sws;
    int swsFormat = -1;
    PacketPtr packet = makePacket();
    /// Lengths (in the time base) of the pictures submitted and not yet delivered, in order:
    /// without reordering, samples come out in the order the pictures went in.
    std::deque<std::int64_t> durations;
    std::optional<std::int64_t> lastKeyFrame;
    bool closed = false;

    std::int64_t ticks(const MediaTime& time) const
    {
        return av_rescale_q(time.value, {1, time.timescale}, {1, timeBaseDenominator});
    }

    /// Hands every sample the codec has ready to `onEncoded`.
    void deliver(const Callback& onEncoded)
    {
        for (;;) {
            const int received = avcodec_receive_packet(codec.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            checkFfmpeg(received, "encoding a camera frame");
            if (!durations.empty()) {
                packet->duration = durations.front();
                durations.pop_front();
            }
            if (packet->flags & AV_PKT_FLAG_KEY)
                lastKeyFrame = packet->pts;
            const CompressedSample sample(*packet, 1, timeBaseDenominator, format);
            av_packet_unref(packet.get());
            onEncoded(sample);
        }
    }

    void close(const Callback& onEncoded)
    {
        if (closed)
            return;
        closed = true;
        try {
            if (avcodec_send_frame(codec.get(), nullptr) >= 0)
                deliver(onEncoded);
        } catch (const FfmpegError&) {
            // A failing codec has nothing more to give.
        }
        codec.reset();
    }
};

CaptureEncoder::CaptureEncoder(Callback onEncoded) : onEncoded_(std::move(onEncoded))
{
    quietFfmpegLogging();
}

CaptureEncoder::~CaptureEncoder() = default;

std::optional<MediaTime> CaptureEncoder::frameDuration(const std::optional<MediaTime>& duration,
                                                       double framesPerSecond)
{
    if (duration && duration->timescale > 0 && duration->value > 0)
        return duration;
    if (!std::isfinite(framesPerSecond))
        return std::nullopt;
    const double rounded = std::round(framesPerSecond);
    if (rounded < 1 || rounded > INT32_MAX)
        return std::nullopt;
    return MediaTime{1, static_cast<std::int32_t>(rounded)};
}

std::shared_ptr<CaptureEncoder::Session> CaptureEncoder::makeSession(int width, int height,
                                                                     double framesPerSecond,
                                                                     const MediaTime& firstTime,
                                                                     const MediaTime& firstDuration)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return nullptr;
    auto session = std::make_shared<Session>();
    session->codec.reset(avcodec_alloc_context3(codec));
    if (!session->codec)
        return nullptr;
    AVCodecContext& c = *session->codec;
    // A time base in which both the times and the lengths are exact, where one fits.
    const std::int64_t common =
        std::lcm<std::int64_t>(firstTime.timescale, firstDuration.timescale);
    session->timeBaseDenominator =
        common <= INT32_MAX ? static_cast<int>(common) : firstTime.timescale;
    c.width = width;
    c.height = height;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = {1, session->timeBaseDenominator};
    c.sample_aspect_ratio = {1, 1};
    // At most one second between key frames, by count here and by time in `encode`.
    c.gop_size = std::max(1, static_cast<int>(std::min(framesPerSecond, 1e6)));
    c.max_b_frames = 0;
    // The set-up data goes into the format description, as a movie file keeps it.
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0); // no lookahead, no frame delay
    av_dict_set(&options, "forced-idr", "1", 0);
    const int opened = avcodec_open2(&c, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    // Freed on every way out, a failed copy into the shared description included.
    AVCodecParameters* described = avcodec_parameters_alloc();
    if (!described)
        return nullptr;
    const std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> parameters(
        described, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    if (avcodec_parameters_from_context(parameters.get(), &c) < 0)
        return nullptr;
    session->format = describeFormat(*parameters);
    return session;
}

void CaptureEncoder::closeLocked()
{
    if (session_) {
        std::lock_guard codecLock(session_->mutex);
        session_->close(onEncoded_);
    }
    session_.reset();
    dimensions_.reset();
}

void CaptureEncoder::encode(const AVFrame& picture, const MediaTime& presentationTime,
                            const std::optional<MediaTime>& duration, double framesPerSecond)
{
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0 || picture.width < 1 ||
        picture.height < 1 || presentationTime.timescale <= 0)
        return;
    const auto length = frameDuration(duration, framesPerSecond);
    if (!length)
        return;
    const std::pair size{picture.width, picture.height};
    try {
        for (;;) {
            std::shared_ptr<Session> session;
            {
                std::lock_guard lock(mutex_);
                if (!session_ || dimensions_ != size) {
                    closeLocked();
                    session_ = makeSession(size.first, size.second, framesPerSecond,
                                           presentationTime, *length);
                    dimensions_ = size; // even when no session could be made
                }
                session = session_;
            }
            if (!session)
                return;
            std::lock_guard codecLock(session->mutex);
            if (session->closed) // finished meanwhile: take the next session
                continue;
            FramePtr frame;
            if (picture.format == AV_PIX_FMT_YUV420P) {
                frame = cloneFrame(picture);
            } else {
                if (!session->sws || session->swsFormat != picture.format) {
                    session->sws.reset(sws_getContext(
                        picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                        picture.width, picture.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                        nullptr, nullptr));
                    if (!session->sws)
                        return;
                    session->swsFormat = picture.format;
                }
                frame = makeFrame(AV_PIX_FMT_YUV420P, picture.width, picture.height);
                checkFfmpeg(sws_scale(session->sws.get(), picture.data, picture.linesize, 0,
                                      picture.height, frame->data, frame->linesize),
                            "converting a camera frame");
            }
            frame->pts = session->ticks(presentationTime);
            const std::int64_t second = session->timeBaseDenominator;
            frame->pict_type =
                (!session->lastKeyFrame || frame->pts - *session->lastKeyFrame >=
                                               static_cast<std::int64_t>(keyframeSeconds * second))
                    ? AV_PICTURE_TYPE_I
                    : AV_PICTURE_TYPE_NONE;
            if (frame->pict_type == AV_PICTURE_TYPE_I)
                session->lastKeyFrame = frame->pts;
            session->durations.push_back(std::max<std::int64_t>(1, session->ticks(*length)));
            if (avcodec_send_frame(session->codec.get(), frame.get()) < 0) {
                session->durations.pop_back();
                return;
            }
            session->deliver(onEncoded_);
            return;
        }
    } catch (const FfmpegError&) {
        // The picture is dropped; the next one tries again.
    }
}

void CaptureEncoder::finish()
{
    // Draining ends a codec's stream, so the next picture opens a new session; holding the lock
    // keeps a picture submitted meanwhile from overtaking the samples still being delivered.
    std::lock_guard lock(mutex_);
    closeLocked();
}

void CaptureEncoder::invalidate()
{
    std::lock_guard lock(mutex_);
    closeLocked();
}

} // namespace ZuruvEri
