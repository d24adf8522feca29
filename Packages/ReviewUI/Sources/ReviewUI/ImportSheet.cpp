/*
 * Reads a clip on a worker thread and lets the user preview it, choose and trim candidate swings,
 * and hand the chosen ones to onImport_. The worker probes the clip, opens a player and listens
 * for strikes, in that order, and posts each result to the sheet's thread, where the show methods
 * take it over. candidates_ holds the truth about the list: the row controls change it and then
 * call refresh, or rebuildRows when a row comes or goes. seek keeps the slider, caption, surface
 * and player on the same previewFrame_, and frameCount supplies the limit for seeking and for
 * valid ranges.
 */
#include "ReviewUI/ImportSheet.h"
#include "ReviewUI/WheelPolicy.h"

#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/Symbols.h"
#include "ReviewUI/VideoSurface.h"

#include "AnalysisCore/ImpactDetection.h"
#include "SwingModel/Cancellation.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/ImpactAnalyzer.h"
#include "ZuruvEri/MediaProbe.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ReviewUI {

using namespace ScreenStyle;
using SwingModel::SwingToImport;

namespace {

QString fileName(const std::filesystem::path& url)
{
    return QString::fromStdString(url.filename().string());
}

// The box is returned without a parent; the layout it is added to hands it to the widget that
// layout belongs to.
QFrame* groupBox()
{
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    return box;
}

} // namespace

