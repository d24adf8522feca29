/*
 * Muxes one movie through libavformat, writing to a hidden temporary file that takes the
 * destination's place only at the end. Streams are added first, then begin() writes the header,
 * encode() and writePacket() feed the interleaving muxer, and finish() flushes the encoders,
 * writes the trailer and renames the file. streams_ maps the index given to callers onto the
 * muxer's stream and its encoder, which is null for a copied stream. begun_ refuses packets before
 * the header, and finished_ tells the destructor whether the temporary file has to be removed.
 */
#include "ZuruvEri/MediaWriter.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include <cstring>
#include <random>
#include <system_error>

namespace ZuruvEri {

// For "/v/swing.mov" the result is "/v/.swing.partial-", then the digits of two random draws, then
// ".mov". Staying in the same folder lets finish() use a plain rename instead of a copy.
std::filesystem::path temporaryPathBeside(const std::filesystem::path& destination)
{
    std::random_device random;
    std::string name = ".";
    name += destination.stem().string();
    name += ".partial-";
    name += std::to_string(random());
    name += std::to_string(random());
    name += destination.extension().string();
    return destination.parent_path() / name;
}

namespace {

// The context comes back allocated but not opened: the caller fills in its settings and then calls
// avcodec_open2. The codec itself is static data of FFmpeg and is not freed.
std::pair<const AVCodec*, CodecContextPtr> allocateEncoder(const std::string& name)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec)
        throw FfmpegError("finding the " + name + " encoder", AVERROR_ENCODER_NOT_FOUND);
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        throw FfmpegError("allocating an encoder", AVERROR(ENOMEM));
    return {codec, std::move(encoder)};
}

} // namespace

MediaWriter::MediaWriter(std::filesystem::path destination, const std::string& formatName)
    : destination_(std::move(destination)), temporary_(temporaryPathBeside(destination_)),
      packet_(makePacket())
{
    quietFfmpegLogging();
    const std::string name = destination_.filename().string();
    // Without a format name the container is guessed from the extension in `name`. On failure
    // FFmpeg leaves context_ null, so nothing is left to free although a throwing constructor
    // skips the destructor.
    checkFfmpeg(avformat_alloc_output_context2(&context_, nullptr,
                                               formatName.empty() ? nullptr : formatName.c_str(),
                                               name.c_str()),
                "choosing a container for " + name);
}

MediaWriter::~MediaWriter()
{
    // Also reached when finish() threw part of the way. The file is closed before it is removed,
    // and the error_code overload keeps a failed removal from throwing out of the destructor.
    if (!finished_) {
        closeFile();
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
    // The encoders belong to streams_, but the AVStream pointers beside them belong to context_
    // and go with it, so the entries are dropped first.
    streams_.clear();
    avformat_free_context(context_);
}

void MediaWriter::closeFile()
{
    // Can run twice, as when the rename in finish() fails and the destructor follows: avio_closep
    // sets pb to null, so the second call does nothing. Formats flagged AVFMT_NOFILE do their own
    // I/O and have no pb to close.
    if (context_ && context_->pb && !(context_->oformat->flags & AVFMT_NOFILE))
        avio_closep(&context_->pb);
}

int MediaWriter::addVideoEncoder(const VideoEncoderSettings& s)
{
    auto [codec, encoder] = allocateEncoder(s.codecName);
    encoder->width = s.width;
    encoder->height = s.height;
    encoder->pix_fmt = s.pixelFormat;
    encoder->time_base = {s.timeBaseNumerator, s.timeBaseDenominator};
    // The frame rate is the time base turned over, which holds because one tick is one frame:
    // {1001, 30000} gives 30000/1001, about 29.97 frames per second.
    encoder->framerate = {s.timeBaseDenominator, s.timeBaseNumerator};
    encoder->sample_aspect_ratio = {1, 1};
    if (s.bitRate > 0)
        encoder->bit_rate = s.bitRate;
    // Zero is passed on, unlike for the bit rate, because a GOP size of 0 is a real setting: intra
    // frames only.
    if (s.gopSize >= 0)
        encoder->gop_size = s.gopSize;
    encoder->thread_count = s.threads;
    encoder->color_primaries = s.colorPrimaries;
    encoder->color_trc = s.colorTransfer;
    encoder->colorspace = s.colorSpace;
    encoder->color_range = s.colorRange;
    // Such containers keep the codec headers once in the file header instead of in the packets.
    // The flag has to be set before the encoder is opened, because opening is what produces those
    // headers.
    if (context_->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : s.options)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed either
    // way, and before the check, so that a throw does not leak it.
    const int opened = avcodec_open2(encoder.get(), codec, &options);
    av_dict_free(&options);
    checkFfmpeg(opened, "opening the " + s.codecName + " encoder");

    AVStream* stream = addEncodedStream(std::move(encoder));
    // Comes after addEncodedStream(), which fills codecpar from the encoder and would overwrite
    // the tag. A tag of another length than four leaves the encoder's own value in place.
    if (s.codecTag.size() == 4)
        stream->codecpar->codec_tag =
            MKTAG(s.codecTag[0], s.codecTag[1], s.codecTag[2], s.codecTag[3]);
    if (s.displayMatrix) {
        // The stream owns this buffer of 36 bytes, nine 32-bit values, and frees it with itself.
        auto* data =
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9);
        if (!data)
            throw FfmpegError("adding a display matrix", AVERROR(ENOMEM));
        std::memcpy(data, s.displayMatrix->data(), sizeof(std::int32_t) * 9);
    }
    return stream->index;
}

