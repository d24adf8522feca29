/*
 * Shows two swings side by side or one over the other, both driven by a single playhead that
 * counts the left swing's frames. seek() moves the playhead, asks both players for their frames,
 * the right one through rightFrame(), and refresh() then brings the controls and canvases in line
 * with the state. Decoded pictures travel the other way: a player's thread fits them and leaves
 * them in a mutex-guarded PictureSlot, and a queued call makes the window's thread paint them.
 * Painting writes the wanted placement back into the slot, so later pictures arrive at the right
 * size, and refit() covers a canvas that changed in between. The players must end before the
 * screen does, and the slot's owner is cleared after them.
 */
#include "ReviewUI/ComparisonView.h"
#include "ReviewUI/WheelPolicy.h"

#include "OverlayKit/FittingPool.h"
#include "OverlayKit/PoseOverlay.h"
#include "OverlayKit/VideoMapping.h"
#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/Symbols.h"
#include "ReviewUI/VideoSurface.h"
#include "ReviewUI/WaitingForVideo.h"
#include "ZuruvEri/FrameAccuratePlayer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace ReviewUI {

using namespace ScreenStyle;
using AnalysisCore::PPositionName;

namespace {

QString upperName(PPositionName name)
{
    return QString::fromUtf8(SwingModel::rawValue(name).data()).toUpper();
}

// Averages the two hips, so x values of 0.4 and 0.5 give 0.45. One hip alone gives nothing, since
// a midpoint guessed from it would shift the ghost sideways.
std::optional<SwingModel::NormalizedPoint> hipMidpoint(const SwingModel::PoseFrame& pose)
{
    const auto left = pose.joints.find(SwingModel::PoseJointName::leftHip);
    const auto right = pose.joints.find(SwingModel::PoseJointName::rightHip);
    if (left == pose.joints.end() || right == pose.joints.end())
        return std::nullopt;
    return SwingModel::NormalizedPoint{(left->second.point.x + right->second.point.x) / 2,
                                       (left->second.point.y + right->second.point.y) / 2};
}

/// The colour `line` leaves where it is painted over `ground`, blended as Qt blends it.
QColor opaqueOver(const QColor& line, const QColor& ground)
{
    // The format has no alpha channel, so the colour read back is opaque.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(ground);
    // The temporary painter ends with this statement, so the pixel is finished before it is read.
    QPainter(&pixel).fillRect(0, 0, 1, 1, line);
    return pixel.pixelColor(0, 0);
}

/// A divider in the colour it leaves on the window: a translucent line as long as these is
/// blended on Qt's shared threads, which the window's thread would wait for.
QFrame* opaqueDivider(const QWidget* owner)
{
    QFrame* line = divider(owner);
    colour(line, opaqueOver(line->palette().color(QPalette::WindowText),
                            owner->palette().color(QPalette::Window)));
    return line;
}

/// The device pixels whose centres lie inside `rect`, given in points at `scale` device pixels a
/// point.
QRect devicePixels(const QRectF& rect, qreal scale)
{
    // The edges are rounded, not the width, so rectangles that share an edge in points still share
    // it in pixels. From 10.3 to 20.6 at scale 1.5 the edges are 15.45 and 30.9, which become 15
    // and 31: a width of 16, where rounding the width itself would give 15.
    const int left = qRound(rect.left() * scale);
    const int top = qRound(rect.top() * scale);
    return QRect(left, top, qRound(rect.right() * scale) - left,
                 qRound(rect.bottom() * scale) - top);
}

} // namespace

/// Where a canvas draws a side's picture, in its device pixels: the whole picture's place, and
/// the part of it that shows (all of it, but for a ghost reaching past the video).
struct ComparisonView::Placement {
    QRect placed;
    QRect shown;
    qreal scale = 1;

    // Equality decides whether a fitted picture can be drawn as it is, so a change of place,
    // visible part or scale all count as a new placement.
    bool operator==(const Placement&) const = default;

    /// `picture` (RGBA, as decoded) scaled to the whole picture's place, drawn one to one; null
    /// when nothing of it shows or it cannot be had. Never on the window's thread.
    QImage fit(const QImage& picture) const
    {
        if (shown.isEmpty())
            return {};
        QImage fitted = scaledForScreen(picture, placed.size());
        // Tells the painter how many pixels make a point: a picture 800 pixels wide at scale 2
        // covers 400 points, one image pixel to one device pixel.
        if (!fitted.isNull())
            fitted.setDevicePixelRatio(scale);
        return fitted;
    }
};

