#include "ReviewUI/VideoSurface.h"

#include "OverlayKit/VideoMapping.h"

#include <QPainter>

#include <cstring>
#include <mutex>

namespace ReviewUI {

struct VideoSurface::Slot {
    mutable std::mutex mutex;
    QImage picture;
    std::optional<std::int64_t> frame;
    bool repaintQueued = false;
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

void VideoSurface::receive(std::int64_t frame, const ZuruvEri::VideoFrame& picture)
{
    const AVFrame& image = *picture.image;
    if (image.width <= 0 || image.height <= 0 || !image.data[0])
        return;
    bool queue = false;
    {
        std::lock_guard lock(slot_->mutex);
        QImage& out = slot_->picture;
        if (out.width() != image.width || out.height() != image.height ||
            out.format() != QImage::Format_RGBA8888)
            out = QImage(image.width, image.height, QImage::Format_RGBA8888);
        const auto rowBytes = static_cast<std::size_t>(image.width) * 4;
        for (int y = 0; y < image.height; ++y)
            std::memcpy(out.scanLine(y),
                        image.data[0] + static_cast<std::ptrdiff_t>(y) * image.linesize[0],
                        rowBytes);
        slot_->frame = frame;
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

std::optional<std::int64_t> VideoSurface::receivedFrame() const
{
    std::lock_guard lock(slot_->mutex);
    return slot_->frame;
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    QImage picture;
    std::optional<std::int64_t> frame;
    {
        std::lock_guard lock(slot_->mutex);
        picture = slot_->picture; // shared; a picture arriving meanwhile detaches its own copy
        frame = slot_->frame;
    }
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, Qt::black);
    if (!picture.isNull()) {
        const double ratio = static_cast<double>(picture.width()) / picture.height();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(OverlayKit::fittedVideoRect(ratio, bounds), picture);
    }
    if (overlay_)
        overlay_(painter, bounds);
    if (frame && frame != paintedFrame_) {
        paintedFrame_ = frame;
        emit framePainted(*frame);
    }
}

} // namespace ReviewUI
