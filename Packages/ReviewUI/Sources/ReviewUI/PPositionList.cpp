/*
 * Builds one button row per position name up front, then shows, hides and restyles those rows from
 * whatever positions are handed in. `setInputs` stores each frame in `rows_`, and a click reads it
 * back from there and passes it to `onSeek`. The golfer picker reports through `onSetHedness` only
 * when the user chooses, and its shown value comes from the next `setInputs`. Without positions, a
 * hint takes the place of the picker and rows.
 */
#include "ReviewUI/PPositionList.h"
#include "ReviewUI/WheelPolicy.h"

#include "ReviewUI/ElidedLabel.h"
#include "ReviewUI/PanelStyle.h"
#include "ReviewUI/ScreenStyle.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ReviewUI {

using AnalysisCore::Handedness;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;
using Level = PanelStyle::Level;

namespace {

// Passes the length along because a string view need not end in a null character.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The words for the narrow trailing column; an absent reason gives an empty string.
QString shortReason(std::optional<PPosition::Reason> reason)
{
    if (reason == PPosition::Reason::needsClubTracking)
        return QStringLiteral("needs club");
    if (reason == PPosition::Reason::notFoundInThisSwing)
        return QStringLiteral("not found");
    return {};
}

// Anything but `needsClubTracking`, an absent reason included, gets the second sentence.
QString reasonTooltip(std::optional<PPosition::Reason> reason)
{
    if (reason == PPosition::Reason::needsClubTracking)
        return QStringLiteral(
            "This position is defined by the club shaft, which is not tracked yet");
    return QStringLiteral("This swing does not contain it");
}

} // namespace

PPositionList::PPositionList(Callbacks callbacks, QWidget* parent)
    : PanelSection(QStringLiteral("Swing positions"), parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("positionsPanel"));
    empty_ = PanelStyle::captionLabel(QString::fromUtf8(needsPoseText), Level::secondary, this);
    empty_->setObjectName(QStringLiteral("positionsEmpty"));
    body()->addWidget(empty_);

    golferRow_ = new QWidget(this);
    auto* golferLine = new QHBoxLayout(golferRow_);
    golferLine->setContentsMargins(0, 0, 0, 0);
    golferLine->addWidget(new QLabel(QStringLiteral("Golfer"), golferRow_));
    golfer_ = new QComboBox(golferRow_);
    golfer_->setObjectName(QStringLiteral("golferPicker"));
    golfer_->addItem(QStringLiteral("Right-handed"), static_cast<int>(Handedness::right));
    golfer_->addItem(QStringLiteral("Left-handed"), static_cast<int>(Handedness::left));
    // `activated` fires for the user's choice only, so `setCurrentIndex` in `setInputs` is not
    // reported back as an override.
    connect(golfer_, &QComboBox::activated, this, [this](int index) {
        if (callbacks_.onSetHandedness)
            callbacks_.onSetHandedness(static_cast<Handedness>(golfer_->itemData(index).toInt()));
    });
    takeWheelOnlyWhenFocused(golfer_);
    golferLine->addWidget(golfer_, 1);
    body()->addWidget(golferRow_);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(ScreenStyle::styled(ScreenStyle::TextStyle::caption).pointSizeF());
    // The rows enter the layout in the order of `cases`, and that order stays whatever order the
    // positions arrive in later.
    for (const auto& [name, raw] : SwingModel::RawEnum<PPositionName>::cases) {
        auto* row = &rows_[name];
        row->button = new QPushButton(this);
        row->button->setObjectName(QStringLiteral("position.") + text(raw));
        row->button->setFlat(true);
        row->button->setAccessibleName(text(AnalysisCore::title(name)));
        auto* line = new QHBoxLayout(row->button);
        line->setContentsMargins(4, 2, 4, 2);
        row->badge = new QLabel(text(raw).toUpper(), row->button);
        row->badge->setFont(mono);
        row->badge->setFixedWidth(28);
        line->addWidget(row->badge);
        // The column is narrow: a long title ends in "…" rather than being cut mid-word.
        row->title = new ElidedLabel(text(AnalysisCore::title(name)), row->button);
        row->title->setObjectName(QStringLiteral("title"));
        line->addWidget(row->title);
        line->addStretch(1);
        row->trailing = new QLabel(row->button);
        row->trailing->setObjectName(QStringLiteral("trailing"));
        row->trailing->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption));
        line->addWidget(row->trailing);
        // The labels cover the button, so they let the mouse through for the click to reach it.
        for (auto* label : {row->badge, row->title, row->trailing})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->button->setMinimumHeight(row->button->sizeHint().height());
        // Looks the frame up at click time, so this one connection stays right after every
        // `setInputs`.
        connect(row->button, &QPushButton::clicked, this, [this, name] {
            const auto& frame = rows_.at(name).frame;
            if (frame && callbacks_.onSeek)
                callbacks_.onSeek(*frame);
        });
        body()->addWidget(row->button);
    }
    // Starts in the empty state: the hint visible, the picker and every row hidden.
    setInputs({}, std::nullopt, 0);
}

