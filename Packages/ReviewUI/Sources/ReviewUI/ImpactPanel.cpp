/*
 * Shows where the strike was heard and where the marker sits, and lets the user align sound and
 * picture from the playhead. setInputs stores a snapshot and refreshes the rows; the button
 * handlers read that snapshot when clicked and report through callbacks, without changing it
 * themselves. With a heard strike the panel offers to calibrate the session offset, and a large
 * change needs confirming; without one it offers to set a marker for this swing.
 */
#include "ReviewUI/ImpactPanel.h"

#include "ReviewUI/PanelStyle.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace ReviewUI {

using Level = PanelStyle::Level;

namespace {

// Frames times the length of one frame: 17 frames with value 1 and timescale 120 come to 0.1417,
// shown as 0.14 s.
QString seconds(std::int64_t frames, const SwingModel::FrameDuration& duration)
{
    const double value =
        static_cast<double>(frames) * static_cast<double>(duration.value()) / duration.timescale();
    return QString::number(value, 'f', 2) + QStringLiteral(" s");
}

QString frameText(std::int64_t frame)
{
    return QStringLiteral("frame ") + QString::number(frame);
}

} // namespace

ImpactPanel::ImpactPanel(Callbacks callbacks, QWidget* parent)
    : PanelSection(QStringLiteral("Impact"), parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("impactPanel"));
    notHeard_ = PanelStyle::captionLabel(QStringLiteral("No strike was heard in this swing."),
                                         Level::secondary, this);
    notHeard_->setObjectName(QStringLiteral("impactNotHeard"));
    body()->addWidget(notHeard_);
    heardRow_ =
        PanelStyle::valueRow(QStringLiteral("Heard at"), {}, QStringLiteral("impactHeardAt"), this);
    // Looked up by the name given to valueRow above; the two must match, or the pointer is null
    // when setInputs writes through it.
    heardValue_ = heardRow_->findChild<QLabel*>(QStringLiteral("impactHeardAt"));
    body()->addWidget(heardRow_);

    marker_ = new QPushButton(this);
    marker_->setObjectName(QStringLiteral("impactMarker"));
    marker_->setFlat(true);
    auto* markerRow = PanelStyle::valueRow(QStringLiteral("Marker at"), {},
                                           QStringLiteral("impactMarkerAt"), marker_);
    // The row lies on top of the button, so it has to let the mouse through for the button to be
    // clicked.
    markerRow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* markerLayout = new QVBoxLayout(marker_);
    markerLayout->setContentsMargins(0, 0, 0, 0);
    markerLayout->addWidget(markerRow);
    markerValue_ = markerRow->findChild<QLabel*>(QStringLiteral("impactMarkerAt"));
    // A button takes its size hint from its own text and icon, not from the layout inside it.
    marker_->setMinimumHeight(markerRow->sizeHint().height());
    connect(marker_, &QPushButton::clicked, this, [this] {
        if (inputs_.markerFrame && callbacks_.onSeekToMarker)
            callbacks_.onSeekToMarker(*inputs_.markerFrame);
    });
    body()->addWidget(marker_);

    auto* offsetRow = PanelStyle::valueRow(QStringLiteral("Session offset"), {},
                                           QStringLiteral("impactSessionOffset"), this);
    offsetValue_ = offsetRow->findChild<QLabel*>(QStringLiteral("impactSessionOffset"));
    body()->addWidget(offsetRow);

    dull_ = PanelStyle::symbolCaption("exclamationmark.triangle",
                                      QStringLiteral("This one sounded dull — possibly a practice "
                                                     "swing."),
                                      Level::secondary, QStringLiteral("impactDull"), this);
    body()->addWidget(dull_);

    calibrate_ = new QPushButton(this);
    calibrate_->setObjectName(QStringLiteral("impactCalibrate"));
    calibrate_->setToolTip(QStringLiteral(
        "Scrub to the frame the ball leaves, then set it here. Every swing in the session moves "
        "by the same amount, except any you have placed by hand."));
    auto* stack = new QVBoxLayout(calibrate_);
    stack->setContentsMargins(10, 4, 10, 4);
    stack->setSpacing(1);
    calibrateTitle_ = new QLabel(QStringLiteral("Impact is this frame"), calibrate_);
    calibrateDetail_ = PanelStyle::captionLabel({}, Level::secondary, calibrate_);
    calibrateDetail_->setObjectName(QStringLiteral("impactCalibrateDetail"));
    calibrateDetail_->setWordWrap(false);
    for (auto* label : {calibrateTitle_, calibrateDetail_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        stack->addWidget(label);
    }
    connect(calibrate_, &QPushButton::clicked, this, &ImpactPanel::calibrate);
    body()->addWidget(calibrate_);

    setMarkerHere_ = new QPushButton(QStringLiteral("Set impact marker here"), this);
    setMarkerHere_->setObjectName(QStringLiteral("impactSetMarkerHere"));
    setMarkerHere_->setToolTip(QStringLiteral(
        "Nothing was heard in this swing, so this marks it without changing the session."));
    connect(setMarkerHere_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onSetMarkerHere)
            callbacks_.onSetMarkerHere(inputs_.currentFrame);
    });
    body()->addWidget(setMarkerHere_, 0, Qt::AlignLeft);
    setInputs({});
}