ImportSheet::ImportSheet(std::filesystem::path url, ImportAction onImport,
                         std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), url_(std::move(url)), onImport_(std::move(onImport)),
      onCancel_(std::move(onCancel)),
      link_(std::make_shared<SwingModel::OwnerLink<ImportSheet>>(this))
{
    setObjectName("importSheet");
    setWindowTitle("Import");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(640);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // The clip's picture fitted on black, with a spinner until the player is there.
    preview_ = new QWidget;
    preview_->setObjectName("preview");
    preview_->setMinimumSize(560, 315);
    preview_->setAccessibleName("Preview of " + fileName(url_));
    {
        auto* stack = new QGridLayout(preview_);
        stack->setContentsMargins(0, 0, 0, 0);
        surface_ = new VideoSurface;
        // The preview shows the picture of the frame the caption says, never one decoded for
        // a frame it said before.
        surface_->showOnly(previewFrame_);
        stack->addWidget(surface_, 0, 0);
        previewSpinner_ = spinner("previewSpinner", 120, 16);
        // The spinner shares the surface's grid cell, so it lies over the middle of the picture
        // instead of taking room beside it.
        stack->addWidget(previewSpinner_, 0, 0, Qt::AlignCenter);
    }
    column->addWidget(preview_);

    // Reading the clip.
    reading_ = new QWidget;
    {
        auto* line = new QHBoxLayout(reading_);
        line->setContentsMargins(0, 0, 0, 0);
        auto* busy = spinner("readingSpinner", 80, 16);
        line->addStretch();
        line->addWidget(busy);
        line->addWidget(label("Reading the clip…", TextStyle::body, "readingLabel"));
        line->addStretch();
    }
    column->addWidget(reading_);

    errorLabel_ = label({}, TextStyle::body, "loadError", true);
    colour(errorLabel_, red);
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    // The scrubber and the form, once the clip is read. On a screen too short for the whole sheet
    // they scroll, so Import and Cancel stay on the screen.
    loaded_ = new QWidget;
    loadedArea_ = new QScrollArea;
    loadedArea_->setObjectName("sheetBody");
    loadedArea_->setWidget(loaded_);
    loadedArea_->setWidgetResizable(true);
    loadedArea_->setFrameShape(QFrame::NoFrame);
    loadedArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With so small a minimum the area can give way on a short screen; fitScreen raises it to what
    // the form wants once that is known.
    loadedArea_->setMinimumHeight(1);
    loadedArea_->hide();
    // The form sits inside the scroll area, so its layout requests are watched here for
    // eventFilter to pass on to fitScreen.
    loaded_->installEventFilter(this);
    auto* loadedColumn = new QVBoxLayout(loaded_);
    loadedColumn->setContentsMargins(0, 0, 0, 0);
    loadedColumn->setSpacing(16);
    {
        auto* scrubber = new QVBoxLayout;
        scrubber->setSpacing(6);
        slider_ = new QSlider(Qt::Horizontal);
        slider_->setObjectName("previewSlider");
        slider_->setAccessibleName("Preview position");
        takeWheelOnlyWhenFocused(slider_);
        // Only a move of the handle away from the current frame seeks. In a one-frame clip the
        // slider still reaches 1, and seek puts the handle back to 0.
        connect(slider_, &QSlider::valueChanged, this, [this](int value) {
            if (value != previewFrame_)
                seek(value);
        });
        scrubber->addWidget(slider_);
        auto* buttons = new QHBoxLayout;
        auto* setFirst = new QPushButton("Set first frame");
        setFirst->setObjectName("setFirstFrame");
        setFirst->setToolTip("Use the frame on screen as the start of the swing");
        // Push buttons in a dialog are auto-default, so one with the focus would take the Enter
        // key over from Import. The other push buttons of the sheet are set the same way.
        setFirst->setAutoDefault(false);
        connect(setFirst, &QPushButton::clicked, this, [this] {
            startFrame_ = previewFrame_;
            refreshCaption();
        });
        auto* setLast = new QPushButton("Set last frame");
        setLast->setObjectName("setLastFrame");
        setLast->setToolTip("Use the frame on screen as the end of the swing");
        setLast->setAutoDefault(false);
        connect(setLast, &QPushButton::clicked, this, [this] {
            endFrame_ = previewFrame_;
            refreshCaption();
        });
        buttons->addWidget(setFirst);
        buttons->addWidget(setLast);
        buttons->addStretch();
        caption_ = label({}, TextStyle::caption, "frameCaption");
        colour(caption_, faded(this, secondary));
        buttons->addWidget(caption_);
        scrubber->addLayout(buttons);
        loadedColumn->addLayout(scrubber);
    }
    {
        auto* form = groupBox();
        auto* formLayout = new QFormLayout(form);
        titleField_ = new QLineEdit(QString::fromStdString(url_.stem().string()));
        titleField_->setObjectName("titleField");
        formLayout->addRow("Title", titleField_);
        sourceLine_ = label({}, TextStyle::caption, "sourceLine");
        colour(sourceLine_, faded(this, secondary));
        formLayout->addRow("Source", sourceLine_);
        loadedColumn->addWidget(form);

        auto* section = groupBox();
        auto* sectionColumn = new QVBoxLayout(section);
        auto* detectionRow = new QHBoxLayout;
        detectionRow->setSpacing(6);
        detectionRunning_ = spinner("listening", 40, 10);
        detectionRow->addWidget(detectionRunning_);
        detectionIcon_ = new QLabel;
        detectionIcon_->setFixedSize(14, 14);
        detectionRow->addWidget(detectionIcon_);
        detectionLine_ = label({}, TextStyle::caption, "detectionLine", true);
        detectionRow->addWidget(detectionLine_, 1);
        sectionColumn->addLayout(detectionRow);
        cutShortLine_ = label({}, TextStyle::caption, "cutShortLine", true);
        colour(cutShortLine_, orange);
        cutShortLine_->hide();
        sectionColumn->addWidget(cutShortLine_);

        auto* rowsHolder = new QWidget;
        rows_ = new QVBoxLayout(rowsHolder);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(4);
        auto* scroll = new QScrollArea;
        candidateList_ = scroll;
        scroll->setObjectName("candidateList");
        scroll->setWidget(rowsHolder);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(140);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        sectionColumn->addWidget(scroll);
        // actionTriggered comes from the user's own scrolling and not from the values
        // ensureWidgetVisible sets, so revealing a row does not cancel the reveal that is still
        // pending.
        connect(scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this,
                [this] { revealPending_ = false; });
        connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
            if (revealPending_)
                revealLastRow();
        });

        auto* add = new QPushButton("Add a swing by hand");
        add->setObjectName("addSwing");
        add->setAutoDefault(false);
        connect(add, &QPushButton::clicked, this, [this] {
            // The length of a second in frames depends on the clip's frame duration, so no range
            // can be made before the clip has been probed.
            if (!properties_)
                return;
            candidates_.addManual(previewFrame_, frameCount(), properties_->frameDuration);
            // This clears revealPending_, so the flag can only be raised after it.
            rebuildRows();
            // The lists take their new sizes when their layouts run: the row is revealed again
            // each time their ranges change, until the golfer scrolls.
            revealPending_ = true;
            revealLastRow();
        });
        sectionColumn->addWidget(add, 0, Qt::AlignLeft);
        loadedColumn->addWidget(section);

        invalidLine_ = label("Every swing needs its last frame after its first, and both inside "
                             "the clip.",
                             TextStyle::caption, "invalidLine", true);
        colour(invalidLine_, red);
        // A range typed wrong and put right again does not move Import and Cancel: the line
        // keeps its place while hidden. The sheet's width is fixed, and with it the height the
        // line needs.
        const QMargins margins = column->contentsMargins();
        invalidLine_->setFixedHeight(
            invalidLine_->heightForWidth(width() - margins.left() - margins.right()));
        QSizePolicy keptPlace = invalidLine_->sizePolicy();
        keptPlace.setRetainSizeWhenHidden(true);
        invalidLine_->setSizePolicy(keptPlace);
        loadedColumn->addWidget(invalidLine_);
    }
    column->addWidget(loadedArea_);
    connect(loadedArea_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { revealPending_ = false; });
    connect(loadedArea_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (revealPending_)
            revealLastRow();
    });

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancelButton");
    cancel->setAutoDefault(false);
    // Cancel, Escape and closing the window all end in done, which is where onCancel_ is called.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch();
    importButton_ = new QPushButton;
    importButton_->setObjectName("importButton");
    // Enter in the title field therefore presses Import, provided the button is enabled.
    importButton_->setDefault(true);
    connect(importButton_, &QPushButton::clicked, this, [this] {
        // The swings are copied out before the callback runs, and the conditions are checked again
        // here rather than left to the button's enabled state.
        const auto swings = chosen();
        if (swings.empty() || !properties_ || candidates_.anyInvalid(frameCount()))
            return;
        // Set before the callback, because onImport_ may close the sheet, and done would otherwise
        // report a cancellation as well.
        reported_ = true;
        if (onImport_)
            onImport_(titleField_->text().toStdString(), swings);
    });
    buttons->addWidget(importButton_);
    column->addLayout(buttons);

    refresh();
    // This comes last because it takes its callbacks from surface_. The worker's posts are queued,
    // so none of them runs before the constructor has returned.
    startLoading();
}