/// The latest picture a player handed over and that picture fitted to where the canvas on show
/// draws it, on the player's thread or, when the canvas changed since, on the screens' fitting
/// thread: the window's thread only copies pictures, for Qt splits scaling, converting and
/// blending a transformed or translucent picture over its shared threads and waits for them.
struct ComparisonView::PictureSlot {
    // Guards the fields below except repaintQueued, which is atomic. The players' threads, the
    // fitting thread and the window's thread all meet here, so hold it for copying and never while
    // scaling.
    std::mutex mutex;
    QImage image;  // as decoded
    QImage fitted; // `image` fitted to `fittedAt`
    Placement fittedAt;
    std::optional<std::int64_t> frame;
    QString noPicture; // said instead of a picture
    Placement target;  // where the canvas on show draws this side now
    // Keeps repeated paints from queueing the same work again while it is under way.
    std::optional<std::pair<qint64, Placement>> refitting; // the picture being fitted anew, and to
    ComparisonView* owner = nullptr; // while the screen lives, for the fitting thread's answers
    // Set while a call to picturesArrived() is on its way, so a burst of pictures costs one
    // repaint.
    std::atomic<bool> repaintQueued{false};
};

/// Draws one side, or the overlay of both, over black.
class ComparisonView::Canvas : public QWidget {
public:
    enum class Mode { left, right, overlay };
    Canvas(ComparisonView* view, Mode mode) : view_(view), mode_(mode)
    {
        setObjectName(mode == Mode::left    ? "leftVideo"
                      : mode == Mode::right ? "rightVideo"
                                            : "overlayVideo");
        setMinimumSize(160, 120);
        // Holds because paintEvent fills the whole rectangle first; Qt then skips clearing the
        // background.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        // Pictures come fitted; a stand-in stretched until then is not smoothed, which Qt would
        // split over its shared threads.
        painter.setRenderHint(QPainter::Antialiasing);
        // Geometry is kept in points and pictures in device pixels; this factor joins the two.
        const qreal scale = devicePixelRatioF();
        if (mode_ == Mode::overlay)
            view_->paintOverlay(painter, QRectF(rect()), scale);
        else
            view_->paintSide(painter, QRectF(rect()), scale, mode_ == Mode::right);
    }

private:
    ComparisonView* view_;
    Mode mode_;
};

std::string_view ComparisonView::text(Layout layout)
{
    return layout == Layout::sideBySide ? "Side by side" : "Overlay";
}

// The playhead is made over at least one frame, even when the left swing reports none. The
// alignment stays empty when the two sides cannot be aligned, and the rest of the class tests for
// that.
ComparisonView::ComparisonView(ComparisonSide left, ComparisonSide right,
                               std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), left_(std::move(left)), right_(std::move(right)),
      onClose_(std::move(onClose)),
      playhead_(*AnalysisCore::Playhead::make(std::max<std::int64_t>(left_.frameCount, 1))),
      alignment_(AnalysisCore::SwingAlignment::between(left_.positions, right_.positions)),
      leftSlot_(std::make_shared<PictureSlot>()), rightSlot_(std::make_shared<PictureSlot>())
{
    setObjectName("comparisonView");
    setWindowTitle("Compare Swings");
    setWindowModality(Qt::WindowModal);
    setMinimumSize(1000, 700);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    headerRow->setSpacing(12);
    buildHeader(headerRow);
    column->addWidget(header);
    column->addWidget(opaqueDivider(this));

    content_ = new QStackedWidget;
    content_->setObjectName("comparisonContent");
    auto* sideBySide = new QWidget;
    auto* row = new QHBoxLayout(sideBySide);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(buildColumn(false), 1);
    QFrame* between = opaqueDivider(this);
    between->setFrameShape(QFrame::VLine);
    row->addWidget(between);
    row->addWidget(buildColumn(true), 1);
    // Added first, so it has index 0, the page refresh() shows for the side-by-side layout; the
    // overlay canvas gets index 1.
    content_->addWidget(sideBySide);
    overlayCanvas_ = new Canvas(this, Canvas::Mode::overlay);
    content_->addWidget(overlayCanvas_);
    column->addWidget(content_, 1);
    column->addWidget(opaqueDivider(this));

    auto* transport = new QWidget;
    auto* transportRow = new QHBoxLayout(transport);
    transportRow->setContentsMargins(16, 10, 16, 10);
    transportRow->setSpacing(12);
    buildTransport(transportRow);
    column->addWidget(transport);

    // The arrows step the comparison whichever control has the focus.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    // Makes the player for one side. Its callbacks hold the slot by shared pointer and run on the
    // player's thread, so they touch the screen only by queueing a call to it.
    const auto player = [this](const ComparisonSide& side, std::shared_ptr<PictureSlot> slot) {
        // Written without the lock, which is sound only because the player, and with it any other
        // thread using the slot, does not exist yet.
        slot->owner = this;
        const auto show = [this, slot](std::int64_t frame, QImage image, QImage fitted,
                                       Placement at, QString noPicture) {
            {
                // The picture, its fitted copy and the placement that copy was made for are
                // replaced under one lock, so a paint never pairs a new picture with an old fit.
                std::lock_guard lock(slot->mutex);
                slot->image = std::move(image);
                slot->fitted = std::move(fitted);
                slot->fittedAt = at;
                slot->frame = frame;
                slot->noPicture = std::move(noPicture);
            }
            // exchange() returns the old value, so only the first of several pictures posts a
            // call. Three pictures arriving before the window's thread is free lead to one
            // repaint, which shows the last of them.
            if (!slot->repaintQueued.exchange(true))
                QMetaObject::invokeMethod(
                    this, [this] { picturesArrived(); }, Qt::QueuedConnection);
        };
        return std::make_unique<ZuruvEri::FrameAccuratePlayer>(
            side.url, side.frameDuration,
            [show, slot](std::int64_t frame, const ZuruvEri::VideoFrame& picture) {
                QImage image = sharedPicture(picture);
                Placement at;
                {
                    std::lock_guard lock(slot->mutex);
                    // Only the copy is made under the lock. Scaling while holding it would make a
                    // paint on the window's thread wait.
                    at = slot->target;
                }
                // Fitted here, on the player's thread, to where the canvas drew last.
                QImage fitted = image.isNull() ? QImage() : at.fit(image);
                // The empty text clears any failure message left by an earlier frame.
                show(frame, std::move(image), std::move(fitted), at, {});
            },
            [show](std::int64_t frame, const ZuruvEri::FfmpegError& reason) {
                // The old picture goes together with the failure, so the message does not stand
                // over a frame that is no longer the current one.
                show(frame, {}, {}, {}, noPictureText(reason));
            });
    };
    leftPlayer_ = player(left_, leftSlot_);
    rightPlayer_ = player(right_, rightSlot_);
    refresh();
    // Asks both players for their first pictures, which is why it comes after they are made.
    seek(0);
}

