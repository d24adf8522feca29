/*
 * Decodes single frames of the proxy movie into images of their own, keeping one reader open
 * between requests. A mutex makes callers take turns on it, and after one FFmpeg error each later
 * request returns an empty image at once.
 */
#include "ReviewUI/ProxyStillSource.h"

#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <cstring>

namespace ReviewUI {

ProxyStillSource::ProxyStillSource(std::filesystem::path proxy,
                                   SwingModel::FrameDuration frameDuration)
    : proxy_(std::move(proxy)), frameDuration_(frameDuration)
{
}

// Defined here because unique_ptr needs the complete VideoFrameReader to delete it, and the header
// only declares it.
ProxyStillSource::~ProxyStillSource() = default;

QImage ProxyStillSource::picture(std::int64_t frame, std::stop_token stop)
{
    std::lock_guard lock(mutex_);
    // Tested under the lock, so a request cancelled while waiting its turn returns without
    // decoding.
    if (stop.stop_requested() || failed_ || frame < 0)
        return {};
    try {
        if (!reader_)
            reader_ = std::make_unique<ZuruvEri::VideoFrameReader>(
                proxy_, ZuruvEri::VideoFrameReader::Options{.pixelFormat = AV_PIX_FMT_RGBA,
                                                            .lowDelay = true});
        const auto shown = reader_->frameAt(frameDuration_.presentationTime(frame));
        if (!shown)
            return {};
        const AVFrame& image = *shown->image;
        QImage out(image.width, image.height, QImage::Format_RGBA8888);
        // Copied row by row because linesize may be larger than width * 4 bytes.
        for (int y = 0; y < image.height; ++y)
            std::memcpy(out.scanLine(y),
                        image.data[0] + static_cast<std::ptrdiff_t>(y) * image.linesize[0],
                        static_cast<std::size_t>(image.width) * 4);
        return out;
    } catch (const ZuruvEri::FfmpegError&) {
        // An unreadable proxy leaves the stills blank; the player shows its own failure.
        failed_ = true;
        reader_.reset();
        return {};
    }
}

} // namespace ReviewUI