ImportSheet::~ImportSheet()
{
    // The worker posts to this sheet and its player draws into the surface, both through the
    // link: closed here, while the surface is still there, the worker goes on alone and a slow
    // clip holds up nobody. Posts not yet delivered go too (one may hold the player).
    link_->leave();
    worker_.leave();
    QCoreApplication::removePostedEvents(this);
    player_.reset();
}

void ImportSheet::startLoading()
{
    // A player the worker still holds after the sheet has gone draws into nothing.
    ZuruvEri::FrameAccuratePlayer::FrameCallback onFrame =
        [link = link_, draw = surface_->frameCallback()](std::int64_t frame,
                                                         const ZuruvEri::VideoFrame& picture) {
            // The sheet itself is not used here. withOwner only makes sure that it is still there,
            // and with it the surface that draw paints on.
            link->withOwner([&](ImportSheet&) { draw(frame, picture); });
        };
    ZuruvEri::FrameAccuratePlayer::NoPictureCallback onNoPicture =
        [link = link_, tell = surface_->noPictureCallback()](std::int64_t frame,
                                                             const ZuruvEri::FfmpegError& reason) {
            link->withOwner([&](ImportSheet&) { tell(frame, reason); });
        };
    worker_ =
        SwingModel::UnwaitedThread([this, link = link_, url = url_, onFrame = std::move(onFrame),
                                    onNoPicture = std::move(onNoPicture)](std::stop_token stop) {
            // `this` is only used by what runs on the sheet's thread while the sheet is there.
            const auto post = [&link](auto fn) {
                // The queued call moves the work to the sheet's thread, where widgets may be
                // touched. The functions are posted from one thread to one receiver, so they also
                // run in the order they were posted.
                link->withOwner([&](ImportSheet& sheet) {
                    QMetaObject::invokeMethod(&sheet, std::move(fn), Qt::QueuedConnection);
                });
            };
            // Held in an optional so that it can be filled inside the try block and still be used
            // after it.
            std::optional<ZuruvEri::MediaProperties> probed;
            try {
                // A slow file or mount stops reading as soon as the sheet closes.
                probed = ZuruvEri::MediaProbe::probe(url, stop);
            } catch (const SwingModel::CancellationError&) {
                // Reading is cancelled because the sheet is closing, so there is nobody left to
                // show a message to.
                return;
            } catch (const std::exception& error) {
                const std::string message =
                    "Could not read " + url.filename().string() + ": " + error.what();
                // The worker ends here, so neither a player nor a detection result will follow;
                // showLoadError therefore has to settle the sheet itself.
                post([this, message] { showLoadError(message); });
                return;
            }
            const ZuruvEri::MediaProperties properties = *probed;
            // Posted before the player and the detection, because seek, frameCount and
            // showCutShort depend on properties_ being set. It also lets the user scrub and edit
            // while the slower steps go on.
            post([this, properties] { showProperties(properties); });

            auto player = std::make_shared<ZuruvEri::FrameAccuratePlayer>(
                url, properties.frameDuration, onFrame, onNoPicture);
            // A player that is not ready in time is used all the same.
            player->waitUntilReady(std::chrono::seconds(10), stop);
            if (stop.stop_requested())
                return;
            // The post and the worker each hold a share of the player, so it stays alive until
            // showPlayer has run, whichever of them finishes first.
            post([this, player] { showPlayer(player); });

            if (!properties.hasAudio) {
                // No sound still has to be reported: showDetection is what fills the list with the
                // whole clip and settles the sheet.
                post([this] { showDetection(Detection::noAudio, {}); });
                return;
            }
            try {
                const auto result = ZuruvEri::ImpactAnalyzer::analyse(
                    url, AnalysisCore::ImpactDetection::recordingSettings,
                    AnalysisCore::SwingSegmentation::importWindow, stop);
                // The result is captured by value, since the worker may have ended by the time the
                // sheet's thread reads it.
                post([this, result] {
                    showDetection(result.swings.empty() ? Detection::nothingHeard
                                                        : Detection::found,
                                  result.swings, result.readableFrameCount);
                });
            } catch (const SwingModel::CancellationError&) {
            } catch (const std::exception&) {
                // Unreadable sound reads as silence: the user trims by hand.
                post([this] { showDetection(Detection::nothingHeard, {}); });
            }
        });
}

