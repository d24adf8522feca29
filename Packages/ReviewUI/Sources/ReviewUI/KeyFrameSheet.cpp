/*
 * Shows one swing's stills as a scrolling row of cards, or one of three other faces while there
 * are none to show. Most setters write into the one stored set of inputs and then call refresh(),
 * which works out the visible face, the Save button and the least size afresh. New frames also
 * rebuild the cards, and that has to come before refresh(), which measures them. Each card's
 * picture is fitted on a pool thread when it is first painted, then posted back to its widget if
 * the widget still exists.
 */
#include "ReviewUI/KeyFrameSheet.h"

#include "ReviewUI/RoundedCorners.h"
#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/WaitingForVideo.h"

#include "OverlayKit/FittingPool.h"
#include "SwingModel/LeftThreads.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace ReviewUI {

using namespace ScreenStyle;

namespace {

constexpr int stillHeight = 420;

QImage qimage(const cv::Mat& bgr)
{
    // Only 8-bit, three-channel pictures are taken. Anything else gives a null image, which Still
    // accepts and shows as an empty 16:9 space.
    if (bgr.empty() || bgr.type() != CV_8UC3)
        return {};
    // The row step is passed because a matrix may pad its rows or be a view into a wider one. This
    // QImage only borrows the matrix's pixels, so the copy is what lets the result outlive `bgr`.
    return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step),
                  QImage::Format_BGR888)
        .copy();
}

/// `picture` (BGR, as the stills come) scaled to `pixels`, never waiting for Qt's shared
/// threads. Null when that cannot be had.
QImage fittedPicture(const QImage& picture, QSize pixels)
{
    // A null image has an invalid format, so it is turned away here too.
    if (picture.format() != QImage::Format_BGR888)
        return {};
    return OverlayKit::scaledInBands(picture, pixels, QImage::Format_ARGB32_Premultiplied);
}

/// A still, 420 points high, as wide as its shape makes it, with rounded corners. Its picture is
/// fitted to the widget's device pixels, corners cut, on the screens' fitting thread: painted as
/// it is, it never has the window's thread wait for Qt's shared threads, over which Qt would
/// split the smoothing of a stretched or clipped picture. Nothing shows until it is fitted.
/// The sheet is never smaller than this, and grows past it to hold a whole row of cards.
constexpr QSize leastSize(900, 560);

/// Why a swing has no named positions, when nothing more is known of it.
const QString generalWhyNoPositions = QStringLiteral(
    "This swing has no body tracking or no impact, so there are no named positions to pull "
    "frames from.");

// Fits its picture lazily: a paint that finds no picture of the right size orders one and draws
// nothing, and the finished job asks for another paint. The fields are touched on the window's
// thread only, while the job works on its own copies.
class Still : public QWidget {
public:
    explicit Still(QImage image)
        : image_(std::move(image)), link_(std::make_shared<SwingModel::OwnerLink<Still>>(this))
    {
        setObjectName("still");
        const double aspect = image_.isNull() || image_.height() == 0
                                  ? 16.0 / 9.0
                                  : double(image_.width()) / image_.height();
        // The height is fixed and the width follows the shape: 1920×1080 gives 420 × 1.778, so
        // 747×420, and 1080×1920 gives 236×420.
        setFixedSize(qRound(stillHeight * aspect), stillHeight);
    }
    // Cuts the link before the widget is taken apart, so that a job still running in the pool
    // finds no owner to post its picture to.
    ~Still() override { link_->leave(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Sizes are compared in device pixels: at a scale of 2, a 747×420 still needs 1494×840.
        // Moving the window to a screen with another scale therefore orders a new picture.
        const qreal scale = devicePixelRatioF();
        const QSize pixels = size() * scale;
        if (fitted_.size() != pixels) {
            fit(pixels, scale);
            return;
        }
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), fitted_);
    }

