/*
 * Decodes evenly spaced frames of a proxy movie and lays them side by side in one BGR picture,
 * which is then encoded as HEIC. generate passes the media job gate and lets render do the work:
 * measure the upright picture, fix the tile size, shrink each frame into its tile, encode in
 * memory, write a temporary file and rename it over the destination. The size checks come first
 * because the strip's allocation and the integer casts rely on them.
 */
#include "ZuruvEri/FilmstripGenerator.h"

#include "ZuruvEri/DiskRefusal.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FrameOrientation.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MediaWriter.h"
#include "ZuruvEri/StandardDynamicRange.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "SwingModel/Cancellation.h"

#include <libheif/heif.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ZuruvEri {

namespace {

struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifEncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct HeifImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

heif_error collect(heif_context*, const void* data, size_t size, void* bytes)
{
    const auto* from = static_cast<const std::uint8_t*>(data);
    static_cast<std::vector<std::uint8_t>*>(bytes)->insert(
        static_cast<std::vector<std::uint8_t>*>(bytes)->end(), from, from + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

/// Writes `bytes` to a new file at `path`; the system's error number when the disk refused
/// any of it (the library's own file writer does not say), 0 when all of it is there.
int writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int refused = 0;
    // A write may take only part of what it is given, so the loop goes on from the count so far. A
    // return of 0 counts as EIO, since retrying it could loop forever.
    for (std::size_t written = 0; refused == 0 && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else
            refused = n < 0 ? errno : EIO;
    }
    // Some file systems report a failed write only at close; an earlier error is kept because it
    // came first.
    if (::close(fd) != 0 && refused == 0)
        refused = errno;
    return refused;
}

/// Encodes the BGR strip as one HEIC image at quality 70 into `path`; false on any failure
/// (`created` false when the encoder could not even be set up, `refused` the system's error
/// number when the file could not be written, 0 otherwise).
bool writeHeic(const cv::Mat& strip, const std::filesystem::path& path, bool& created, int& refused)
{
    created = false;
    refused = 0;
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context)
        return false;
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)
            .code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), 70);
    heif_encoder_set_lossless(encoder.get(), 0);
    // A strip of thumbnails does not repay the encoder's slow default search.
    heif_encoder_set_parameter_string(encoder.get(), "preset", "veryfast");

    heif_image* rawImage = nullptr;
    if (heif_image_create(strip.cols, strip.rows, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &rawImage)
            .code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, strip.cols, strip.rows, 8)
            .code != heif_error_Ok)
        return false;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return false;
    // A header over the plane libheif owns, with its row stride. Size and type already match the
    // conversion's result, so cvtColor fills the plane in place instead of allocating.
    cv::Mat rgb(strip.rows, strip.cols, CV_8UC3, plane, static_cast<size_t>(stride));
    cv::cvtColor(strip, rgb, cv::COLOR_BGR2RGB);

    // Standard dynamic range sRGB.
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (nclx) {
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image.get(), nclx);
        heif_nclx_color_profile_free(nclx);
    }
    // From here on a failure counts as one of writing rather than of setting up, which decides the
    // message render gives.
    created = true;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr)
            .code != heif_error_Ok)
        return false;
    std::vector<std::uint8_t> bytes;
    heif_writer toMemory{1, &collect};
    if (heif_context_write(context.get(), &toMemory, &bytes).code != heif_error_Ok)
        return false;
    refused = writeFile(path, bytes);
    return refused == 0;
}

} // namespace

std::optional<std::int64_t> FilmstripGenerator::tileWidth(double uprightWidth, double uprightHeight)
{
    // 1920 by 1080 gives 1.778 * 72 = 128, and 1080 by 1920 gives 40.5, rounded to 41. The sign is
    // dropped because a rotation can make a side negative.
    const double width = std::fabs(uprightWidth / uprightHeight) * thumbnailHeight;
    // A zero height gives infinity or NaN, which must be refused before llround, whose result
    // would then be unspecified.
    if (!std::isfinite(width) || width > static_cast<double>(maxStripWidth))
        return std::nullopt;
    return std::max<std::int64_t>(1, std::llround(width));
}

FilmstripResult FilmstripGenerator::generate(const std::filesystem::path& proxy,
                                             std::int64_t thumbnailCount,
                                             const std::filesystem::path& destination,
                                             std::stop_token stop) const
{
    // Asked to stop while a long job holds the gate, it leaves the queue at once.
    auto lease = MediaJobGate::shared().admit(stop);
    // The lease lives until render has returned or thrown, so the gate is held for the whole job.
    return render(proxy, thumbnailCount, destination, std::move(stop));
}

