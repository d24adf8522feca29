#include "ReviewUI/VideoSurface.h"

#include "ReviewUI/ScreenStyle.h"

#include "OverlayKit/FittingPool.h"
#include "OverlayKit/VideoMapping.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

namespace ReviewUI {

QString noPictureText(const ZuruvEri::FfmpegError& reason)
{
    return dynamic_cast<const ZuruvEri::MissingPictureError*>(&reason)
               ? QStringLiteral("This picture is missing from the recording.")
               : QStringLiteral("This picture cannot be decoded.");
}

QImage sharedPicture(const ZuruvEri::VideoFrame& picture)
{
    const AVFrame& image = *picture.image;
    if (image.width <= 0 || image.height <= 0 || !image.data[0] || image.linesize[0] < 0)
        return {};
    AVFrame* kept = av_frame_clone(&image);
    if (!kept)
        return {};
    return QImage(
        static_cast<const uchar*>(kept->data[0]), kept->width, kept->height, kept->linesize[0],
        QImage::Format_RGBA8888,
        [](void* frame) {
            auto* owned = static_cast<AVFrame*>(frame);
            av_frame_free(&owned);
        },
        kept);
}

QImage scaledForScreen(const QImage& picture, QSize pixels)
{
    return OverlayKit::scaledInBands(picture, pixels, QImage::Format_RGB32);
}

namespace {

/// Where a picture of `picture`'s size lies fitted into a surface of `bounds`: the whole pixels
/// it covers.
QRect fittedRect(QSize picture, QSize bounds)
{
    if (picture.isEmpty() || bounds.isEmpty())
        return {};
    const double ratio = static_cast<double>(picture.width()) / picture.height();
    return OverlayKit::fittedVideoRect(ratio, QRectF(QPointF(0, 0), QSizeF(bounds)))
        .toAlignedRect();
}

/// An RGBA picture scaled to the device pixels of `rect` at `scale` device pixels a point.
QImage fit(const QImage& picture, QRect rect, qreal scale)
{
    QImage fitted = scaledForScreen(picture, rect.size() * scale);
    if (!fitted.isNull())
        fitted.setDevicePixelRatio(scale);
    return fitted;
}

} // namespace

struct VideoSurface::Slot {
    mutable std::mutex mutex;
    Picture latest;                   // received last
    std::optional<std::int64_t> only; // the frame whose picture alone is painted
    bool repaintQueued = false;
    // What pictures are fitted to: the surface's size, and its device pixels a point.
    QSize bounds;
    qreal scale = 1;
    // The surface while it lives, for the answers of the fitting thread.
    VideoSurface* owner = nullptr;
    std::vector<qint64> refitting; // the pictures being fitted anew

    bool wanted(std::optional<std::int64_t> frame) const { return !only || frame == only; }
};

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent), slot_(std::make_shared<Slot>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMinimumSize(1, 1);
    slot_->owner = this;
}

VideoSurface::~VideoSurface()
{
    std::lock_guard lock(slot_->mutex);
    slot_->owner = nullptr;
}

ZuruvEri::FrameAccuratePlayer::FrameCallback VideoSurface::frameCallback()
{
    return [this](std::int64_t frame, const ZuruvEri::VideoFrame& picture) {
        receive(frame, picture);
    };
}

ZuruvEri::FrameAccuratePlayer::NoPictureCallback VideoSurface::noPictureCallback()
{
    return [this](std::int64_t frame, const ZuruvEri::FfmpegError& reason) {
        store({{}, {}, {}, frame, ReviewUI::noPictureText(reason)});
    };
}

void VideoSurface::receive(std::int64_t frame, const ZuruvEri::VideoFrame& picture)
{
    QSize bounds;
    qreal scale = 1;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->wanted(frame))
            return;
        bounds = slot_->bounds;
        scale = slot_->scale;
    }
    // The surface keeps a reference to the player's buffer instead of copying eight megabytes a
    // frame.
    QImage shared = sharedPicture(picture);
    if (shared.isNull())
        return;
    // Fitted here, on the player's thread, so the window's thread only copies it.
    const QRect rect = fittedRect(shared.size(), bounds);
    QImage fitted = fit(shared, rect, scale);
    store({std::move(shared), std::move(fitted), rect, frame, {}});
}