private:
    void fit(QSize pixels, qreal scale)
    {
        // Paints that come while a job for the same size is out must not queue it again. A job
        // that yields nothing leaves `fitting_` set, so that size is not tried over and over.
        if (image_.isNull() || pixels.isEmpty() || fitting_ == pixels)
            return;
        fitting_ = pixels;
        // The job captures the link and a shared copy of the image, not `this`, since the widget
        // may be gone before the job runs. The corner radius is 6 points, so 12 pixels at a scale
        // of 2.
        OverlayKit::fittingPool().start([link = link_, image = image_, pixels, scale] {
            QImage fitted = cutCorners(fittedPicture(image, pixels), 6 * scale);
            if (fitted.isNull())
                return;
            // With the ratio set, 1494 pixels at a scale of 2 draw as 747 points and cover the
            // widget exactly.
            fitted.setDevicePixelRatio(scale);
            // This still runs on the pool thread, where widgets must not be touched, so the result
            // is queued to the widget's own thread. Qt drops the queued call if the widget is
            // destroyed first.
            link->withOwner([&](Still& still) {
                QMetaObject::invokeMethod(
                    &still,
                    [still = &still, pixels, fitted = std::move(fitted)] {
                        if (still->fitting_ != pixels)
                            return; // a newer size was asked meanwhile
                        still->fitting_ = {};
                        still->fitted_ = fitted;
                        still->update();
                    },
                    Qt::QueuedConnection);
            });
        });
    }

    QImage image_;
    // Null until the first job lands, so its size cannot match and the first paint orders a fit.
    QImage fitted_;
    // The size on order in device pixels, or an invalid size when no job is awaited.
    QSize fitting_;
    std::shared_ptr<SwingModel::OwnerLink<Still>> link_;
};

} // namespace

KeyFrameSheet::KeyFrameSheet(Inputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs))
{
    setObjectName("keyFrameSheet");
    setWindowTitle("Key frames");
    setWindowModality(Qt::WindowModal);
    setMinimumSize(leastSize);

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(16, 16, 16, 16);
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    words->addWidget(label("Key frames", TextStyle::headline, "keyFramesHeading"));
    titleLabel_ = label({}, TextStyle::caption, "keyFramesTitle");
    colour(titleLabel_, faded(this, secondary));
    words->addWidget(titleLabel_);
    savedSummary_ = label({}, TextStyle::caption, "savedSummary");
    colour(savedSummary_, green);
    savedSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    words->addWidget(savedSummary_);
    row->addLayout(words);
    row->addStretch();
    save_ = new QPushButton("Save…");
    save_->setObjectName("saveButton");
    // Buttons in a dialog are auto-default unless told otherwise; with this off here and on Done,
    // Return presses neither.
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (inputs_.onSave)
            inputs_.onSave();
    });
    row->addWidget(save_);
    auto* doneButton = new QPushButton("Done");
    doneButton->setObjectName("doneButton");
    doneButton->setAutoDefault(false);
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(doneButton);
    sheet->addWidget(heading);

    sheet->addWidget(divider(this));

    body_ = new QStackedWidget;
    sheet->addWidget(body_, 1);

    loading_ = new QWidget;
    loading_->setObjectName("loadingFace");
    {
        auto* column = new QVBoxLayout(loading_);
        column->setSpacing(8);
        column->addStretch();
        column->addWidget(spinner("loadingSpinner", 160, 16), 0, Qt::AlignHCenter);
        column->addWidget(label("Pulling the frames out…", TextStyle::body, "loadingText"), 0,
                          Qt::AlignHCenter);
        column->addStretch();
    }
    body_->addWidget(loading_);

    empty_ =
        emptyState(this, "figure.golf", "No positions to show", generalWhyNoPositions, "emptyFace");
    // setWhyNoPositions() writes through this pointer, so the label that emptyState() builds has
    // to carry this object name.
    emptyText_ = empty_->findChild<QLabel*>("emptyText");
    body_->addWidget(empty_);

    waiting_ = emptyState(this, "clock.arrow.circlepath", WaitingForVideo::title,
                          WaitingForVideo::text, "waitingFace");
    body_->addWidget(waiting_);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("cardsFace");
    scroll->setFrameShape(QFrame::NoFrame);
    // The bar is there even for a few cards, which matches the height refresh() sets aside for it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    auto* strip = new QWidget;
    cardRow_ = new QHBoxLayout(strip);
    cardRow_->setContentsMargins(16, 16, 16, 16);
    cardRow_->setSpacing(12);
    scroll->setWidget(strip);
    // refresh() casts this back to a QScrollArea, so it has to stay one.
    cards_ = scroll;
    body_->addWidget(cards_);

    // These come last because they use the labels, faces and card row made above.
    rebuildCards();
    refresh();
}

void KeyFrameSheet::setTitle(const std::string& title)
{
    inputs_.title = title;
    refresh();
}