ComparisonView::~ComparisonView()
{
    // The players' threads end here, before anything their pictures are drawn with.
    leftPlayer_.reset();
    rightPlayer_.reset();
    // A fitting task can outlast the screen, as it holds the slot itself. Clearing the owner under
    // the lock means that a task either queues its call before this point or finds no screen to
    // call.
    for (const auto& slot : {leftSlot_, rightSlot_}) {
        std::lock_guard lock(slot->mutex);
        slot->owner = nullptr;
    }
}

void ComparisonView::buildHeader(QHBoxLayout* row)
{
    auto* layouts = new QButtonGroup(this);
    for (const Layout l : {Layout::sideBySide, Layout::overlay}) {
        auto* button = new QPushButton(QString::fromUtf8(text(l).data()));
        button->setObjectName(l == Layout::sideBySide ? "sideBySideButton" : "overlayButton");
        button->setCheckable(true);
        button->setAutoDefault(false);
        layouts->addButton(button);
        row->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, l] { setLayout(l); });
        (l == Layout::sideBySide ? sideBySideButton_ : overlayButton_) = button;
    }
    layouts->setExclusive(true);
    // The row was empty before the loop, so item 0 is the side-by-side button.
    row->itemAt(0)->widget()->setProperty("segment", "first");

    overlayControls_ = new QWidget;
    auto* controls = new QHBoxLayout(overlayControls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    register_ = new QCheckBox("Register");
    register_->setObjectName("registerSwitch");
    // The value is set before the signal is connected, here and for the controls below. The other
    // way round, the handler could call refresh() while widgets it uses are still null.
    register_->setChecked(isRegistered_);
    register_->setToolTip("Put the two golfers on top of each other using where the app "
                          "measured their hips and shoulders");
    connect(register_, &QCheckBox::toggled, this, [this](bool on) {
        isRegistered_ = on;
        refresh();
    });
    opacity_ = new QSlider(Qt::Horizontal);
    opacity_->setObjectName("ghostOpacity");
    // Percent, so the ghost's opacity runs from 0.15 to 0.85: it neither vanishes nor hides the
    // first swing completely.
    opacity_->setRange(15, 85);
    opacity_->setValue(qRound(ghostOpacity_ * 100));
    opacity_->setFixedWidth(90);
    opacity_->setToolTip("How strongly the second swing shows through");
    connect(opacity_, &QSlider::valueChanged, this, [this](int v) {
        ghostOpacity_ = v / 100.0;
        refresh();
    });
    scale_ = new QSlider(Qt::Horizontal);
    scale_->setObjectName("ghostScale");
    // Percent again: the ghost can be drawn at 0.75 to 1.35 times its registered size.
    scale_->setRange(75, 135);
    scale_->setValue(qRound(ghostScale_ * 100));
    scale_->setFixedWidth(90);
    connect(scale_, &QSlider::valueChanged, this, [this](int v) {
        ghostScale_ = v / 100.0;
        refresh();
    });
    takeWheelOnlyWhenFocused({opacity_, scale_});
    scaleText_ = label({}, TextStyle::caption, "ghostScaleText");
    // Digits of equal width keep the percentage from jittering while the slider is dragged.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(scaleText_->font().pointSizeF());
    scaleText_->setFont(digits);
    colour(scaleText_, faded(this, secondary));
    for (QWidget* w : std::initializer_list<QWidget*>{register_, opacity_, scale_, scaleText_})
        controls->addWidget(w);
    row->addWidget(overlayControls_);
    row->addStretch(1);

    skeleton_ = new QCheckBox("Skeleton");
    skeleton_->setObjectName("skeletonSwitch");
    skeleton_->setChecked(showsSkeleton_);
    connect(skeleton_, &QCheckBox::toggled, this, [this](bool on) {
        showsSkeleton_ = on;
        refresh();
    });
    row->addWidget(skeleton_);

    align_ = new QCheckBox("Align on swing positions");
    align_->setObjectName("alignSwitch");
    align_->setChecked(isAligned_);
    connect(align_, &QCheckBox::toggled, this, [this](bool on) {
        isAligned_ = on;
        refresh();
    });
    row->addWidget(align_);
    // Takes the place of the align switch when there is no alignment; refresh() shows exactly one
    // of the two.
    notAligned_ = new QWidget;
    notAligned_->setObjectName("notAligned");
    auto* notAlignedRow = new QHBoxLayout(notAligned_);
    notAlignedRow->setContentsMargins(0, 0, 0, 0);
    notAlignedRow->setSpacing(4);
    notAlignedRow->addWidget(symbol("exclamationmark.triangle", 12, faded(this, secondary), this));
    auto* notAlignedText = label("Not enough swing positions in common to align these",
                                 TextStyle::caption, "notAlignedText");
    colour(notAlignedText, faded(this, secondary));
    notAlignedRow->addWidget(notAlignedText);
    row->addWidget(notAligned_);

    auto* done = new QPushButton("Done");
    done->setObjectName("doneButton");
    done->setAutoDefault(false);
    // Leads through accept() to done(), where onClose_ runs.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
}

