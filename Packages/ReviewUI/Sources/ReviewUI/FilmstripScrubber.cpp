#include "ReviewUI/FilmstripScrubber.h"

#include "ReviewUI/HeifImage.h"

#include "AnalysisCore/FilmstripGeometry.h"
#include "OverlayKit/SystemColors.h"
#include "SwingModel/MediaHolds.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ReviewUI {

namespace {

constexpr int stripHeight = 72;

/// The strip as one adjustable element: a screen reader's increment and decrement step it.
class AccessibleStrip : public QAccessibleWidget {
public:
    explicit AccessibleStrip(FilmstripScrubber* strip)
        : QAccessibleWidget(strip, QAccessible::Slider)
    {
    }
    int childCount() const override { return 0; }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override
    {
        auto* strip = static_cast<FilmstripScrubber*>(widget());
        if (name == increaseAction())
            strip->increment();
        else if (name == decreaseAction())
            strip->decrement();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* accessibleStrip(const QString& className, QObject* object)
{
    if (className == QLatin1String("ReviewUI::FilmstripScrubber") && object->isWidgetType())
        return new AccessibleStrip(static_cast<FilmstripScrubber*>(object));
    return nullptr;
}

} // namespace

FilmstripScrubber::FilmstripScrubber(std::function<void(std::int64_t)> onScrub, QWidget* parent,
                                     PictureReader read)
    : QWidget(parent), onScrub_(std::move(onScrub)),
      read_(read ? std::move(read) : PictureReader(readHeifImage)),
      link_(std::make_shared<SwingModel::OwnerLink<FilmstripScrubber>>(this))
{
    // Before anything asks for the strip's accessible element, which is then kept.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleStrip);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("filmstrip"));
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Filmstrip scrubber"));
}

FilmstripScrubber::~FilmstripScrubber()
{
    // A read held up by a slow file goes on alone and finds nobody to hand its picture to.
    link_->leave();
}

void FilmstripScrubber::setFilmstrip(const std::optional<std::filesystem::path>& file,
                                     std::int64_t frameCount)
{
    frameCount_ = frameCount;
    if (!file) {
        emit filmstripLoaded();
        return;
    }
    // Held from before the thread starts, so a deletion of the swing meanwhile waits for it.
    reader_ = SwingModel::UnwaitedThread(
        [link = link_, read = read_, path = *file,
         held = SwingModel::MediaHolds::shared().hold(*file)](std::stop_token) mutable {
            QImage picture = read(path);
            held.release();
            link->withOwner([&](FilmstripScrubber& strip) {
                QMetaObject::invokeMethod(
                    &strip,
                    [&strip, picture = std::move(picture)] {
                        strip.picture_ = picture;
                        strip.update();
                        emit strip.filmstripLoaded();
                    },
                    Qt::QueuedConnection);
            });
        });
}

void FilmstripScrubber::show(FrameRange range, std::int64_t frame,
                             std::vector<std::int64_t> markerFrames,
                             std::vector<std::int64_t> pPositionFrames)
{
    if (range == range_ && frame == frame_ && markerFrames == markerFrames_ &&
        pPositionFrames == pPositionFrames_)
        return;
    range_ = range;
    frame_ = frame;
    markerFrames_ = std::move(markerFrames);
    pPositionFrames_ = std::move(pPositionFrames);
    setAccessibleDescription(QStringLiteral("Frame %1 of %2").arg(frame).arg(range.upperBound));
    update();
}

std::int64_t FilmstripScrubber::frameAt(double x) const
{
    // The column under the pointer, whose picture is the frame it asks for.
    const double column = std::clamp(std::floor(x), -1.0, static_cast<double>(width()));
    return AnalysisCore::FilmstripGeometry::frame(static_cast<std::int64_t>(column), width(),
                                                  range_);
}

void FilmstripScrubber::increment()
{
    if (onScrub_)
        onScrub_(std::min(frame_ + 1, range_.upperBound));
}

void FilmstripScrubber::decrement()
{
    if (onScrub_)
        onScrub_(std::max(frame_ - 1, range_.lowerBound));
}

void FilmstripScrubber::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF strip = rect();
    if (picture_.isNull())
        painter.fillRect(strip, QColor(128, 128, 128, 46));
    else if (frameCount_ < 1)
        painter.drawImage(strip, picture_); // stretched, without smoothing
    else
        drawFrames(painter);

    // A line `thickness` wide in the middle of a frame's columns, and no wider than they are:
    // it marks that frame and no neighbour. A frame without a column of its own (more frames
    // than columns) is marked between the columns of its neighbours.
    const auto lineAt = [&](std::int64_t f, double thickness) {
        const auto own = AnalysisCore::FilmstripGeometry::columns(f, width(), range_);
        double left = own.middle() - thickness / 2, right = left + thickness;
        if (!own.empty()) {
            left = std::max(left, static_cast<double>(own.first));
            right = std::min(right, static_cast<double>(own.end));
        }
        return QRectF(left, 0, right - left, strip.height());
    };
    // A line at the edge would claim the frame there; one outside the range has no place.
    const auto inside = [&](std::int64_t f) {
        return f >= range_.lowerBound && f <= range_.upperBound;
    };
    QColor cyan = OverlayKit::SystemColors::cyan();
    cyan.setAlphaF(0.7F);
    for (std::int64_t f : pPositionFrames_)
        if (inside(f))
            painter.fillRect(lineAt(f, 1), cyan);
    for (std::int64_t f : markerFrames_)
        if (inside(f))
            painter.fillRect(lineAt(f, 2), OverlayKit::SystemColors::yellow());
    const QRectF playhead = lineAt(frame_, 2);
    painter.fillRect(playhead.adjusted(-1, 0, 1, 0), QColor(0, 0, 0, 84));
    painter.fillRect(playhead, Qt::white);
}

void FilmstripScrubber::drawFrames(QPainter& painter) const
{
    namespace Geometry = AnalysisCore::FilmstripGeometry;
    // Frame f fills the picture from f / frameCount to (f + 1) / frameCount of its width; each
    // frame's part is stretched, without smoothing, over the columns that show it.
    const double perFrame = picture_.width() / static_cast<double>(frameCount_);
    const std::int64_t columns = width();
    for (std::int64_t column = 0; column < columns;) {
        const std::int64_t f = Geometry::frame(column, columns, range_);
        const auto span = Geometry::columns(f, columns, range_);
        const std::int64_t tile = std::clamp<std::int64_t>(f, 0, frameCount_ - 1);
        painter.drawImage(
            QRect(static_cast<int>(span.first), 0, static_cast<int>(span.end - span.first),
                  height()),
            picture_, QRectF(perFrame * static_cast<double>(tile), 0, perFrame, picture_.height()));
        column = span.end;
    }
}

void FilmstripScrubber::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (onScrub_)
        onScrub_(frameAt(event->position().x()));
}

void FilmstripScrubber::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    if (onScrub_)
        onScrub_(frameAt(event->position().x()));
}

} // namespace ReviewUI