void PPositionList::setInputs(const std::vector<PPosition>& positions,
                              std::optional<Handedness> handedness, std::int64_t currentFrame,
                              bool trackable)
{
    empty_->setText(QString::fromUtf8(trackable ? needsPoseText : untrackableText));
    empty_->setVisible(positions.empty());
    golferRow_->setVisible(!positions.empty());
    // The indexes follow the order the items were added in: 0 is right, 1 is left. An unknown hand
    // is not equal to left, so it shows as right-handed and the tooltip says it is assumed.
    golfer_->setCurrentIndex(handedness == Handedness::left ? 1 : 0);
    golfer_->setToolTip(handedness ? QStringLiteral("Detected from which arm stays extended at "
                                                    "the top")
                                   : QStringLiteral("Could not tell from the swing; assuming "
                                                    "right-handed"));

    // Hides every row first, so a position missing from the new list does not linger from the
    // previous one.
    for (auto& [name, row] : rows_)
        row.button->setVisible(false);
    for (const auto& position : positions) {
        // `at` throws for a name without a row; the constructor made one for each of the enum's
        // cases.
        auto* row = &rows_.at(position.name);
        // Overwritten even when there is no frame, so a click cannot seek to an earlier swing's
        // frame.
        row->frame = position.frame;
        row->button->setVisible(true);
        row->button->setEnabled(position.frame.has_value());
        // An empty optional never equals a number, so a position without a frame is never
        // highlighted, not even at frame 0. With `currentFrame` 120, a position at 120 turns
        // demi-bold and one at 121 stays normal.
        const bool here = position.frame == currentFrame;
        for (auto* label : {row->badge, row->title, row->trailing}) {
            // Changes only the weight on a copy of the label's font, which keeps the badge's
            // fixed-width face and the caption size.
            QFont font = label->font();
            font.setWeight(here ? QFont::DemiBold : QFont::Normal);
            label->setFont(font);
        }
        if (position.frame) {
            row->trailing->setText(QString::number(*position.frame));
            // Rows are reused, so the reason left from an earlier call has to be cleared.
            row->button->setToolTip({});
            PanelStyle::tint(row->badge, Level::secondary);
            PanelStyle::tint(row->title, Level::primary);
            PanelStyle::tint(row->trailing, Level::secondary);
        } else {
            row->trailing->setText(shortReason(position.unavailable));
            row->button->setToolTip(reasonTooltip(position.unavailable));
            for (auto* label : {row->badge, row->title, row->trailing})
                PanelStyle::tint(label, Level::tertiary);
        }
    }
}

QPushButton* PPositionList::row(PPositionName name) const
{
    auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : it->second.button;
}

} // namespace ReviewUI