QWidget* ComparisonView::buildColumn(bool right)
{
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* canvas = new Canvas(this, right ? Canvas::Mode::right : Canvas::Mode::left);
    (right ? rightCanvas_ : leftCanvas_) = canvas;
    stack->addWidget(canvas, 1);

    auto* caption = new QWidget;
    caption->setObjectName(right ? "rightCaption" : "leftCaption");
    auto* row = new QHBoxLayout(caption);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    // Index 0 is the left side and 1 the right, the same order refresh() uses when it fills these
    // labels.
    const int i = right ? 1 : 0;
    captionTitle_[i] = label({}, TextStyle::callout, right ? "rightTitle" : "leftTitle");
    captionSubtitle_[i] = label({}, TextStyle::caption, right ? "rightSubtitle" : "leftSubtitle");
    colour(captionSubtitle_[i], faded(this, secondary));
    titles->addWidget(captionTitle_[i]);
    titles->addWidget(captionSubtitle_[i]);
    row->addLayout(titles);
    row->addStretch(1);
    captionPosition_[i] = label({}, TextStyle::caption, right ? "rightPosition" : "leftPosition");
    colour(captionPosition_[i], faded(this, secondary));
    row->addWidget(captionPosition_[i]);
    captionFrame_[i] = label({}, TextStyle::caption, right ? "rightFrame" : "leftFrame");
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(captionFrame_[i]->font().pointSizeF());
    captionFrame_[i]->setFont(digits);
    colour(captionFrame_[i], faded(this, secondary));
    row->addWidget(captionFrame_[i]);
    stack->addWidget(caption);
    return column;
}

void ComparisonView::buildTransport(QHBoxLayout* row)
{
    for (const bool forward : {false, true}) {
        auto* button = new QPushButton;
        button->setObjectName(forward ? "forwardFrame" : "backwardFrame");
        button->setIcon(
            QIcon(Symbols::pixmap(forward ? "forward.frame.fill" : "backward.frame.fill", 16,
                                  palette().color(QPalette::ButtonText), devicePixelRatioF())));
        button->setToolTip(forward ? "Next frame" : "Previous frame");
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, forward] { step(forward ? 1 : -1); });
        row->addWidget(button);
    }
    frameSlider_ = new QSlider(Qt::Horizontal);
    frameSlider_->setObjectName("frameSlider");
    // 240 frames give 0 to 239. With one frame or none the range is still 0 to 1, so the slider
    // never has an empty span.
    frameSlider_->setRange(0, static_cast<int>(std::max<std::int64_t>(left_.frameCount - 1, 1)));
    takeWheelOnlyWhenFocused(frameSlider_);
    // Seeking ends in refresh(), which sets this slider again; the signal blocker there keeps that
    // from coming back here.
    connect(frameSlider_, &QSlider::valueChanged, this, [this](int value) { seek(value); });
    row->addWidget(frameSlider_, 1);
    anchorRow_ = new QHBoxLayout;
    anchorRow_->setSpacing(6);
    row->addLayout(anchorRow_);
    rebuildAnchorButtons();
}

