#include "ReviewUI/FilmstripScrubber.h"

#include "ReviewUI/HeifImage.h"

#include "AnalysisCore/FilmstripGeometry.h"
#include "OverlayKit/SystemColors.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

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

FilmstripScrubber::FilmstripScrubber(std::function<void(std::int64_t)> onScrub, QWidget* parent)
    : QWidget(parent), onScrub_(std::move(onScrub))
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

FilmstripScrubber::~FilmstripScrubber() = default;

void FilmstripScrubber::setFilmstrip(const std::optional<std::filesystem::path>& file,
                                     std::int64_t frameCount)
{
    frameCount_ = frameCount;
    if (!file) {
        emit filmstripLoaded();
        return;
    }
    reader_ = std::jthread([this, path = *file] {
        QImage picture = readHeifImage(path);
        QMetaObject::invokeMethod(
            this,
            [this, picture = std::move(picture)] {
                picture_ = picture;
                update();
                emit filmstripLoaded();
            },
            Qt::QueuedConnection);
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
    const double w = width() > 1 ? width() : 1;
    return AnalysisCore::FilmstripGeometry::frame(x / w, range_);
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
    if (!picture_.isNull())
        painter.drawImage(strip, picture_, pictureSpan()); // stretched, without smoothing
    else
        painter.fillRect(strip, QColor(128, 128, 128, 46));

    const double w = strip.width();
    const auto at = [&](std::int64_t f) {
        return w * AnalysisCore::FilmstripGeometry::fraction(f, range_);
    };
    // A line at the edge would claim the frame there; one outside the range has no place.
    const auto inside = [&](std::int64_t f) {
        return f >= range_.lowerBound && f <= range_.upperBound;
    };
    QColor cyan = OverlayKit::SystemColors::cyan();
    cyan.setAlphaF(0.7F);
    for (std::int64_t f : pPositionFrames_)
        if (inside(f))
            painter.fillRect(QRectF(at(f) - 0.5, 0, 1, strip.height()), cyan);
    for (std::int64_t f : markerFrames_)
        if (inside(f))
            painter.fillRect(QRectF(at(f) - 1, 0, 2, strip.height()),
                             OverlayKit::SystemColors::yellow());
    const double x = at(frame_) - 1;
    painter.fillRect(QRectF(x - 1, 0, 4, strip.height()), QColor(0, 0, 0, 84));
    painter.fillRect(QRectF(x, 0, 2, strip.height()), Qt::white);
}

QRectF FilmstripScrubber::pictureSpan() const
{
    const QRectF whole = picture_.rect();
    if (frameCount_ < 1)
        return whole;
    // Frame f fills the picture from f / frameCount to (f + 1) / frameCount of its width.
    const std::int64_t first = std::clamp<std::int64_t>(range_.lowerBound, 0, frameCount_ - 1);
    const std::int64_t last = std::clamp<std::int64_t>(range_.upperBound, first, frameCount_ - 1);
    const double perFrame = whole.width() / static_cast<double>(frameCount_);
    return {perFrame * static_cast<double>(first), 0,
            perFrame * static_cast<double>(last + 1 - first), whole.height()};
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