void ImportSheet::showProperties(const ZuruvEri::MediaProperties& properties)
{
    properties_ = properties;
    endFrame_ = std::max<std::int64_t>(properties.frameCount - 1, 0);
    reading_->hide();
    loadedArea_->show();
    sourceLine_->setText(QString::fromStdString(summary(properties)));
    {
        // Setting the range can move the handle and would then start a seek through valueChanged,
        // before the rest of the form has been brought up to date.
        const QSignalBlocker quiet(slider_);
        slider_->setRange(0,
                          static_cast<int>(std::max<std::int64_t>(properties.frameCount - 1, 1)));
        slider_->setValue(static_cast<int>(previewFrame_));
    }
    refresh();
}

void ImportSheet::showLoadError(const std::string& message)
{
    loadError_ = message;
    reading_->hide();
    // Nothing more is coming: no busy indicator beside the error.
    previewSpinner_->hide();
    errorLabel_->setText(QString::fromStdString(message));
    errorLabel_->show();
    // The flag is raised before the signal goes out, so it already holds for whatever the signal
    // reaches.
    settled_ = true;
    refresh();
    emit settled();
}

void ImportSheet::showPlayer(std::shared_ptr<ZuruvEri::FrameAccuratePlayer> player)
{
    // Until now seek could only move the slider and caption, for want of a player. The player is
    // therefore sent to previewFrame_, which the user may have changed in the meantime, and not
    // simply to the first frame.
    player_ = std::move(player);
    previewSpinner_->hide();
    (void)player_->seek(previewFrame_ == 0 ? 0 : previewFrame_);
}

