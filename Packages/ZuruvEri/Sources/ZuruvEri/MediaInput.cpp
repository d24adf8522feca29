#include "ZuruvEri/MediaInput.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include "SwingModel/Cancellation.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuruvEri {

namespace {

/// FFmpeg asks before each read whether to give up; a stop request says yes.
int interrupted(void* stop)
{
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

std::atomic<std::int64_t> bytesHanded{0};
std::atomic<std::int64_t> zerosHanded{0};
std::atomic<std::int64_t> packetsRead{0};
std::atomic<std::int64_t> openings{0};

} // namespace

/// A file read through our own reading: the bytes it holds, then zeros up to `padded`.
///
/// The zeros stand for the packets the file lost, read one byte each (see the constructor), so
/// they are never more than the file's own size: a reading that asks for more is no reading of
/// packet times, and fails rather than go on.
struct MediaInput::PaddedFile {
    int descriptor = -1;
    std::int64_t size = 0;
    std::int64_t padded = 0;
    std::int64_t position = 0;
    std::int64_t zeros = 0; // handed so far
    const std::stop_token* stop = nullptr;
    AVIOContext* io = nullptr;

    static int read(void* opaque, std::uint8_t* buffer, int wanted)
    {
        auto& file = *static_cast<PaddedFile*>(opaque);
        // Our own reading is not FFmpeg's, which asks the interrupt callback itself.
        if (file.stop->stop_requested())
            return AVERROR_EXIT;
        if (file.position >= file.padded || wanted <= 0)
            return AVERROR_EOF;
        const std::int64_t count = std::min<std::int64_t>(wanted, file.padded - file.position);
        std::int64_t got = 0;
        if (file.position < file.size) {
            const ssize_t read =
                ::pread(file.descriptor, buffer,
                        static_cast<std::size_t>(std::min(count, file.size - file.position)),
                        static_cast<off_t>(file.position));
            if (read < 0)
                return AVERROR(errno);
            if (read == 0) // the file became shorter meanwhile: the rest is zeros as well
                file.size = file.position;
            got = read;
        }
        if (got == 0) {
            // A few at a time: a packet needs one, the header of whatever the demuxer looks
            // for after the last box a few more; a buffer's worth would be mostly wasted.
            const std::int64_t zeros = std::min<std::int64_t>(count, 16);
            if (file.zeros + zeros > std::max<std::int64_t>(file.size, 16))
                return AVERROR(EFBIG);
            std::memset(buffer, 0, static_cast<std::size_t>(zeros));
            got = zeros;
            file.zeros += zeros;
            zerosHanded += zeros;
        }
        bytesHanded += got;
        file.position += got;
        return static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto& file = *static_cast<PaddedFile*>(opaque);
        if (whence & AVSEEK_SIZE)
            return file.padded;
        std::int64_t to = offset;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            to = file.position + offset;
            break;
        case SEEK_END:
            to = file.padded + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (to < 0)
            return AVERROR(EINVAL);
        file.position = to;
        return to;
    }
};

void MediaInput::PaddedFileDeleter::operator()(PaddedFile* file) const
{
    if (file->io) {
        av_freep(&file->io->buffer);
        avio_context_free(&file->io);
    }
    if (file->descriptor >= 0)
        ::close(file->descriptor);
    delete file;
}

MediaInput::MediaInput(const std::filesystem::path& path, std::stop_token stop)
    : hold_(SwingModel::MediaHolds::shared().hold(path)),
      stop_(std::make_unique<std::stop_token>(std::move(stop))), path_(path)
{
    quietFfmpegLogging();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw FfmpegError("allocating a demuxer", AVERROR(ENOMEM));
    open(raw);
}

MediaInput::MediaInput(const std::filesystem::path& path, std::stop_token stop,
                       std::int64_t paddedSize)
    : hold_(SwingModel::MediaHolds::shared().hold(path)),
      stop_(std::make_unique<std::stop_token>(std::move(stop))), path_(path)
{
    quietFfmpegLogging();
    padded_.reset(new PaddedFile);
    padded_->descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (padded_->descriptor < 0)
        throw FfmpegError("opening " + path.filename().string(), AVERROR(errno));
    struct stat status {};
    if (::fstat(padded_->descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        throw FfmpegError("opening " + path.filename().string(), AVERROR(EINVAL));
    padded_->size = status.st_size;
    padded_->padded = std::max<std::int64_t>(paddedSize, status.st_size);
    padded_->stop = stop_.get();
    // Small: every seek starts the buffer again (see `direct` below), and a demuxer seeks at
    // the end of each box of the index and to each packet.
    constexpr int bufferSize = 1 << 12;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer)
        throw FfmpegError("allocating a demuxer", AVERROR(ENOMEM));
    padded_->io = avio_alloc_context(buffer, bufferSize, 0, padded_.get(), &PaddedFile::read,
                                     nullptr, &PaddedFile::seek);
    if (!padded_->io) {
        av_free(buffer);
        throw FfmpegError("allocating a demuxer", AVERROR(ENOMEM));
    }
    // Every seek goes to `PaddedFile::seek` and a packet's bytes are read as asked: without it a
    // seek a little ahead reads on through the buffer, zeros and all.
    padded_->io->direct = 1;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw FfmpegError("allocating a demuxer", AVERROR(ENOMEM));
    raw->pb = padded_->io;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    open(raw);
}

MediaInput::~MediaInput()
{
    if (context_)
        countBytes();
}

void MediaInput::countBytes()
{
    // A padded file counts its bytes as it hands them.
    if (padded_ || !context_->pb)
        return;
    bytesHanded += context_->pb->bytes_read - bytesCounted_;
    bytesCounted_ = context_->pb->bytes_read;
}

MediaInput::Work MediaInput::workSoFar()
{
    return {bytesHanded.load(), zerosHanded.load(), packetsRead.load(), openings.load()};
}

void MediaInput::open(AVFormatContext* raw)
{
    ++openings;
    raw->interrupt_callback = {&interrupted, stop_.get()};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // "file:" keeps a name with a colon in it ("take:2.mov") from being read as a protocol.
    const std::string url = "file:" + path_.string();
    // On failure FFmpeg frees the context itself.
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    check(opened, "opening " + path_.filename().string());
    context_.reset(raw);
    if (padded_) {
        // The demuxer reads a packet as long as its index entry says, and this demuxer's index
        // is its own: a packet listed past the end is cut to its first byte (a zero), one
        // running over the end to the bytes the file holds and that zero, so a picture the index
        // claims is 500 MB long costs a byte, not 500 MB of memory and zeros.
        for (unsigned s = 0; s < raw->nb_streams; ++s) {
            const int entries = avformat_index_get_entries_count(raw->streams[s]);
            for (int i = 0; i < entries; ++i) {
                auto* entry =
                    const_cast<AVIndexEntry*>(avformat_index_get_entry(raw->streams[s], i));
                if (entry && entry->pos >= 0 && entry->pos + entry->size > padded_->size)
                    entry->size =
                        static_cast<int>(std::max<std::int64_t>(padded_->size - entry->pos, 0) + 1);
            }
        }
    }
    check(avformat_find_stream_info(raw, nullptr), "reading stream information");
    countBytes();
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
    // FFmpeg asks only when it reads from the file, and many packets come from what it read
    // before: a walk over packets is stopped here, between two of them.
    SwingModel::throwIfCancelled(*stop_);
    const int result = av_read_frame(context_.get(), &packet);
    ++packetsRead;
    countBytes();
    if (result == AVERROR_EOF) {
        // A read given up on stopping may look like the end of the file.
        SwingModel::throwIfCancelled(*stop_);
        return false;
    }
    // The message only for a failure: walks read thousands of packets, and a name put together
    // for each costs more than reading most of them.
    if (result < 0)
        check(result, "reading " + path_.filename().string());
    return true;
}

void MediaInput::seekToKeyFrame(int streamIndex, std::int64_t timestamp)
{
    check(avformat_seek_file(context_.get(), streamIndex, INT64_MIN, timestamp, timestamp, 0),
          "seeking in " + path_.filename().string());
}

} // namespace ZuruvEri