void ComparisonView::rebuildAnchorButtons()
{
    // takeAt() hands over the item but not its widget's deletion, so both are deleted. Deleting
    // the item alone would leave the old button on the screen.
    while (QLayoutItem* item = anchorRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont digits = styled(TextStyle::caption);
    digits.setStyleHint(QFont::Monospace);
    for (const PPositionName name : anchorButtons()) {
        auto* button = new QPushButton(upperName(name));
        button->setObjectName("anchor" + upperName(name));
        button->setFont(digits);
        button->setAutoDefault(false);
        button->setToolTip(QString::fromUtf8(AnalysisCore::title(name).data()));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // One width for the whole row, measured on "P10" plus 24 for the padding, so shorter names
        // give buttons of the same size.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance("P10") + 24);
        // The button remembers the name and looks its frame up when clicked. A position that is
        // missing from the left swing, or that has no frame, leaves the playhead where it is.
        connect(button, &QPushButton::clicked, this, [this, name] {
            const auto found = std::find_if(left_.positions.begin(), left_.positions.end(),
                                            [&](const auto& p) { return p.name == name; });
            if (found != left_.positions.end() && found->frame)
                seek(*found->frame);
        });
        // Buttons rebuilt after construction missed the constructor's pass over the children. For
        // those made during it the filter is installed twice, which Qt treats as one installation.
        button->installEventFilter(this);
        anchorRow_->addWidget(button);
    }
}

// Takes new titles, positions and poses for the swings already on show. The players, the playhead
// and the slider's range stay as the constructor made them, so both sides must still refer to the
// same videos with the same frame counts.
void ComparisonView::setSides(ComparisonSide left, ComparisonSide right)
{
    left_ = std::move(left);
    right_ = std::move(right);
    alignment_ = AnalysisCore::SwingAlignment::between(left_.positions, right_.positions);
    rebuildAnchorButtons();
    refresh();
}

std::int64_t ComparisonView::rightFrame() const
{
    // A swing with no frames gives 0, which keeps the limits below in order.
    const std::int64_t last = std::max<std::int64_t>(right_.frameCount - 1, 0);
    // The alignment may point past the end of the right swing: with 200 frames, an answer of 215
    // becomes 199.
    if (isAligned_ && alignment_)
        return std::min(alignment_->frame(playhead_.frame()), last);
    // Unaligned, the right swing follows frame for frame and then waits on its last frame.
    return std::clamp<std::int64_t>(playhead_.frame(), 0, last);
}

// Works out how to lay the ghost's body over the reference from the poses at one shared position.
// It does not depend on the playhead, so the ghost keeps its place and size during play instead of
// swaying with each frame's pose. Nothing comes back when the switch is off, or when an alignment,
// a pose track or a pose at the chosen frames is lacking.
std::optional<AnalysisCore::PoseRegistration> ComparisonView::registration() const
{
    if (!isRegistered_ || !alignment_ || !left_.pose || !right_.pose)
        return std::nullopt;
    const auto& anchors = alignment_->anchors();
    // P1 is preferred and the first anchor stands in for it. front() relies on an alignment having
    // at least one anchor.
    const auto anchor = std::find_if(anchors.begin(), anchors.end(),
                                     [](const auto& a) { return a.name == PPositionName::p1; });
    const auto& chosen = anchor != anchors.end() ? *anchor : anchors.front();
    const auto reference = left_.pose->pose(chosen.reference);
    const auto ghost = right_.pose->pose(chosen.other);
    if (!reference || !ghost)
        return std::nullopt;
    return AnalysisCore::PoseRegistration::between(*reference, *ghost, ghostScale_);
}

// Maps the ghost's own layer, which starts at 0,0 and is as large as the reference video, to
// canvas points. ghostPlacement() uses it for the picture and paintOverlay() for what is drawn
// above, so the two stay together.
QTransform ComparisonView::ghostTransform(const QRectF& video) const
{
    QTransform transform;
    transform.translate(video.left(), video.top());
    const auto registered = registration();
    // Without a registration the ghost is only moved to the video's corner; the size slider has no
    // effect then, because its value enters through the registration.
    if (!registered)
        return transform;
    // Must pick the same anchor as registration(). That also makes the dereference below valid,
    // since registration() has already found a pose at this very frame.
    const auto& anchors = alignment_->anchors();
    const auto anchor = std::find_if(anchors.begin(), anchors.end(),
                                     [](const auto& a) { return a.name == PPositionName::p1; });
    const auto ghostHip = hipMidpoint(
        *right_.pose->pose((anchor != anchors.end() ? *anchor : anchors.front()).other));
    if (!ghostHip)
        return transform;
    // The registration speaks in normalised frame units; each side's units are those of its own
    // fitted picture, which differ when the two were filmed at different aspect ratios.
    const QRectF layer(0, 0, video.width(), video.height());
    const QRectF ghostPicture = OverlayKit::fittedVideoRect(right_.aspectRatio, layer);
    const QPointF ghostPoint = OverlayKit::mapToVideo(*ghostHip, ghostPicture);
    // The registration applied to the hip: with dx 0.1, scale 1.2 and x 0.5 the hip belongs at 0.1
    // + 0.6 = 0.7 of the reference picture.
    const SwingModel::NormalizedPoint referenceHip{registered->dx + registered->scale * ghostHip->x,
                                                   registered->dy +
                                                       registered->scale * ghostHip->y};
    const QPointF referencePoint = OverlayKit::mapToVideo(referenceHip, layer);
    // Chosen so that the hips meet after scaling. With scale 1.2, a ghost hip at 500 and a
    // reference hip at 700 the shift is 700 - 600 = 100, and 500 * 1.2 + 100 is 700 again.
    transform.translate(referencePoint.x() - registered->scale * ghostPoint.x(),
                        referencePoint.y() - registered->scale * ghostPoint.y());
    // QTransform applies the operation added last to a point first, so points are scaled and then
    // shifted, as the shift above assumes.
    transform.scale(registered->scale, registered->scale);
    return transform;
}

// With an alignment only the positions it anchors are offered; without one, those of the left
// swing that have a frame.
std::vector<PPositionName> ComparisonView::anchorButtons() const
{
    std::vector<PPositionName> names;
    if (alignment_) {
        for (const auto& anchor : alignment_->anchors())
            names.push_back(anchor.name);
    } else {
        for (const auto& position : left_.positions)
            if (position.frame)
                names.push_back(position.name);
    }
    return names;
}

std::optional<std::string> ComparisonView::positionTitle(const ComparisonSide& side,
                                                         std::int64_t frame) const
{
    // Only an exact frame matches. A position without a frame never equals a number, so it is
    // passed over.
    for (const auto& position : side.positions)
        if (position.frame == frame)
            return std::string(AnalysisCore::title(position.name));
    return std::nullopt;
}

void ComparisonView::setLayout(Layout layout)
{
    layout_ = layout;
    refresh();
}

void ComparisonView::seek(std::int64_t frame)
{
    // Must come first, because rightFrame() reads the playhead.
    playhead_.seek(frame);
    // Both players are asked at once, so the two decoders work side by side.
    if (leftPlayer_)
        leftPlayer_->seek(playhead_.frame());
    if (rightPlayer_)
        rightPlayer_->seek(rightFrame());
    refresh();
}

void ComparisonView::step(std::int64_t by)
{
    // Steps a copy, so the playhead's own rule for stepping decides where it lands, and seek()
    // then moves the players and the controls along with it.
    AnalysisCore::Playhead next = playhead_;
    next.step(by);
    seek(next.frame());
}

// Writes the current state into the controls, captions and canvases. It can be called at any time
// once the widgets exist, and calling it twice changes nothing further.
void ComparisonView::refresh()
{
    sideBySideButton_->setChecked(layout_ == Layout::sideBySide);
    overlayButton_->setChecked(layout_ == Layout::overlay);
    overlayControls_->setVisible(layout_ == Layout::overlay);
    content_->setCurrentIndex(layout_ == Layout::sideBySide ? 0 : 1);
    const QString percent = fixed(ghostScale_ * 100, 0) + "%";
    scaleText_->setText(percent);
    scale_->setToolTip("Resize the second swing — needed when the two were not shot from the same "
                       "place. " +
                       percent);
    align_->setVisible(alignment_.has_value());
    notAligned_->setVisible(!alignment_.has_value());

    const std::int64_t frames[2] = {playhead_.frame(), rightFrame()};
    const ComparisonSide* sides[2] = {&left_, &right_};
    for (int i = 0; i < 2; ++i) {
        captionTitle_[i]->setText(ScreenStyle::text(sides[i]->title));
        captionSubtitle_[i]->setText(ScreenStyle::text(sides[i]->subtitle.value_or("")));
        captionSubtitle_[i]->setVisible(sides[i]->subtitle.has_value());
        const auto position = positionTitle(*sides[i], frames[i]);
        captionPosition_[i]->setText(ScreenStyle::text(position.value_or("")));
        captionPosition_[i]->setVisible(position.has_value());
        captionFrame_[i]->setText(QString::number(frames[i]));
    }
    {
        // Without the blocker, setting the value would emit valueChanged, which calls seek() and
        // from there this method again.
        const QSignalBlocker quiet(frameSlider_);
        frameSlider_->setValue(static_cast<int>(playhead_.frame()));
    }
    leftCanvas_->update();
    rightCanvas_->update();
    overlayCanvas_->update();
}

void ComparisonView::picturesArrived()
{
    // Cleared before painting, so a picture that arrives during the paint queues another call
    // instead of being left unshown. Both flags go, because one pass paints both sides.
    leftSlot_->repaintQueued = false;
    rightSlot_->repaintQueued = false;
    if (layout_ == Layout::sideBySide) {
        // repaint() draws at once, where update() would only schedule it. The signal below
        // therefore goes out after the pictures have been painted.
        leftCanvas_->repaint();
        rightCanvas_->repaint();
    } else {
        overlayCanvas_->repaint();
    }
    emit picturesPainted();
}

ComparisonView::Placement ComparisonView::sidePlacement(const QRectF& bounds, qreal scale,
                                                        bool right) const
{
    const QRect placed = devicePixels(
        OverlayKit::fittedVideoRect((right ? right_ : left_).aspectRatio, bounds), scale);
    // A side's own picture fits inside its bounds, so the whole of it shows and both rectangles
    // are equal.
    return {placed, placed, scale};
}

ComparisonView::Placement ComparisonView::ghostPlacement(const QRectF& video, qreal scale) const
{
    const QRectF picture = OverlayKit::fittedVideoRect(right_.aspectRatio,
                                                       QRectF(0, 0, video.width(), video.height()));
    // A transform that only shifts and scales maps a rectangle to a rectangle, so no area is added
    // here. A picture mapped to -100 to 1100 over a video from 0 to 1000 keeps its full place,
    // while only 0 to 1000 counts as shown.
    const QRect placed = devicePixels(ghostTransform(video).mapRect(picture), scale);
    return {placed, placed & devicePixels(video, scale), scale};
}

// Draws the best picture the slot has for this placement and returns the text to say in its place,
// if any. An exact fit is drawn as it is; an older fit is stretched for now while refit() makes a
// proper one.
QString ComparisonView::paintPicture(QPainter& painter, const Placement& at, bool right)
{
    const std::shared_ptr<PictureSlot>& slot = right ? rightSlot_ : leftSlot_;
    QImage image;
    QImage fitted;
    Placement fittedAt;
    std::optional<std::int64_t> frame;
    QString said;
    {
        std::lock_guard lock(slot->mutex);
        // Tells the player's thread where to fit its next picture. The copies that follow are
        // cheap, since QImage shares its pixels.
        slot->target = at;
        image = slot->image;
        fitted = slot->fitted;
        fittedAt = slot->fittedAt;
        frame = slot->frame;
        said = slot->noPicture;
    }
    const bool shows = !image.isNull() && !at.shown.isEmpty();
    if (shows && !fitted.isNull()) {
        const QPointF where = QPointF(at.shown.topLeft()) / at.scale;
        if (fittedAt == at) {
            // The source rectangle counts from the whole picture's corner: with the picture placed
            // at -100 and shown from 0, drawing starts at its pixel 100.
            painter.drawImage(where, fitted, QRectF(at.shown.translated(-at.placed.topLeft())));
        } else {
            // The part of the picture that falls on what shows now, stretched.
            const double x = fitted.width() / static_cast<double>(at.placed.width());
            const double y = fitted.height() / static_cast<double>(at.placed.height());
            // Converts from the new place to the pixels of the old fit. If the fit is 800 wide and
            // the place is now 1000, x is 0.8, and a visible width of 1000 takes 800 pixels of it.
            const QRectF part((at.shown.left() - at.placed.left()) * x,
                              (at.shown.top() - at.placed.top()) * y, at.shown.width() * x,
                              at.shown.height() * y);
            painter.drawImage(QRectF(where, QSizeF(at.shown.size()) / at.scale), fitted, part);
        }
    }
    // With nothing to show there is nothing to wait for, so that counts as fitted as well.
    const bool asFitted = !shows || (fittedAt == at && !fitted.isNull());
    if (!asFitted)
        refit(slot, image, at);
    (right ? fittedRight_ : fittedLeft_) = asFitted;
    // A picture not fitted to anything yet shows nothing of its frame.
    if (!shows || !fitted.isNull())
        (right ? paintedRight_ : paintedLeft_) = frame;
    return said;
}

// Fits a picture again on the fitting thread, for when the canvas changed after the player had
// fitted it. The old fit stays in the slot until the new one is ready.
void ComparisonView::refit(const std::shared_ptr<PictureSlot>& slot, const QImage& picture,
                           const Placement& at)
{
    // Copies of a QImage that share their pixels have the same cache key, so together with the
    // placement it identifies the work without comparing pictures.
    const std::pair<qint64, Placement> asked(picture.cacheKey(), at);
    {
        std::lock_guard lock(slot->mutex);
        // Paints go on arriving until the fit is ready, and each would otherwise queue the same
        // work again.
        if (slot->refitting == asked)
            return;
        // A different request replaces the earlier one, whose task still runs but no longer owns
        // this field.
        slot->refitting = asked;
    }
    OverlayKit::fittingPool().start([slot, picture, asked] {
        // Done before the lock is taken, so neither painting nor the player waits for the scaling.
        QImage fitted = asked.second.fit(picture);
        std::lock_guard lock(slot->mutex);
        // Cleared only while it is still this task's request; a later one may have taken its place
        // and must stay marked as under way.
        if (slot->refitting == asked)
            slot->refitting.reset();
        // Dropped when a newer picture came or the canvas changed again meanwhile.
        if (fitted.isNull() || slot->image.cacheKey() != asked.first ||
            !(slot->target == asked.second))
            return;
        slot->fitted = std::move(fitted);
        slot->fittedAt = asked.second;
        // Under the lock, so the screen cannot go meanwhile; a call queued to it is dropped if it
        // goes before the call runs.
        if (ComparisonView* owner = slot->owner)
            QMetaObject::invokeMethod(
                owner,
                [owner] {
                    // The layout may have changed since the request, so all three canvases are
                    // marked; Qt paints only those that are visible.
                    owner->leftCanvas_->update();
                    owner->rightCanvas_->update();
                    owner->overlayCanvas_->update();
                },
                Qt::QueuedConnection);
    });
}

void ComparisonView::paintSide(QPainter& painter, const QRectF& bounds, qreal scale, bool right)
{
    const QString said = paintPicture(painter, sidePlacement(bounds, scale, right), right);
    paintOverPicture(painter, bounds, said, right);
}

// Draws the words and the skeleton above a picture that is already painted. The text comes by
// value because a side still waiting for its video puts its own message in its place.
void ComparisonView::paintOverPicture(QPainter& painter, const QRectF& bounds, QString said,
                                      bool right)
{
    const ComparisonSide& side = right ? right_ : left_;
    const QRectF video = OverlayKit::fittedVideoRect(side.aspectRatio, bounds);
    if (side.isWaitingForVideo)
        said = QString::fromUtf8(WaitingForVideo::title) + "\n\n" +
               QString::fromUtf8(WaitingForVideo::text);
    if (!said.isEmpty()) {
        painter.save();
        painter.setPen(Qt::white);
        painter.setFont(ScreenStyle::styled(ScreenStyle::TextStyle::body));
        const QRectF words = video.adjusted(16, 16, -16, -16);
        painter.drawText(words, Qt::AlignCenter | Qt::TextWordWrap, said);
        painter.restore();
    }
    const std::int64_t frame = right ? rightFrame() : playhead_.frame();
    // A side without a pose passes null.
    OverlayKit::PoseOverlay(side.pose ? &*side.pose : nullptr, frame, side.aspectRatio,
                            showsSkeleton_)
        .paint(painter, bounds);
}

void ComparisonView::paintOverlay(QPainter& painter, const QRectF& bounds, qreal scale)
{
    const QRectF video = OverlayKit::fittedVideoRect(left_.aspectRatio, bounds);
    painter.save();
    // Keeps the ghost's words and skeleton inside the reference video when the ghost is shifted or
    // enlarged beyond it.
    painter.setClipRect(video);
    paintSide(painter, video, scale, false);
    // Set after the left side is painted, so only the ghost is translucent: its picture, its words
    // and its skeleton alike.
    painter.setOpacity(ghostOpacity_);
    // The ghost's picture comes fitted through the alignment; what is drawn over it follows.
    const QString said = paintPicture(painter, ghostPlacement(video, scale), true);
    // Set only after the ghost's picture is drawn, as its placement already includes this
    // transform and would get it twice. The second argument combines it with the painter's present
    // transform instead of replacing that.
    painter.setTransform(ghostTransform(video), true);
    paintOverPicture(painter, QRectF(0, 0, video.width(), video.height()), said, true);
    painter.restore();
}

// Shared by keyPressEvent() and eventFilter(), so the arrows behave the same with or without a
// focused control. Returns false for other keys and leaves them untouched.
bool ComparisonView::handleArrow(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right)
        return false;
    // Shift makes the step ten frames: from frame 40, Shift and Left ask for 30.
    const std::int64_t size = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    step(event->key() == Qt::Key_Left ? -size : size);
    event->accept();
    return true;
}

// Other keys go on to QDialog, which needs them for Escape among others.
void ComparisonView::keyPressEvent(QKeyEvent* event)
{
    if (!handleArrow(event))
        QDialog::keyPressEvent(event);
}

bool ComparisonView::eventFilter(QObject* watched, QEvent* event)
{
    // Consumed here, so a focused slider does not also move by its own arrow handling.
    if (event->type() == QEvent::KeyPress && handleArrow(static_cast<QKeyEvent*>(event)))
        return true;
    // Arrows are the comparison's, never a control's own shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // Accepting the override makes Qt deliver the key as an ordinary press instead of
            // running a shortcut, and that press then reaches the branch above.
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Runs onClose_ once, however often the dialog is closed. The flag is set first, so a callback
// that closes the screen again does not start a second round.
void ComparisonView::done(int result)
{
    if (!closed_) {
        closed_ = true;
        if (onClose_)
            onClose_();
    }
    QDialog::done(result);
}

} // namespace ReviewUI