// Brings the whole panel in line with one snapshot. The heard and marker texts keep their old
// contents when the value is absent, since their rows are then hidden.
void ImpactPanel::setInputs(const Inputs& inputs)
{
    inputs_ = inputs;
    const bool heard = inputs.detectedFrame.has_value();
    notHeard_->setVisible(!heard);
    heardRow_->setVisible(heard);
    if (heard)
        heardValue_->setText(frameText(*inputs.detectedFrame));
    marker_->setVisible(inputs.markerFrame.has_value());
    if (inputs.markerFrame)
        markerValue_->setText(frameText(*inputs.markerFrame));
    // Unset is told apart from 0, which is a real offset: the strike is seen on the frame where it
    // was heard.
    offsetValue_->setText(inputs.sessionOffset
                              ? QString::number(*inputs.sessionOffset) + QStringLiteral(" frames")
                              : QStringLiteral("not set"));
    dull_->setVisible(inputs.soundsLikeContact == false);

    calibrate_->setVisible(heard);
    setMarkerHere_->setVisible(!heard);
    calibrateDetail_->setText(inputs.swingsInSession == 1
                                  ? QStringLiteral("adjusts this swing")
                                  : QStringLiteral("adjusts ") +
                                        QString::number(inputs.swingsInSession) +
                                        QStringLiteral(" swings in this session"));
    calibrate_->setMinimumSize(calibrate_->layout()->sizeHint());
    const auto proposed = proposedOffset();
    // Disabled when a click would change nothing, as with a strike at 100, the playhead at 103 and
    // offset 3. With no offset yet, a proposal of 0 is still offered, because unset and 0 are
    // different states.
    calibrate_->setEnabled(!(inputs.sessionOffset && proposed == inputs.sessionOffset));
}

// A tenth of a second in frames, which is 12 at 120 fps and also the fallback when no index comes
// back. The floor of 1 lets a one-frame change through without a question even when a frame lasts
// longer than that.
std::int64_t ImpactPanel::tolerance(const SwingModel::FrameDuration& frameDuration)
{
    const auto frames = frameDuration.frameIndexAtSeconds(100, 1000).value_or(12);
    return frames < 1 ? 1 : frames;
}

// Signed distance from the heard frame to the playhead: heard at 100, playhead 110 gives 10 and
// playhead 95 gives -5. Empty without a heard strike.
std::optional<std::int64_t> ImpactPanel::proposedOffset() const
{
    if (!inputs_.detectedFrame)
        return std::nullopt;
    return inputs_.currentFrame - *inputs_.detectedFrame;
}

// Small corrections go out at once, larger ones are asked about first. At 120 fps with offset 3
// and a strike at 100, playhead 110 proposes 10, a change of 7, and is applied; playhead 120
// proposes 20, a change of 17, and opens the question. An unset offset counts as 0 here.
void ImpactPanel::calibrate()
{
    const auto proposed = proposedOffset();
    if (!proposed)
        return;
    const auto current = inputs_.sessionOffset.value_or(0);
    if (std::llabs(*proposed - current) <= tolerance(inputs_.frameDuration)) {
        if (callbacks_.onCalibrate)
            callbacks_.onCalibrate(*proposed);
        return;
    }
    confirmLargeShift(*proposed, current);
}

void ImpactPanel::confirmLargeShift(std::int64_t proposed, std::int64_t current)
{
    if (confirmation_)
        return;
    const auto shift = seconds(std::llabs(proposed - current), inputs_.frameDuration);
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("impactConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Move impact by ") + shift + QStringLiteral("?"));
    box->setInformativeText(
        QStringLiteral("That is ") + shift + QStringLiteral(" ") +
        (proposed - current >= 0 ? QStringLiteral("later") : QStringLiteral("earlier")) +
        QStringLiteral(" than the current setting, and it applies to every swing in this "
                       "session. A golf strike is heard within a few hundredths of a second of "
                       "being seen, so a shift this large usually means the playhead is not on "
                       "the frame the ball leaves."));
    auto* move = box->addButton(QStringLiteral("Move impact anyway"), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("moveImpactAnyway"));
    box->addButton(QMessageBox::Cancel);
    // Return picks Cancel, so a reflex key press does not move the session.
    box->setDefaultButton(QMessageBox::Cancel);
    // The box belongs to the window and can outlive the panel; passing this as context makes Qt
    // drop the connection when the panel goes.
    connect(box, &QMessageBox::buttonClicked, this, [this, move](QAbstractButton* button) {
        if (button != move)
            return;
        // The playhead may have moved while the question was open: apply what it shows now.
        if (const auto now = proposedOffset(); now && callbacks_.onCalibrate)
            callbacks_.onCalibrate(*now);
    });
    // Closing deletes the box later; the panel forgets it at once, so it can ask again.
    connect(box, &QDialog::finished, this, [this] { confirmation_.clear(); });
    confirmation_ = box;
    box->open();
}

} // namespace ReviewUI