FilmstripResult FilmstripGenerator::render(const std::filesystem::path& proxy,
                                           std::int64_t thumbnailCount,
                                           const std::filesystem::path& destination,
                                           std::stop_token stop) const
{
    MediaInput input(proxy, stop);
    const int videoIndex = input.firstVideoStream();
    if (videoIndex < 0)
        throw IngestError::noVideoTrack(proxy.filename().string());
    const AVStream& video = *input.stream(videoIndex);
    const double duration = input.durationSeconds(videoIndex);
    const double naturalWidth = video.codecpar->width;
    const double naturalHeight = video.codecpar->height;
    // Written as negated comparisons so that NaN is refused too.
    if (!(duration > 0) || !(naturalHeight > 0))
        throw IngestError::readerFailed("the proxy has no usable duration or size");
    const auto t = displayTransform(video);
    // The transform applied to the stored size. For 1920 by 1080 with t starting 0, 1, -1, 0 this
    // gives a width of -1080 and a height of 1920; the signs are dropped where the sizes are used.
    const double uprightWidth = t[0] * naturalWidth + t[2] * naturalHeight;
    const double uprightHeight = t[1] * naturalWidth + t[3] * naturalHeight;
    if (uprightHeight == 0 || std::isnan(uprightHeight))
        throw IngestError::readerFailed("the proxy has no usable upright size");

    const std::int64_t n = std::clamp<std::int64_t>(thumbnailCount, 1, maxThumbnailCount);
    const auto w = tileWidth(uprightWidth, uprightHeight);
    // With 240 tiles, a width of 136 gives 32640 and fits, while 137 gives 32880 and is refused.
    // This also keeps the tile positions cast to int below in range.
    if (!w || *w * n > maxStripWidth)
        throw IngestError::writerFailed("the filmstrip would be wider than " +
                                            std::to_string(maxStripWidth) + " pixels",
                                        IngestError::Medium::filmstrip);

    // Decode at most twice the tile in each direction, never enlarged.
    const double shownWidth = std::fabs(uprightWidth);
    const double shownHeight = std::fabs(uprightHeight);
    // 1920 by 1080 with 128-pixel tiles scales by 256 / 1920 and decodes at 256 by 144; a 160 by
    // 90 proxy would scale by 1.6, so the 1.0 keeps it as it is.
    const double scale = std::min(
        {2.0 * static_cast<double>(*w) / shownWidth, 2.0 * thumbnailHeight / shownHeight, 1.0});
    const int decodeWidth = std::max(1, static_cast<int>(std::lround(shownWidth * scale)));
    const int decodeHeight = std::max(1, static_cast<int>(std::lround(shownHeight * scale)));

    cv::Mat strip(static_cast<int>(thumbnailHeight), static_cast<int>(*w * n), CV_8UC3,
                  cv::Scalar(0, 0, 0));
    std::int64_t decoded = 0;
    {
        // HDR pictures are decoded as they are stored and tone mapped from there: a strip is
        // always standard dynamic range.
        const bool hdr = StandardDynamicRange::isNeededFor(video) && video.codecpar->format >= 0;
        const AVPixelFormat format =
            hdr ? static_cast<AVPixelFormat>(video.codecpar->format) : AV_PIX_FMT_BGR24;
        std::optional<VideoFrameReader> reader;
        try {
            reader.emplace(proxy, VideoFrameReader::Options{.pixelFormat = format,
                                                            .width = decodeWidth,
                                                            .height = decodeHeight,
                                                            .threads = options_.threads,
                                                            .lowDelay = true,
                                                            .stop = stop});
        } catch (const FfmpegError&) {
            throw IngestError::readerFailed("no thumbnails could be decoded");
        }
        StandardDynamicRange toneMapping(AV_PIX_FMT_BGR24);
        const AVRational base = video.time_base;
        for (std::int64_t i = 0; i < n; ++i) {
            // Each tile shows the start of its slice: tile 30 of 60 in a 12-second proxy is at 6
            // seconds, and the last tile at 11.8, short of the end.
            const double seconds = duration * static_cast<double>(i) / static_cast<double>(n);
            // With a time base of 1/512, 6 seconds become 3072 ticks. Rounding down keeps the
            // request from passing the wanted time.
            const auto ticks = static_cast<std::int64_t>(std::floor(seconds / av_q2d(base)));
            // Caught per tile, so that one bad frame costs only its own tile. A stop request
            // raises CancellationError, which is not caught here and ends the job.
            try {
                const auto frame = reader->frameAt({ticks * base.num, base.den});
                if (!frame)
                    continue;
                const AVFrame& image = hdr ? toneMapping.convert(*frame->image) : *frame->image;
                const cv::Mat picture(image.height, image.width, CV_8UC3, image.data[0],
                                      static_cast<size_t>(image.linesize[0]));
                // A view into the strip. It already has the size and type resize would produce, so
                // the pixels land in the strip itself and not in a new buffer.
                cv::Mat tile = strip(cv::Rect(static_cast<int>(i * *w), 0, static_cast<int>(*w),
                                              static_cast<int>(thumbnailHeight)));
                cv::resize(picture, tile, tile.size(), 0, 0, cv::INTER_AREA);
                ++decoded;
            } catch (const FfmpegError&) {
                // A tile that cannot be decoded stays black.
            }
        }
    }
    // Some black tiles are accepted, but a strip with none decoded is refused before anything is
    // written.
    if (decoded == 0)
        throw IngestError::readerFailed("no thumbnails could be decoded");

    // Renaming replaces a file in one step only within one file system, so the temporary sits
    // beside the destination.
    const auto temporary = temporaryPathBeside(destination);
    bool created = false;
    int refused = 0;
    const bool written = writeHeic(strip, temporary, created, refused);
    std::error_code error;
    if (written)
        std::filesystem::rename(temporary, destination, error);
    if (!written || error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        // error is set only by a failed rename; otherwise the number from writeFile is looked up.
        // When neither yields a sentence, value_or below falls back to the general reason.
        const auto disk = error ? DiskRefusal::sentence(error) : DiskRefusal::sentence(refused);
        const char* reason = created ? "could not write the filmstrip"
                                     : "could not create the filmstrip destination";
        throw IngestError::writerFailed(disk.value_or(reason), IngestError::Medium::filmstrip);
    }
    // make is dereferenced unchecked, relying on tileWidth giving at least 1.
    return FilmstripResult{destination, n, *SwingModel::DisplaySize::make(*w, thumbnailHeight)};
}

} // namespace ZuruvEri
