#include "ReviewUI/VideoSurface.h"

#include "ReviewUI/ScreenStyle.h"

#include "OverlayKit/VideoMapping.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <QPainter>

#include <mutex>

namespace ReviewUI {

QString noPictureText(const ZuruvEri::FfmpegError& reason)
{
    return dynamic_cast<const ZuruvEri::MissingPictureError*>(&reason)
               ? QStringLiteral("This picture is missing from the recording.")
               : QStringLiteral("This picture cannot be decoded.");
}

struct VideoSurface::Slot {
    mutable std::mutex mutex;
    Picture latest;                   // received last
    std::optional<std::int64_t> only; // the frame whose picture alone is painted
    bool repaintQueued = false;

    bool wanted(const Picture& picture) const { return !only || picture.frame == only; }
};

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent), slot_(std::make_shared<Slot>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMinimumSize(1, 1);
}

VideoSurface::~VideoSurface() = default;

ZuruvEri::FrameAccuratePlayer::FrameCallback VideoSurface::frameCallback()
{
    return [this](std::int64_t frame, const ZuruvEri::VideoFrame& picture) {
        receive(frame, picture);
    };
}

ZuruvEri::FrameAccuratePlayer::NoPictureCallback VideoSurface::noPictureCallback()
{
    return [this](std::int64_t frame, const ZuruvEri::FfmpegError& reason) {
        store(frame, {}, ReviewUI::noPictureText(reason));
    };
}

void VideoSurface::receive(std::int64_t frame, const ZuruvEri::VideoFrame& picture)
{
    const AVFrame& image = *picture.image;
    if (image.width <= 0 || image.height <= 0 || !image.data[0] || image.linesize[0] < 0)
        return;
    // The player never writes into a picture it has handed out, so the surface keeps a
    // reference to its buffer instead of copying eight megabytes a frame; the image reads it
    // as constant, so anything writing to it writes to a copy of its own.
    AVFrame* kept = av_frame_clone(&image);
    if (!kept)
        return;
    QImage shared(
        static_cast<const uchar*>(kept->data[0]), kept->width, kept->height, kept->linesize[0],
        QImage::Format_RGBA8888,
        [](void* frame) {
            auto* owned = static_cast<AVFrame*>(frame);
            av_frame_free(&owned);
        },
        kept);
    store(frame, std::move(shared), {});
}

void VideoSurface::store(std::int64_t frame, QImage picture, QString noPicture)
{
    Picture received{std::move(picture), frame, std::move(noPicture)};
    bool queue = false;
    {
        std::lock_guard lock(slot_->mutex);
        // However late it comes, a picture of a frame no longer asked for never takes the place
        // of one that is.
        if (!slot_->wanted(received))
            return;
        slot_->latest = std::move(received);
        queue = !slot_->repaintQueued;
        slot_->repaintQueued = true;
    }
    if (queue)
        QMetaObject::invokeMethod(
            this,
            [this] {
                {
                    std::lock_guard lock(slot_->mutex);
                    slot_->repaintQueued = false;
                }
                update();
            },
            Qt::QueuedConnection);
}

void VideoSurface::setOverlayPainter(OverlayPainter painter)
{
    overlay_ = std::move(painter);
    update();
}

void VideoSurface::showOnly(std::optional<std::int64_t> frame)
{
    {
        std::lock_guard lock(slot_->mutex);
        slot_->only = frame;
    }
    // The frame's picture may be here already.
    update();
}

std::optional<std::int64_t> VideoSurface::receivedFrame() const
{
    std::lock_guard lock(slot_->mutex);
    return slot_->latest.frame;
}

const QImage& VideoSurface::fitted(const QImage& picture, const QRectF& target)
{
    const qreal scale = devicePixelRatioF();
    if (fitted_.isNull() || fittedKey_ != picture.cacheKey() || fittedTarget_ != target ||
        fitted_.devicePixelRatio() != scale) {
        // Painted exactly as onto the surface itself, shifted by whole pixels.
        const QRect whole = target.toAlignedRect();
        const QSize size = whole.size() * scale;
        if (fitted_.size() != size || fitted_.devicePixelRatio() != scale) {
            fitted_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
            fitted_.setDevicePixelRatio(scale);
        }
        fitted_.fill(Qt::black);
        QPainter painter(&fitted_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target.translated(-whole.topLeft()), picture);
        painter.end();
        fittedKey_ = picture.cacheKey();
        fittedTarget_ = target;
    }
    return fitted_;
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    const std::optional<std::int64_t> before = shown_.frame;
    {
        std::lock_guard lock(slot_->mutex);
        // Shared; a picture arriving meanwhile detaches its own copy. One decoded for a frame
        // the view no longer says it shows is never painted.
        if (slot_->wanted(slot_->latest))
            shown_ = slot_->latest;
    }
    const QImage& picture = shown_.image;
    const QString& noPicture = shown_.noPicture;
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, Qt::black);
    if (!picture.isNull()) {
        const double ratio = static_cast<double>(picture.width()) / picture.height();
        const QRectF target = OverlayKit::fittedVideoRect(ratio, bounds);
        painter.drawImage(target.toAlignedRect().topLeft(), fitted(picture, target));
    }
    if (!noPicture.isEmpty()) {
        // Light words on the dark video area, as the other states of the video say theirs.
        painter.setFont(ScreenStyle::styled(ScreenStyle::TextStyle::body));
        painter.setPen(QColor(255, 255, 255, 190));
        painter.drawText(bounds.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                         noPicture);
    }
    if (overlay_)
        overlay_(painter, bounds);
    if (shown_.frame && shown_.frame != before)
        emit framePainted(*shown_.frame);
}

} // namespace ReviewUI
