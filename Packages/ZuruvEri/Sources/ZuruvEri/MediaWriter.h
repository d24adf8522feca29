#pragma once

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegHandles.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVStream;
struct AVPacket;

namespace ZuruvEri {

/// A hidden, unique name beside `destination` (same folder, same extension) to write to
/// before moving the finished file into place.
std::filesystem::path temporaryPathBeside(const std::filesystem::path& destination);

/// How to encode one video stream.
struct VideoEncoderSettings {
    std::string codecName = "libx264"; // or "libx265"
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P; // or AV_PIX_FMT_YUV420P10LE …
    /// Frames' pts are counted in this time base, e.g. {1001, 30000}: one tick per frame.
    int timeBaseNumerator = 1;
    int timeBaseDenominator = 30;
    std::int64_t bitRate = 0; // 0 leaves the encoder's rate control alone
    int gopSize = -1;         // -1 leaves the encoder's default
    int threads = 0;          // 0 lets FFmpeg choose
    std::string codecTag;     // e.g. "hvc1" for HEVC in QuickTime
    AVColorPrimaries colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic colorTransfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
    /// Private options of the encoder, e.g. {"preset", "fast"}, {"x265-params", "keyint=1"}.
    std::vector<std::pair<std::string, std::string>> options;
    /// Written as the stream's display matrix (FFmpeg's 3×3 layout), e.g. to keep a rotation.
    std::optional<std::array<std::int32_t, 9>> displayMatrix;
};

/// How to encode one audio stream.
struct AudioEncoderSettings {
    std::string codecName = "aac";
    int sampleRate = 48000;
    int channels = 2;
    std::int64_t bitRate = 128000;
    int threads = 0;
};

/// Writes one movie file with libavformat: encoded streams, stream-copied streams, or both.
///
/// The file is written under a hidden temporary name in the destination folder and moved
/// over the destination only by `finish()`; a writer destroyed before `finish()` (failure,
/// cancellation) removes its temporary file, so a partial movie never appears and a file
/// already at the destination stays as it was until the new one is complete.
///
///     MediaWriter writer(dest);                 // format from the extension (.mov, .mp4)
///     int v = writer.addVideoEncoder(settings);
///     int a = writer.addStreamCopy(*input.stream(input.firstAudioStream()));
///     writer.begin();
///     writer.encode(v, *frame);                 // frame->pts in the encoder's time base
///     writer.writePacket(a, *packet, input.stream(…)->time_base);
///     writer.finish();
///
/// Every failure throws FfmpegError.
class MediaWriter {
public:
    /// `formatName` as FFmpeg names muxers ("mov", "mp4"); empty guesses from the extension.
    explicit MediaWriter(std::filesystem::path destination, const std::string& formatName = {});
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    /// Adds a stream; returns its index. Only before `begin()`.
    int addVideoEncoder(const VideoEncoderSettings& settings);
    int addAudioEncoder(const AudioEncoderSettings& settings);
    /// A stream whose packets are copied unchanged; codec parameters, language and display
    /// matrix are taken from `source`.
    int addStreamCopy(const AVStream& source);
    /// A stream whose packets are copied unchanged, described by codec parameters alone (e.g.
    /// a FormatDescription), its timestamps counted in the given time base.
    int addStreamCopy(const AVCodecParameters& parameters, int timeBaseNumerator,
                      int timeBaseDenominator,
                      const std::optional<std::array<std::int32_t, 9>>& displayMatrix = {});

    /// The encoder of an encoded stream (nullptr for a copied one), e.g. for its frame_size.
    AVCodecContext* encoder(int stream) const;
    AVStream* stream(int stream) const;

    /// Opens the temporary file and writes the header. `muxerOptions` e.g. {"movflags",
    /// "+faststart"}.
    void begin(const std::vector<std::pair<std::string, std::string>>& muxerOptions = {});

    /// Encodes one frame of an encoded stream and writes what the encoder gives back.
    void encode(int stream, const AVFrame& frame);
    /// Writes a packet of a copied stream; its timestamps are in `sourceTimeBase`. The packet
    /// is consumed (left blank).
    void writePacket(int stream, AVPacket& packet, int sourceTimeBaseNumerator,
                     int sourceTimeBaseDenominator);

    /// Tags the movie with `key`, any key (a QuickTime movie is then written in the newer
    /// metadata layout); until `finish()`.
    void setMetadata(const std::string& key, const std::string& value);

    /// Drains the encoders, writes the trailer, closes the file and moves it into place.
    void finish();

    const std::filesystem::path& destination() const { return destination_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    struct Stream {
        AVStream* stream = nullptr;
        CodecContextPtr encoder;
    };
    AVStream* addEncodedStream(CodecContextPtr encoder);
    void drain(Stream& stream);
    void closeFile();

    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    AVFormatContext* context_ = nullptr;
    std::vector<Stream> streams_;
    PacketPtr packet_;
    bool begun_ = false;
    bool finished_ = false;
};

} // namespace ZuruvEri
