// Renders the picture of every overlay over a busy frame, offscreen, for docs/screens:
//   OverlayKitScreen docs/screens/overlays-busy-frame.png

#include "BusyFrame.h"

#include "OverlayKit/VideoMapping.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s picture.png\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // A video area a little taller than the video, so the fitted picture is letterboxed.
    const QRectF bounds(0, 0, 1280, 800);
    QImage image(bounds.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x11, 0x11, 0x13));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Stand-in for the video: a dusky range with a mat and a ball.
    const QRectF video = OverlayKit::fittedVideoRect(BusyFrame::aspectRatio, bounds);
    QLinearGradient sky(video.topLeft(), video.bottomLeft());
    sky.setColorAt(0, QColor(0x2B, 0x3A, 0x4A));
    sky.setColorAt(0.7, QColor(0x3C, 0x4B, 0x3A));
    sky.setColorAt(1, QColor(0x24, 0x33, 0x22));
    painter.fillRect(video, sky);
    painter.fillRect(OverlayKit::mapToVideo(SwingModel::NormalizedRect{0.3, 0.84, 0.4, 0.1}, video),
                     QColor(0x2E, 0x5E, 0x2E));
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(OverlayKit::mapToVideo(SwingModel::NormalizedPoint{0.58, 0.86}, video), 6,
                        6);

    BusyFrame::Scene().paint(painter, bounds);
    painter.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
