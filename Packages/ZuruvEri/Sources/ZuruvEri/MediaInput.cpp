#include "ZuruvEri/MediaInput.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include "SwingModel/Cancellation.h"

namespace ZuruvEri {

namespace {

/// FFmpeg asks before each read whether to give up; a stop request says yes.
int interrupted(void* stop)
{
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

} // namespace

MediaInput::MediaInput(const std::filesystem::path& path, std::stop_token stop)
    : hold_(SwingModel::MediaHolds::shared().hold(path)),
      stop_(std::make_unique<std::stop_token>(std::move(stop))), path_(path)
{
    quietFfmpegLogging();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw FfmpegError("allocating a demuxer", AVERROR(ENOMEM));
    raw->interrupt_callback = {&interrupted, stop_.get()};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // "file:" keeps a name with a colon in it ("take:2.mov") from being read as a protocol.
    const std::string url = "file:" + path.string();
    // On failure FFmpeg frees the context itself.
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    check(opened, "opening " + path.filename().string());
    context_.reset(raw);
    check(avformat_find_stream_info(raw, nullptr), "reading stream information");
    // A stop that came after the last read leaves nothing half read, but is no less a stop.
    SwingModel::throwIfCancelled(*stop_);
}

int MediaInput::check(int result, std::string_view operation) const
{
    if (result < 0)
        SwingModel::throwIfCancelled(*stop_);
    return checkFfmpegReading(result, operation);
}

int MediaInput::firstStream(int mediaType) const
{
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* s = context_->streams[i];
        if (s->codecpar->codec_type != mediaType)
            continue;
        if (mediaType == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

int MediaInput::firstVideoStream() const
{
    return firstStream(AVMEDIA_TYPE_VIDEO);
}

int MediaInput::firstAudioStream() const
{
    return firstStream(AVMEDIA_TYPE_AUDIO);
}

AVStream* MediaInput::stream(int index) const
{
    if (index < 0 || static_cast<unsigned>(index) >= context_->nb_streams)
        throw FfmpegError("no stream " + std::to_string(index) + " in " +
                          path_.filename().string());
    return context_->streams[index];
}

double MediaInput::durationSeconds(int streamIndex) const
{
    if (context_->duration != AV_NOPTS_VALUE && context_->duration > 0)
        return static_cast<double>(context_->duration) / AV_TIME_BASE;
    const AVStream* s = stream(streamIndex);
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return static_cast<double>(s->duration) * av_q2d(s->time_base);
    return 0;
}

bool MediaInput::readPacket(AVPacket& packet)
{
    av_packet_unref(&packet);
    const int result = av_read_frame(context_.get(), &packet);
    if (result == AVERROR_EOF) {
        // A read given up on stopping may look like the end of the file.
        SwingModel::throwIfCancelled(*stop_);
        return false;
    }
    check(result, "reading " + path_.filename().string());
    return true;
}

void MediaInput::seekToKeyFrame(int streamIndex, std::int64_t timestamp)
{
    check(avformat_seek_file(context_.get(), streamIndex, INT64_MIN, timestamp, timestamp, 0),
          "seeking in " + path_.filename().string());
}

} // namespace ZuruvEri
