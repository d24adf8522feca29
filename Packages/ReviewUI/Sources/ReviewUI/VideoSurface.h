#pragma once

#include "ZuruvEri/FrameAccuratePlayer.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ReviewUI {

/// What a video area says in place of a frame without a picture, for the reason the player gave.
QString noPictureText(const ZuruvEri::FfmpegError& reason);

/// A picture the player handed over, as RGBA, holding a reference to the player's buffer instead
/// of a copy: the player never writes into a picture it has handed out, and the image reads it as
/// constant. Null when the picture has no pixels.
QImage sharedPicture(const ZuruvEri::VideoFrame& picture);

/// A decoded picture scaled to `pixels` for the calling thread, in the layout a screen draws one
/// to one as it is (RGB32): never on the window's thread, and never waiting for Qt's shared
/// threads (`OverlayKit::scaledInBands`). Null when that cannot be had.
QImage scaledForScreen(const QImage& picture, QSize pixels);

/// Shows the pictures of a `FrameAccuratePlayer`, fitted inside the view without cropping on a
/// black ground, with whatever is drawn over them. The player calls `frameCallback()` on its
/// decoding thread: the picture is scaled there to the whole device pixels it covers on screen,
/// in the screen's own layout, and one repaint is queued, however many pictures arrive before it
/// runs, so a fast player never builds a backlog of paints. The window's thread only copies
/// that picture: it never smooths or converts one, which Qt would split over its shared threads
/// and wait for. When the surface changes size, its picture is fitted anew on a thread of the
/// surfaces' own, and the picture before, stretched without smoothing, stands in until then. A
/// frame without a picture (missing from a file cut short, or not decodable) is a black picture
/// that says so, never the picture before it.
///
/// The player must be destroyed before the surface (its thread is joined then, so no picture
/// arrives afterwards).
class VideoSurface : public QWidget {
    Q_OBJECT

public:
    /// Draws over the picture in the surface's whole rectangle (the video is fitted into it).
    using OverlayPainter = std::function<void(QPainter&, const QRectF& bounds)>;

    explicit VideoSurface(QWidget* parent = nullptr);
    ~VideoSurface() override;

    /// What the player hands its pictures to. Safe to call from any thread.
    ZuruvEri::FrameAccuratePlayer::FrameCallback frameCallback();
    /// What the player tells a frame without a picture to. Safe to call from any thread.
    ZuruvEri::FrameAccuratePlayer::NoPictureCallback noPictureCallback();

    void setOverlayPainter(OverlayPainter painter);

    /// Paints only the picture of `frame` from now on, for a view that says which frame it
    /// shows: a picture of a frame asked for before, whether it comes later or came and was
    /// not painted yet, is never painted, and the picture on screen stays until `frame`'s own
    /// comes. Without a frame (as at the start) every picture received is painted.
    void showOnly(std::optional<std::int64_t> frame);

    /// The frame of the latest picture received (and not left out by `showOnly`), and of the
    /// one painted last.
    std::optional<std::int64_t> receivedFrame() const;
    std::optional<std::int64_t> paintedFrame() const { return shown_.frame; }
    /// What the surface says in place of the picture of the frame painted last; empty while it
    /// has one.
    QString noPictureText() const { return shown_.noPicture; }

signals:
    /// A picture of another frame than before was painted.
    void framePainted(qint64 frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot;
    /// A frame's picture, or what is said in place of it.
    struct Picture {
        QImage image;  // as decoded
        QImage fitted; // `image` scaled to the device pixels of `fittedRect`, copied as it is
        QRect fittedRect;
        std::optional<std::int64_t> frame;
        QString noPicture;
    };

    void receive(std::int64_t frame, const ZuruvEri::VideoFrame& picture);
    void store(Picture picture);
    /// Fits `picture` anew on the surfaces' own thread.
    void refit(const QImage& picture);
    void refitted(const QImage& picture, QImage fitted, QRect rect);

    std::shared_ptr<Slot> slot_;
    Picture shown_; // painted last
    OverlayPainter overlay_;
};

} // namespace ReviewUI
