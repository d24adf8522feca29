/*
 * Shows a swing's tempo as a ratio with its range, followed by durations in seconds and frames.
 * The constructor builds every widget once; after that, setInputs has SwingTempo measure the
 * positions and only rewrites texts and switches visibility. Either the hint about missing
 * positions or the table is shown, never both.
 */
#include "ReviewUI/TempoPanel.h"

#include "ReviewUI/PanelStyle.h"
#include "ReviewUI/ScreenStyle.h"

#include "AnalysisCore/SwingTempo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ReviewUI {

using Level = PanelStyle::Level;

namespace {

QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
}

QString framesText(std::int64_t frames)
{
    return QString::number(frames) + QStringLiteral("f");
}

} // namespace

TempoPanel::TempoPanel(QWidget* parent) : PanelSection(QStringLiteral("Tempo"), parent)
{
    setObjectName(QStringLiteral("tempoPanel"));
    missing_ = PanelStyle::captionLabel(QStringLiteral("Needs address, top of backswing and "
                                                       "impact."),
                                        Level::secondary, this);
    missing_->setObjectName(QStringLiteral("tempoMissing"));
    body()->addWidget(missing_);

    table_ = new QWidget(this);
    auto* rows = new QVBoxLayout(table_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);

    auto* ratioRow = new QWidget(table_);
    ratioRow->setToolTip(QStringLiteral(
        "Backswing divided by downswing; about 3:1 is the figure usually quoted on tour. The "
        "range below is where the ratio could honestly sit — mostly set by how long the hands "
        "hover at the top, since any frame in that hover is as good a top as the one picked."));
    auto* ratioLine = new QHBoxLayout(ratioRow);
    ratioLine->setContentsMargins(0, 0, 0, 0);
    ratioLine->addWidget(new QLabel(QStringLiteral("Ratio"), ratioRow), 0, Qt::AlignTop);
    ratioLine->addStretch(1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(1);
    ratio_ = new QLabel(ratioRow);
    ratio_->setObjectName(QStringLiteral("tempoRatio"));
    ratio_->setAlignment(Qt::AlignRight);
    figures->addWidget(ratio_);
    range_ = new QLabel(ratioRow);
    range_->setObjectName(QStringLiteral("tempoRange"));
    range_->setAlignment(Qt::AlignRight);
    range_->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption2));
    PanelStyle::tint(range_, Level::secondary);
    figures->addWidget(range_);
    ratioLine->addLayout(figures);
    rows->addWidget(ratioRow);

    // Rows appear in the order of these calls, below the ratio row. The object names passed here
    // are also the stems of the labels' names.
    backswing_ = addDurationRow(QStringLiteral("Backswing"), QStringLiteral("tempoBackswing"));
    downswing_ = addDurationRow(QStringLiteral("Downswing"), QStringLiteral("tempoDownswing"));
    total_ = addDurationRow(QStringLiteral("Address to impact"), QStringLiteral("tempoTotal"));
    hold_ = addDurationRow(QStringLiteral("Hold at the top"), QStringLiteral("tempoHold"));
    hold_.row->setToolTip(QStringLiteral(
        "How far either side of the top the hands stay within measurement noise of their highest "
        "point. This is what sets the range on the ratio above."));
    // Runs after the row is filled, so it reaches the caption and the seconds too; addDurationRow
    // itself mutes only the frames.
    for (auto* label : hold_.row->findChildren<QLabel*>())
        PanelStyle::tint(label, Level::secondary);
    body()->addWidget(table_);
    // Sets the first state through the same path as later updates. It must stay last, since
    // setInputs uses the labels and rows created above.
    setInputs({}, *SwingModel::FrameDuration::make(1, 30), 0);
}

// Needs table_ and its layout to exist already, because the row adds itself to that layout. The
// name "tempoHold" yields labels called "tempoHoldSeconds" and "tempoHoldFrames". The returned
// pointers are owned by Qt through their parents.
TempoPanel::DurationRow TempoPanel::addDurationRow(const QString& label, const QString& name)
{
    DurationRow row;
    row.row = new QWidget(table_);
    row.row->setObjectName(name);
    auto* line = new QHBoxLayout(row.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(label, row.row));
    line->addStretch(1);
    row.seconds = new QLabel(row.row);
    row.seconds->setObjectName(name + QStringLiteral("Seconds"));
    line->addWidget(row.seconds);
    row.frames = new QLabel(row.row);
    row.frames->setObjectName(name + QStringLiteral("Frames"));
    row.frames->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption));
    // A fixed width keeps the seconds column aligned, however many digits the frame counts have.
    row.frames->setFixedWidth(40);
    row.frames->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PanelStyle::tint(row.frames, Level::secondary);
    line->addWidget(row.frames);
    table_->layout()->addWidget(row.row);
    return row;
}

void TempoPanel::setInputs(const std::vector<AnalysisCore::PPosition>& positions,
                           const SwingModel::FrameDuration& frameDuration,
                           std::int64_t topUncertainty)
{
    const auto tempo = AnalysisCore::SwingTempo::measure(positions, frameDuration, topUncertainty);
    missing_->setVisible(!tempo);
    table_->setVisible(tempo.has_value());
    // The labels keep their previous texts here, which is harmless while the table is hidden; the
    // next successful measurement overwrites them all.
    if (!tempo)
        return;
    ratio_->setText(QString::number(tempo->ratio, 'f', 1) + QStringLiteral(" : 1"));
    range_->setText(QString::number(tempo->ratioLowerBound, 'f', 1) + QStringLiteral("–") +
                    QString::number(tempo->ratioUpperBound, 'f', 1));
    backswing_.seconds->setText(secondsText(tempo->backswingSeconds));
    backswing_.frames->setText(framesText(tempo->backswingFrames));
    downswing_.seconds->setText(secondsText(tempo->downswingSeconds));
    downswing_.frames->setText(framesText(tempo->downswingFrames));
    total_.seconds->setText(secondsText(tempo->totalSeconds));
    // The frame total is added up here: 24 backswing and 8 downswing frames show as "32f".
    total_.frames->setText(framesText(tempo->backswingFrames + tempo->downswingFrames));
    // Frames times the length of one frame. With a duration of 1/30 and an uncertainty of 3, this
    // is 1 × 3 / 30 = 0.1, shown as "± 0.10 s" beside "3f". Converting to double first keeps the
    // fraction that integer division would drop.
    const double hold = static_cast<double>(frameDuration.value()) *
                        static_cast<double>(topUncertainty) / frameDuration.timescale();
    hold_.seconds->setText(QStringLiteral("± ") + QString::number(hold, 'f', 2) +
                           QStringLiteral(" s"));
    hold_.frames->setText(framesText(topUncertainty));
}

} // namespace ReviewUI