// Expects an encoder that is already open, because the parameters copied from it include the
// header data made by opening. Takes over the encoder; the returned stream stays owned by
// context_.
AVStream* MediaWriter::addEncodedStream(CodecContextPtr encoder)
{
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream)
        throw FfmpegError("adding a stream", AVERROR(ENOMEM));
    checkFfmpeg(avcodec_parameters_from_context(stream->codecpar, encoder.get()),
                "describing a stream");
    // Only a wish: the muxer may choose another time base while writing the header, which is why
    // drain() and writePacket() rescale every timestamp.
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    // The position in streams_ has to equal stream->index, since callers hand that index back to
    // streams_.at().
    streams_.push_back({stream, std::move(encoder)});
    return stream;
}

int MediaWriter::addAudioEncoder(const AudioEncoderSettings& s)
{
    auto [codec, encoder] = allocateEncoder(s.codecName);
    encoder->sample_rate = s.sampleRate;
    av_channel_layout_default(&encoder->ch_layout, s.channels);
    // Takes the first sample format the encoder lists, or planar float when it gives no list.
    // Frames passed to encode() must have this format, which can be read from encoder().
    encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    encoder->bit_rate = s.bitRate;
    // One tick is one sample, so at 48000 Hz a frame that starts after one second has pts 48000.
    encoder->time_base = {1, s.sampleRate};
    encoder->thread_count = s.threads;
    if (context_->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    checkFfmpeg(avcodec_open2(encoder.get(), codec, nullptr),
                "opening the " + s.codecName + " encoder");
    return addEncodedStream(std::move(encoder))->index;
}

int MediaWriter::addStreamCopy(const AVStream& source)
{
    std::optional<std::array<std::int32_t, 9>> matrix;
    size_t size = 0;
    // Side data shorter than nine 32-bit values is passed over, so the copy below cannot read past
    // its end.
    if (const std::uint8_t* data =
            av_stream_get_side_data(&source, AV_PKT_DATA_DISPLAYMATRIX, &size);
        data && size >= sizeof(std::int32_t) * 9) {
        matrix.emplace();
        std::memcpy(matrix->data(), data, sizeof(std::int32_t) * 9);
    }
    const int index =
        addStreamCopy(*source.codecpar, source.time_base.num, source.time_base.den, matrix);
    // The overload called above has just appended this entry. Frame rate, disposition and metadata
    // such as the language are not part of the codec parameters, so they are carried over
    // separately.
    AVStream* stream = streams_.back().stream;
    stream->avg_frame_rate = source.avg_frame_rate;
    stream->disposition = source.disposition;
    av_dict_copy(&stream->metadata, source.metadata, 0);
    return index;
}

int MediaWriter::addStreamCopy(const AVCodecParameters& parameters, int timeBaseNumerator,
                               int timeBaseDenominator,
                               const std::optional<std::array<std::int32_t, 9>>& displayMatrix)
{
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream)
        throw FfmpegError("adding a stream", AVERROR(ENOMEM));
    checkFfmpeg(avcodec_parameters_copy(stream->codecpar, &parameters),
                "copying stream parameters");
    // Let the muxer pick the tag it knows for the codec; a foreign container's tag can be
    // refused.
    stream->codecpar->codec_tag = 0;
    stream->time_base = {timeBaseNumerator, timeBaseDenominator};
    if (displayMatrix) {
        auto* data =
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9);
        if (!data)
            throw FfmpegError("copying the display matrix", AVERROR(ENOMEM));
        std::memcpy(data, displayMatrix->data(), sizeof(std::int32_t) * 9);
    }
    // The null encoder marks a copied stream: encode() refuses it and finish() has nothing to
    // flush for it.
    streams_.push_back({stream, nullptr});
    return stream->index;
}

AVCodecContext* MediaWriter::encoder(int stream) const
{
    // at() checks the range, and a negative index becomes a huge size_t, so it throws
    // std::out_of_range too.
    return streams_.at(static_cast<size_t>(stream)).encoder.get();
}