void KeyFrameSheet::setFrames(std::vector<ZuruvEri::KeyFrameImage> frames)
{
    inputs_.frames = std::move(frames);
    rebuildCards();
    refresh();
}

void KeyFrameSheet::setLoading(bool isLoading)
{
    inputs_.isLoading = isLoading;
    refresh();
}

void KeyFrameSheet::setSavedSummary(const std::optional<std::string>& summary)
{
    inputs_.savedSummary = summary;
    refresh();
}

void KeyFrameSheet::setWhyNoPositions(const std::optional<std::string>& why)
{
    // Goes straight to the label, not through the inputs, so the text stays until the next call;
    // no reason given brings back the general one.
    emptyText_->setText(why ? QString::fromStdString(*why) : generalWhyNoPositions);
}

void KeyFrameSheet::done(int result)
{
    // Accepting, Escape and closing the window all pass through here. The flag is set before the
    // callback runs, so a callback that closes the sheet again does not run it twice.
    if (!closed_) {
        closed_ = true;
        if (inputs_.onClose)
            inputs_.onClose();
    }
    QDialog::done(result);
}

void KeyFrameSheet::refresh()
{
    titleLabel_->setText(QString::fromStdString(inputs_.title));
    savedSummary_->setText(QString::fromStdString(inputs_.savedSummary.value_or("")));
    savedSummary_->setVisible(inputs_.savedSummary.has_value());
    save_->setEnabled(!inputs_.frames.empty());
    // The order decides when several hold: waiting for the video beats loading, and loading beats
    // both the empty face and cards already there.
    if (inputs_.isWaitingForVideo)
        body_->setCurrentWidget(waiting_);
    else if (inputs_.isLoading)
        body_->setCurrentWidget(loading_);
    else if (inputs_.frames.empty())
        body_->setCurrentWidget(empty_);
    else
        body_->setCurrentWidget(cards_);
    // The row of cards is never cut short: the body keeps the height of a card, its captions
    // and the scroll bar below, and the sheet grows to hold it when a line joins the title (a
    // save's summary).
    auto* scroll = static_cast<QScrollArea*>(cards_);
    scroll->setMinimumHeight(inputs_.frames.empty()
                                 ? 0
                                 : scroll->widget()->sizeHint().height() +
                                       scroll->horizontalScrollBar()->sizeHint().height() +
                                       2 * scroll->frameWidth());
    // Starts from `leastSize` each time, so the minimum can shrink again. The larger of each side
    // wins: a layout needing 700×610 gives 900×610.
    setMinimumSize(leastSize.expandedTo(layout()->minimumSize()));
}

void KeyFrameSheet::rebuildCards()
{
    // Empties the row down to its closing stretch, which has no widget. takeAt() hands over the
    // item but not the card, so each is disposed of separately; the card lives on until the event
    // loop runs, yet no longer counts in the row's size.
    while (auto* item = cardRow_->takeAt(0)) {
        if (auto* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const auto& frame : inputs_.frames) {
        auto* card = new QWidget;
        card->setObjectName("keyFrameCard");
        card->setProperty("frame", QVariant::fromValue<qlonglong>(frame.frame));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(new Still(qimage(frame.image)), 0, Qt::AlignHCenter);
        auto* words = new QVBoxLayout;
        words->setSpacing(1);
        QFont labelFont = styled(TextStyle::caption);
        labelFont.setFamily("monospace");
        labelFont.setStyleHint(QFont::Monospace);
        labelFont.setWeight(QFont::DemiBold);
        auto* name =
            label(QString::fromStdString(frame.label), TextStyle::caption, "cardLabel", true);
        name->setFont(labelFont);
        auto* title =
            label(QString::fromStdString(frame.title), TextStyle::caption, "cardTitle", true);
        colour(title, faded(this, secondary));
        auto* number =
            label("frame " + QString::number(frame.frame), TextStyle::caption2, "cardFrame");
        colour(number, faded(this, tertiary));
        for (QLabel* l : {name, title, number}) {
            l->setAlignment(Qt::AlignHCenter);
            l->setMaximumWidth(240);
            words->addWidget(l, 0, Qt::AlignHCenter);
        }
        column->addLayout(words);
        column->addStretch();
        cardRow_->addWidget(card, 0, Qt::AlignTop);
    }
    // Keeps a short row of cards to the left; the next rebuild takes it out with the cards.
    cardRow_->addStretch();
}

} // namespace ReviewUI