// Ends the loading in each case where the clip could be read. Proposals become the candidates when
// strikes were found; otherwise one candidate over the whole clip gives the user something to
// trim.
void ImportSheet::showDetection(Detection detection,
                                const std::vector<AnalysisCore::ProposedSwing>& proposals,
                                std::optional<std::int64_t> readableFrames)
{
    detection_ = detection;
    heardCount_ = static_cast<std::int64_t>(proposals.size());
    // This has to come before the candidates are made, because it changes what frameCount returns.
    // If 180 of 300 frames can be read, the whole-clip candidate is 0–179 and not 0–299.
    if (readableFrames && properties_)
        showCutShort(*readableFrames);
    if (detection == Detection::found)
        candidates_.useProposals(proposals);
    else
        candidates_.useWholeClip(frameCount());
    rebuildRows();
    // The preview jumps to the first strike, so the user sees at once what was found. Without one
    // it stays on the frame it was showing.
    if (detection == Detection::found && !proposals.empty())
        seek(proposals.front().impactFrame);
    settled_ = true;
    emit settled();
}

// The one way to change the frame on screen. It does nothing before the clip is read, and a frame
// outside the clip goes to the nearest end: with 100 frames, 150 becomes 99 and -5 becomes 0.
void ImportSheet::seek(std::int64_t frame)
{
    if (!properties_)
        return;
    // The inner maximum keeps the upper limit from falling below 0 for an empty clip, since
    // std::clamp is undefined when its limits are crossed.
    previewFrame_ = std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(frameCount() - 1, 0));
    {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(previewFrame_));
    }
    refreshCaption();
    slider_->setAccessibleDescription("Frame " + QString::number(previewFrame_) + " of " +
                                      QString::number(std::max<std::int64_t>(frameCount() - 1, 0)));
    // The surface is told which frame to expect before the player is asked for it, so the picture
    // is not turned away if it arrives quickly.
    surface_->showOnly(previewFrame_);
    if (player_)
        (void)player_->seek(previewFrame_);
}

std::int64_t ImportSheet::frameCount() const
{
    if (!properties_)
        return 0;
    // The count the worker could really read takes precedence over the one the file declares. It
    // is there only when the analysis reported it, so a clip without sound keeps the declared
    // count.
    return readableFrames_.value_or(properties_->frameCount);
}

// The caller must have checked that properties_ is set, because the message reads the declared
// frame count from it.
void ImportSheet::showCutShort(std::int64_t readableFrames)
{
    readableFrames_ = readableFrames;
    cutShortLine_->setText("This file is damaged or cut short: only its first " +
                           QString::number(readableFrames) + " of " +
                           QString::number(properties_->frameCount) +
                           " frames can be read, so only those are offered.");
    cutShortLine_->show();
    endFrame_ = std::min(endFrame_, std::max<std::int64_t>(readableFrames - 1, 0));
    {
        // Lowering the maximum may pull the handle back. The signal is held so that the seek below
        // moves the picture, caption and handle together, once.
        const QSignalBlocker quiet(slider_);
        slider_->setMaximum(static_cast<int>(std::max<std::int64_t>(readableFrames - 1, 1)));
    }
    seek(previewFrame_);
}

std::vector<SwingToImport> ImportSheet::chosen() const
{
    return candidates_.chosen(frameCount());
}

QString ImportSheet::importTitle() const
{
    // Counts what would really be imported, so a ticked row with an invalid range is left out.
    // With none left the title reads "Import 0 Swings", and refresh disables the button.
    const auto count = chosen().size();
    if (count == 1)
        return "Import Swing";
    return "Import " + QString::number(count) + " Swings";
}