AVStream* MediaWriter::stream(int stream) const
{
    return streams_.at(static_cast<size_t>(stream)).stream;
}

void MediaWriter::begin(const std::vector<std::pair<std::string, std::string>>& muxerOptions)
{
    if (!(context_->oformat->flags & AVFMT_NOFILE)) {
        AVDictionary* ioOptions = nullptr;
        av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
        // The "file:" prefix keeps a path with a colon in it from being read as the name of
        // another protocol.
        const std::string url = "file:" + temporary_.string();
        const int opened =
            avio_open2(&context_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
        av_dict_free(&ioOptions);
        checkFfmpeg(opened, "creating " + destination_.filename().string());
    }
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : muxerOptions)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    const int written = avformat_write_header(context_, &options);
    av_dict_free(&options);
    checkFfmpeg(written, "writing the header of " + destination_.filename().string());
    // Set only once the header is written, so after a failed begin() encode(), writePacket() and
    // finish() still refuse to run.
    begun_ = true;
}

void MediaWriter::drain(Stream& s)
{
    // Runs until the encoder wants more input (EAGAIN) or is fully flushed (EOF); neither counts
    // as an error.
    for (;;) {
        const int result = avcodec_receive_packet(s.encoder.get(), packet_.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        checkFfmpeg(result, "encoding");
        packet_->stream_index = s.stream->index;
        // From here timestamps count in the muxer's time base: pts 2 at 1/30 becomes 1024 at
        // 1/15360.
        av_packet_rescale_ts(packet_.get(), s.encoder->time_base, s.stream->time_base);
        // The muxer takes over the packet's data and leaves packet_ blank, so the one packet
        // serves every round.
        checkFfmpeg(av_interleaved_write_frame(context_, packet_.get()), "writing");
    }
}

void MediaWriter::encode(int stream, const AVFrame& frame)
{
    Stream& s = streams_.at(static_cast<size_t>(stream));
    if (!s.encoder || !begun_)
        throw FfmpegError("encoding into a stream that is not an open encoded stream");
    // An encoder may hold frames back, so one call can write no packet or several. Draining after
    // each frame makes room, so that the next send is not turned away with EAGAIN.
    checkFfmpeg(avcodec_send_frame(s.encoder.get(), &frame), "encoding");
    drain(s);
}

void MediaWriter::writePacket(int stream, AVPacket& packet, int sourceTimeBaseNumerator,
                              int sourceTimeBaseDenominator)
{
    Stream& s = streams_.at(static_cast<size_t>(stream));
    if (!begun_)
        throw FfmpegError("writing before the header");
    packet.stream_index = s.stream->index;
    // The byte position belonged to the source file; -1 marks it as unknown in this one.
    packet.pos = -1;
    av_packet_rescale_ts(&packet, {sourceTimeBaseNumerator, sourceTimeBaseDenominator},
                         s.stream->time_base);
    checkFfmpeg(av_interleaved_write_frame(context_, &packet), "writing");
}

void MediaWriter::setMetadata(const std::string& key, const std::string& value)
{
    // A QuickTime movie keeps keys of its own only in the newer metadata layout. Turned on for
    // this movie alone, before the trailer writes the tags, so movies without such a tag keep
    // the layout they always had.
    if (av_opt_find(context_->priv_data, "movflags", nullptr, 0, 0))
        checkFfmpeg(av_opt_set(context_->priv_data, "movflags", "+use_metadata_tags", 0),
                    "tagging " + destination_.filename().string());
    // Setting the same key again replaces its earlier value.
    checkFfmpeg(av_dict_set(&context_->metadata, key.c_str(), value.c_str(), 0),
                "tagging " + destination_.filename().string());
}

void MediaWriter::finish()
{
    if (!begun_)
        throw FfmpegError("finishing a movie that was never begun");
    // A null frame tells the encoder that no more input comes, and drain() then writes the packets
    // it held back. This has to happen for every encoder before the trailer, after which the muxer
    // takes no more packets.
    for (Stream& s : streams_) {
        if (!s.encoder)
            continue;
        checkFfmpeg(avcodec_send_frame(s.encoder.get(), nullptr), "finishing the encoding");
        drain(s);
    }
    checkFfmpeg(av_write_trailer(context_), "finishing " + destination_.filename().string());
    // Closing writes out what is still buffered, so the file is complete before it gets its final
    // name.
    closeFile();
    std::error_code error;
    std::filesystem::rename(temporary_, destination_, error);
    // With the system's code, so a disk's refusal is told as one.
    if (error)
        throw FfmpegError("moving " + destination_.filename().string() + " into place",
                          AVERROR(error.value()));
    // Last on purpose: after a throw in any step above, the destructor still removes the temporary
    // file.
    finished_ = true;
}

} // namespace ZuruvEri
