/*
 * Builds the body pose section once, then redraws it from a whole Inputs value, so the panel keeps
 * no copy of the pose state. setInputs shows one of two faces: a progress bar with its line while
 * a batch or a single detection runs, or the summary, skeleton switch and detect buttons when
 * neither does. Clicks only leave through the callbacks; the texts, the bar and the buttons change
 * with the next setInputs.
 */
#include "ReviewUI/PosePanel.h"

#include "ReviewUI/PanelStyle.h"
#include "ReviewUI/ScreenStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ReviewUI {

using Level = PanelStyle::Level;

namespace {

// The bar counts in thousandths, so a fraction shows as finely as the bar can draw it.
constexpr int barSteps = 1000;

} // namespace

PosePanel::PosePanel(Callbacks callbacks, QWidget* parent)
    : PanelSection(QStringLiteral("Body pose"), parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("posePanel"));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("poseProgress"));
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    body()->addWidget(bar_);
    progressText_ = PanelStyle::captionLabel({}, Level::secondary, this);
    progressText_->setObjectName(QStringLiteral("poseProgressText"));
    body()->addWidget(progressText_);

    skeleton_ = new QCheckBox(QStringLiteral("Show skeleton"), this);
    skeleton_->setObjectName(QStringLiteral("showSkeleton"));
    // QCheckBox::clicked fires for a user's click and not for setChecked, so setInputs can set the
    // box without calling onSetVisible back.
    connect(skeleton_, &QCheckBox::clicked, this, [this](bool on) {
        if (callbacks_.onSetVisible)
            callbacks_.onSetVisible(on);
    });
    body()->addWidget(skeleton_);
    summary_ = PanelStyle::captionLabel({}, Level::secondary, this);
    summary_->setObjectName(QStringLiteral("poseSummary"));
    body()->addWidget(summary_);
    // This swing's detection sits in a row of its own, which the review screen turns off while
    // the swing's movie is missing; the button itself is off for a swing that is never tracked.
    detectRow_ = new QWidget(this);
    detectRow_->setObjectName(QStringLiteral("poseDetectRow"));
    auto* row = new QHBoxLayout(detectRow_);
    row->setContentsMargins(0, 0, 0, 0);
    // As a child of the row the button goes off with it, while Qt keeps the button's own enabled
    // state from setInputs for when the row is turned on again.
    detect_ = new QPushButton(detectRow_);
    detect_->setObjectName(QStringLiteral("detectPose"));
    connect(detect_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onDetect)
            callbacks_.onDetect();
    });
    row->addWidget(detect_);
    row->addStretch(1);
    body()->addWidget(detectRow_);
    detectAll_ = new QPushButton(this);
    detectAll_->setObjectName(QStringLiteral("detectAllPoses"));
    // Its title is long; the caption size keeps it inside the inspector's width.
    detectAll_->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption));
    connect(detectAll_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onDetectAll)
            callbacks_.onDetectAll();
    });
    body()->addWidget(detectAll_, 0, Qt::AlignLeft);
    // Gives each widget its idle look before any real input arrives. It has to come last, because
    // setInputs uses all the widgets made above.
    setInputs({});
}

void PosePanel::setInputs(const Inputs& inputs)
{
    // Holding a value is what counts, so a progress of 0.0 already shows the bar.
    const bool running = inputs.batch || inputs.progress;
    bar_->setVisible(running);
    progressText_->setVisible(running);
    // A batch takes precedence: when both are set, this swing's own progress is not shown.
    if (inputs.batch) {
        // A total below 1 counts as 1, which keeps the division defined. With 3 of 8 done the
        // fraction is 0.375 and the bar stands at 375, while the text names the swing under way,
        // the 4th of 8.
        const auto total = inputs.batch->total < 1 ? 1 : inputs.batch->total;
        // The range is set before the value, since QProgressBar ignores a value outside its range
        // and its default range ends at 100.
        bar_->setRange(0, barSteps);
        bar_->setValue(static_cast<int>(std::lround(
            barSteps * std::clamp(static_cast<double>(inputs.batch->done) / total, 0.0, 1.0))));
        progressText_->setText(QStringLiteral("Detecting swing ") +
                               QString::number(inputs.batch->done + 1) + QStringLiteral(" of ") +
                               QString::number(inputs.batch->total) + QStringLiteral("…"));
    } else if (inputs.progress) {
        const double fraction = std::clamp(*inputs.progress, 0.0, 1.0);
        bar_->setRange(0, barSteps);
        bar_->setValue(static_cast<int>(std::lround(barSteps * fraction)));
        // Truncated, so the text does not say 100% early: at 0.999 it says 99% while the bar
        // stands at 999 of 1000.
        const auto percent = static_cast<std::int64_t>(std::trunc(*inputs.progress * 100));
        progressText_->setText(QStringLiteral("Detecting… ") + QString::number(percent) +
                               QStringLiteral("%"));
    }

    skeleton_->setVisible(!running && inputs.track.has_value());
    skeleton_->setChecked(inputs.isVisible);
    summary_->setVisible(!running);
    // A track wins over the reason for not tracking: a swing with both shows its summary, though
    // its detect button stays off.
    summary_->setText(inputs.track             ? summary(*inputs.track)
                      : inputs.whyNotTrackable ? QString::fromStdString(*inputs.whyNotTrackable)
                                               : QStringLiteral("Nothing detected yet."));
    detectRow_->setVisible(!running);
    detect_->setEnabled(!inputs.whyNotTrackable);
    detect_->setText(inputs.track ? QStringLiteral("Detect Again") : QStringLiteral("Detect Pose"));
    detectAll_->setVisible(!running && inputs.undetectedInSession >= 1);
    detectAll_->setText(inputs.undetectedInSession == 1
                            ? QStringLiteral("Detect the other swing in this session")
                            : QStringLiteral("Detect the other ") +
                                  QString::number(inputs.undetectedInSession) +
                                  QStringLiteral(" swings in this session"));
}

QString PosePanel::summary(const SwingModel::PoseTrack& track)
{
    if (track.detectedFrameCount < 1)
        return QStringLiteral("No body found in this swing.");
    // Rounded to the nearest percent, unlike the progress text: a rate of 0.8333 gives 83 and
    // 0.996 gives 100.
    const auto percent = std::llround(track.detectionRate() * 100);
    return QStringLiteral("Found in ") + QString::number(track.detectedFrameCount) +
           QStringLiteral(" of ") + QString::number(track.frames.size()) +
           QStringLiteral(" frames (") + QString::number(percent) + QStringLiteral("%).");
}

} // namespace ReviewUI