std::string ImportSheet::summary(const ZuruvEri::MediaProperties& p)
{
    const auto& transfer = p.color.transferFunction;
    std::string range =
        transfer == SwingModel::ColorInfo::TransferFunction::sdr
            ? "SDR"
            : QString::fromStdString(std::string(rawValue(transfer))).toUpper().toStdString();
    return std::to_string(p.displaySize.width()) + "×" + std::to_string(p.displaySize.height()) +
           " · " + fixed(p.frameDuration.framesPerSecond(), 2).toStdString() + " fps · " + range +
           " · " + std::to_string(p.frameCount) + " frames · " +
           (p.hasAudio ? "audio" : "no audio");
}

void ImportSheet::done(int result)
{
    if (!reported_) {
        // Set before the callback, so an onCancel_ that closes the sheet itself does not get
        // called a second time.
        reported_ = true;
        if (onCancel_)
            onCancel_();
    }
    QDialog::done(result);
}

void ImportSheet::rebuildRows()
{
    // The row waiting to be revealed is about to go, so the wait ends with it. The handler that
    // adds a swing raises the flag again afterwards.
    revealPending_ = false;
    while (auto* item = rows_->takeAt(0)) {
        if (auto* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const auto& candidate : candidates_.swings()) {
        QWidget* line = row(candidate);
        rows_->addWidget(line);
        // Shown now rather than on the next turn of the event loop, so the height wanted below
        // counts it.
        line->show();
    }
    rows_->addStretch();
    // Up to four rows show at once; more scroll.
    const int wanted = rows_->sizeHint().height() + 4;
    candidateList_->setMinimumHeight(std::min(wanted, candidateList_->maximumHeight()));
    refresh();
}

void ImportSheet::revealLastRow()
{
    // The rows' places are known only once their layout has run.
    rows_->activate();
    // The last item is the stretch below the rows.
    if (rows_->count() < 2)
        return;
    if (QWidget* last = rows_->itemAt(rows_->count() - 2)->widget()) {
        // The inner list is scrolled first and the form around it second, since the row can be
        // hidden by either.
        candidateList_->ensureWidgetVisible(last, 0, 0);
        loadedArea_->ensureWidgetVisible(last, 0, 0);
    }
}

bool ImportSheet::event(QEvent* event)
{
    // The dialog handles the event first, so its own layout has reacted before fitScreen measures
    // it. fitScreen can cause further layout requests, which die out once the heights it sets no
    // longer change.
    const bool handled = QDialog::event(event);
    const auto type = event->type();
    if (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Resize)
        fitScreen();
    return handled;
}

bool ImportSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The form grew or shrank (rows added, a line shown): the height it wants changed.
    if (watched == loaded_ && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &ImportSheet::fitScreen, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void ImportSheet::fitScreen()
{
    const QScreen* screen = this->screen();
    if (!screen || !layout())
        return;
    QRect room = screen->availableGeometry();
    // A sheet hangs over its window and stays within it: a window smaller than the screen
    // (1280 by 800 on a larger display) keeps its buttons in view.
    if (const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
        over && over->isVisible()) {
        // Only the part of the window that lies on this screen counts. If none of it does, the
        // whole screen is used.
        const QRect window = over->frameGeometry().intersected(room);
        if (!window.isEmpty())
            room = window;
    }
    // The title bar and borders are part of the height to be fitted: with 800 available and 30 of
    // frame, the sheet itself may be 770 tall.
    const int frame = std::max(frameGeometry().height() - height(), 0);
    const int tallest = std::max(room.height() - frame, 1);
    setMaximumHeight(tallest);
    // The form takes the height it wants, up to what the screen leaves it.
    const QMargins margins = layout()->contentsMargins();
    const int width = this->width() - margins.left() - margins.right();
    const QLayout* form = loaded_->layout();
    const int wanted = form->hasHeightForWidth() ? form->totalHeightForWidth(width)
                                                 : form->totalSizeHint().height();
    // The area's present minimum is part of the layout's total and has to be taken out again, or
    // the height chosen last time would count as needed by the others. A hidden area adds nothing
    // to that total.
    const int own = loadedArea_->isVisibleTo(this) ? loadedArea_->minimumHeight() : 0;
    const int others = layout()->totalMinimumSize().height() - own;
    // If the sheet may be 770 tall and the other parts need 500, a form wanting 400 gets 270 and
    // scrolls, while one wanting 200 gets 200. The area never goes below 1.
    loadedArea_->setMinimumHeight(std::clamp(wanted, 1, std::max(tallest - others, 1)));
    // A sheet that grew after it opened stays inside the screen.
    if (isVisible()) {
        const QRect place = frameGeometry();
        // QRect's bottom is its last row inside, hence the 1. In a room from 0 to 799 a sheet 770
        // tall may start at 30 at the lowest; one taller than the room starts at its top.
        const int top = std::clamp(place.top(), room.top(),
                                   std::max(room.top(), room.bottom() + 1 - place.height()));
        if (top != place.top())
            move(place.left(), top);
    }
}

// Builds the controls for one candidate. They keep only its id and look the candidate up on each
// use, because the list can be replaced or changed while the row exists. Rows are not refreshed
// from candidates_ later: a changed list gets new rows through rebuildRows.
QWidget* ImportSheet::row(const SwingToImport& candidate)
{
    auto* widget = new QWidget;
    widget->setObjectName("candidateRow");
    widget->setProperty("candidateID", QVariant::fromValue<qlonglong>(candidate.id));
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const std::int64_t id = candidate.id;
    // Returns a copy, so a change counts only once it is passed to update. After the candidate has
    // been removed it returns nothing, and the controls then do nothing.
    const auto current = [this, id]() -> std::optional<SwingToImport> {
        for (const auto& s : candidates_.swings())
            if (s.id == id)
                return s;
        return std::nullopt;
    };

    auto* include = new QCheckBox;
    include->setObjectName("includeToggle");
    include->setChecked(candidate.isSelected);
    include->setToolTip(candidate.soundsLikeContact
                            ? "Import this swing"
                            : "This sounded like the mat rather than a ball");
    connect(include, &QCheckBox::toggled, this, [this, current](bool on) {
        if (auto s = current()) {
            s->isSelected = on;
            candidates_.update(*s);
            refresh();
        }
    });
    line->addWidget(include);

    const auto numberField = [](const char* name, std::int64_t value) {
        auto* field = new QSpinBox;
        field->setObjectName(name);
        field->setAccessibleName(name == std::string("firstField") ? "First" : "Last");
        // The field accepts frames outside the clip on purpose: they stay visible and bring up the
        // line about invalid ranges, instead of being changed to another number unnoticed.
        field->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // The value is reported when typing is finished, not at each digit. Otherwise typing 120
        // as the last frame of a swing starting at 100 would report 1 first, and the correction to
        // 100 would overwrite the field.
        field->setKeyboardTracking(false);
        field->setFixedWidth(70);
        takeWheelOnlyWhenFocused(field);
        field->setValue(static_cast<int>(value));
        return field;
    };
    auto* first = numberField("firstField", candidate.range.lowerBound);
    auto* last = numberField("lastField", candidate.range.upperBound);
    const auto write = [this, current, first, last](bool lower, int value) {
        auto s = current();
        if (!s)
            return;
        // Entering 95 as the first frame of 40–90 gives 90–90. That is in order but only one frame
        // long, so refresh shows the invalid line and disables Import until a bound is changed.
        s->range = lower ? ImportCandidates::withLowerBound(s->range, value)
                         : ImportCandidates::withUpperBound(s->range, value);
        candidates_.update(*s);
        // Both fields are rewritten because the accepted value may differ from the typed one.
        // Their signals are held, or each rewrite would call this function again.
        const QSignalBlocker quietFirst(first);
        const QSignalBlocker quietLast(last);
        first->setValue(static_cast<int>(s->range.lowerBound));
        last->setValue(static_cast<int>(s->range.upperBound));
        refresh();
    };
    // Connected after the fields have received their first values, so building a row does not
    // write to the candidates.
    connect(first, &QSpinBox::valueChanged, this, [write](int v) { write(true, v); });
    connect(last, &QSpinBox::valueChanged, this, [write](int v) { write(false, v); });
    line->addWidget(first);
    auto* dash = new QLabel("–");
    colour(dash, faded(this, secondary));
    line->addWidget(dash);
    line->addWidget(last);

    // Swings added by hand and the whole clip have no strike, so they show no impact frame.
    if (candidate.impactFrame) {
        auto* impact = label("impact " + QString::number(*candidate.impactFrame),
                             TextStyle::caption, "impactText");
        colour(impact, faded(this, secondary));
        line->addWidget(impact);
    }
    if (!candidate.soundsLikeContact) {
        line->addWidget(symbol("questionmark.circle", 12, orange, this));
        auto* dull = label("dull — maybe a practice swing", TextStyle::caption, "dullLabel");
        colour(dull, orange);
        line->addWidget(dull);
    }
    line->addStretch();

    auto* preview = new QPushButton("Preview");
    preview->setObjectName("previewButton");
    preview->setFlat(true);
    preview->setAutoDefault(false);
    colour(preview, palette().color(QPalette::Link));
    connect(preview, &QPushButton::clicked, this, [this, current] {
        if (auto s = current())
            seek(s->impactFrame.value_or(s->range.lowerBound));
    });
    line->addWidget(preview);

    auto* remove = new QToolButton;
    remove->setObjectName("removeButton");
    remove->setAutoRaise(true);
    remove->setToolTip("Do not import this swing");
    remove->setIcon(QIcon(Symbols::pixmap("minus.circle", 16, red, devicePixelRatioF())));
    connect(remove, &QToolButton::clicked, this, [this, id] {
        candidates_.remove(id);
        rebuildRows();
    });
    line->addWidget(remove);
    return widget;
}

// Brings the texts and buttons in line with candidates_ and detection_. It leaves the rows alone,
// so a row's control can call it while handling its own signal.
void ImportSheet::refresh()
{
    // A row that is not ticked counts too, so Import stays disabled until its range is put right
    // or the row is removed.
    const bool invalid = candidates_.anyInvalid(frameCount());
    invalidLine_->setVisible(invalid);
    importButton_->setText(importTitle());
    importButton_->setEnabled(!chosen().empty() && !invalid);

    detectionRunning_->setVisible(detection_ == Detection::running);
    detectionIcon_->setVisible(detection_ != Detection::running);
    QString text;
    std::string_view icon;
    QColor tint = faded(this, secondary);
    switch (detection_) {
    case Detection::running:
        text = "Listening for strikes…";
        break;
    case Detection::found:
        text = heardCount_ == 1 ? QString("Heard 1 strike")
                                : "Heard " + QString::number(heardCount_) + " strikes";
        icon = "waveform";
        break;
    case Detection::nothingHeard:
        text = "No strike was heard, so nothing is proposed. Trim by hand below.";
        icon = "waveform.slash";
        break;
    case Detection::noAudio:
        text = "This clip has no sound, so swings cannot be found for you.";
        icon = "speaker.slash";
        tint = orange;
        break;
    }
    detectionLine_->setText(text);
    colour(detectionLine_,
           detection_ == Detection::running ? palette().color(QPalette::WindowText) : tint);
    // While listening there is no icon to set; the label is hidden then, so a picture left in it
    // is not seen.
    if (!icon.empty())
        detectionIcon_->setPixmap(Symbols::pixmap(icon, 14, tint, devicePixelRatioF()));
    refreshCaption();
}

// Kept apart from refresh so that moving through the clip updates only the text and does not check
// the candidates again for each frame.
void ImportSheet::refreshCaption()
{
    caption_->setText("Frame " + QString::number(previewFrame_) + "  ·  " +
                      QString::number(startFrame_) + "–" + QString::number(endFrame_) +
                      " selected");
    preview_->setAccessibleDescription("Frame " + QString::number(previewFrame_));
}

} // namespace ReviewUI