void VideoSurface::store(Picture received)
{
    bool queue = false;
    {
        std::lock_guard lock(slot_->mutex);
        // However late it comes, a picture of a frame no longer asked for never takes the place
        // of one that is.
        if (!slot_->wanted(received.frame))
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

void VideoSurface::refit(const QImage& picture)
{
    if (picture.isNull())
        return;
    {
        std::lock_guard lock(slot_->mutex);
        if (std::find(slot_->refitting.begin(), slot_->refitting.end(), picture.cacheKey()) !=
            slot_->refitting.end())
            return;
        slot_->refitting.push_back(picture.cacheKey());
    }
    OverlayKit::fittingPool().start([slot = slot_, picture] {
        QSize bounds;
        qreal scale = 1;
        {
            std::lock_guard lock(slot->mutex);
            bounds = slot->bounds;
            scale = slot->scale;
        }
        const QRect rect = fittedRect(picture.size(), bounds);
        QImage fitted = fit(picture, rect, scale);
        std::lock_guard lock(slot->mutex);
        std::erase(slot->refitting, picture.cacheKey());
        // Under the lock, so the surface cannot go meanwhile; a call queued to it is dropped
        // if it goes before the call runs.
        if (VideoSurface* owner = slot->owner)
            QMetaObject::invokeMethod(
                owner,
                [owner, picture, fitted = std::move(fitted), rect]() mutable {
                    owner->refitted(picture, std::move(fitted), rect);
                },
                Qt::QueuedConnection);
    });
}

void VideoSurface::refitted(const QImage& picture, QImage fitted, QRect rect)
{
    if (fitted.isNull())
        return;
    {
        std::lock_guard lock(slot_->mutex);
        if (slot_->latest.image.cacheKey() == picture.cacheKey()) {
            slot_->latest.fitted = fitted;
            slot_->latest.fittedRect = rect;
        }
    }
    if (shown_.image.cacheKey() == picture.cacheKey()) {
        shown_.fitted = std::move(fitted);
        shown_.fittedRect = rect;
    }
    update();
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

void VideoSurface::resizeEvent(QResizeEvent* event)
{
    {
        std::lock_guard lock(slot_->mutex);
        slot_->bounds = size();
        slot_->scale = devicePixelRatioF();
    }
    QWidget::resizeEvent(event);
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    const qreal scale = devicePixelRatioF();
    std::optional<Picture> latest;
    {
        std::lock_guard lock(slot_->mutex);
        // The screen it is on may have changed.
        slot_->bounds = size();
        slot_->scale = scale;
        // Shared; a picture arriving meanwhile takes the slot's place. One decoded for a frame
        // the view no longer says it shows is never painted.
        if (slot_->wanted(slot_->latest.frame))
            latest = slot_->latest;
    }
    const auto fitsNow = [&](const Picture& p) {
        return !p.fitted.isNull() && p.fittedRect == fittedRect(p.image.size(), size()) &&
               p.fitted.devicePixelRatio() == scale;
    };
    const std::optional<std::int64_t> before = shown_.frame;
    // A picture not yet fitted to the surface as it is now is fitted on the surfaces' own
    // thread; the one on screen stays until then.
    if (latest && (latest->image.isNull() || fitsNow(*latest)))
        shown_ = std::move(*latest);
    else if (latest)
        refit(latest->image);
    if (!shown_.image.isNull() && !fitsNow(shown_))
        refit(shown_.image);

    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, Qt::black);
    if (!shown_.fitted.isNull()) {
        if (fitsNow(shown_))
            painter.drawImage(shown_.fittedRect.topLeft(), shown_.fitted);
        else // stretched, without smoothing, until it is fitted anew
            painter.drawImage(QRectF(fittedRect(shown_.image.size(), size())), shown_.fitted);
    }
    const QString& noPicture = shown_.noPicture;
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
