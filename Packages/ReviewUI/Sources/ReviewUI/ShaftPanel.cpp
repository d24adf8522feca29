#include "ReviewUI/ShaftPanel.h"
#include "ReviewUI/ReusedRows.h"

#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/Symbols.h"

#include "AnalysisCore/SwingPlane.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace ReviewUI {

using SwingModel::ShaftPlacement;

namespace {

QFont captionFont()
{
    return ScreenStyle::styled(ScreenStyle::TextStyle::caption);
}

QToolButton* symbolButton(const char* symbol, const QColor& tint, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(QIcon(Symbols::pixmap(symbol, 16, tint, 2)));
    return button;
}

std::vector<ShaftPlacement> only(const std::vector<ShaftPlacement>& placements, bool suggested)
{
    std::vector<ShaftPlacement> out;
    std::copy_if(placements.begin(), placements.end(), std::back_inserter(out),
                 [&](const ShaftPlacement& p) { return p.isSuggested == suggested; });
    return out;
}

} // namespace

/// One placement: "Frame n" to seek, the orange "suggested" mark and a confirm button for a
/// suggestion, and a delete button.
struct ShaftPanel::Row : QWidget {
    std::int64_t frame = 0;
    QPushButton* seek = nullptr;
    QLabel* mark = nullptr;
    QToolButton* confirm = nullptr;
    QToolButton* remove = nullptr;

    Row(bool suggested, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        seek = new QPushButton(this);
        seek->setObjectName(QStringLiteral("seekToPlacement"));
        seek->setFlat(true);
        seek->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(seek);
        if (suggested) {
            mark = new QLabel(QStringLiteral("suggested"), this);
            mark->setFont(captionFont());
            QPalette orange = mark->palette();
            orange.setColor(QPalette::WindowText, ScreenStyle::orange);
            mark->setPalette(orange);
            layout->addWidget(mark);
        }
        layout->addStretch(1);
        if (suggested) {
            confirm = symbolButton("checkmark.circle", palette().color(QPalette::WindowText), this);
            confirm->setObjectName(QStringLiteral("confirmPlacement"));
            confirm->setToolTip(QStringLiteral("Looked at it — count this as a label"));
            layout->addWidget(confirm);
        }
        remove = symbolButton("minus.circle", ScreenStyle::red, this);
        remove->setObjectName(QStringLiteral("deletePlacement"));
        layout->addWidget(remove);
    }
};

QString ShaftPanel::guidance(const std::vector<ShaftPlacement>& placements)
{
    const auto manual = std::count_if(placements.begin(), placements.end(),
                                      [](const ShaftPlacement& p) { return !p.isSuggested; });
    const auto suggested = static_cast<std::int64_t>(placements.size()) - manual;
    if (placements.empty())
        return QStringLiteral(
            "Scrub to the top of your backswing, turn on placing, and drag along the shaft from "
            "your hands to the club head. Do the same at impact. Two frames are enough.");
    if (manual == 1)
        return QStringLiteral(
            "One more, at a different point in the swing, and the frames between can be filled "
            "in. One placement fixes a position and says nothing about how the club turns.");
    if (suggested >= 1)
        return QStringLiteral(
            "The dashed line is the shaft where you placed it earliest — the reference a coach "
            "would draw. Frames you did not place are shown dashed, because nobody looked at "
            "them.");
    return QStringLiteral(
        "Fill the frames between, then scrub through and correct what is wrong. Place the club "
        "every fifteen frames or so — twenty placements covers a swing, where drawing every "
        "frame would be three hundred.");
}

std::optional<QString> ShaftPanel::deviationText(const std::vector<ShaftPlacement>& placements,
                                                 std::int64_t frame, double aspectRatio)
{
    if (placements.size() < 2)
        return std::nullopt;
    const auto line = AnalysisCore::SwingPlane::referenceLine(placements);
    if (!line)
        return std::nullopt;
    const auto shaft = AnalysisCore::SwingPlane::shaft(frame, placements);
    if (!shaft)
        return std::nullopt;
    const auto deviation = AnalysisCore::SwingPlane::deviation(shaft->head, *line, aspectRatio);
    if (!deviation)
        return std::nullopt;
    double percent = *deviation * 100;
    if (percent == 0)
        percent = 0; // no "-0.0"
    return (percent >= 0 ? QStringLiteral("+") : QString()) + ScreenStyle::fixed(percent, 1) +
           QStringLiteral("% of frame height");
}

ShaftPanel::ShaftPanel(Callbacks callbacks, QWidget* parent)
    : PanelSection(QStringLiteral("Club"), parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("shaftPanel"));
    guidance_ = secondaryLabel(QString(), this);
    guidance_->setObjectName(QStringLiteral("shaftGuidance"));
    guidance_->setFont(captionFont());
    body()->addWidget(guidance_);

    placing_ = new QCheckBox(QStringLiteral("Place the shaft"), this);
    placing_->setObjectName(QStringLiteral("placeShaft"));
    connect(placing_, &QCheckBox::toggled, this, [this](bool on) {
        if (callbacks_.setPlacing)
            callbacks_.setPlacing(on);
    });
    body()->addWidget(placing_);

    planeLine_ = new QCheckBox(QStringLiteral("Show the plane line"), this);
    planeLine_->setObjectName(QStringLiteral("showPlaneLine"));
    connect(planeLine_, &QCheckBox::toggled, this, [this](bool on) {
        if (callbacks_.setShowsShaft)
            callbacks_.setShowsShaft(on);
    });
    body()->addWidget(planeLine_);

    fillRow_ = new QWidget(this);
    auto* fillLayout = new QHBoxLayout(fillRow_);
    fillLayout->setContentsMargins(0, 0, 0, 0);
    fillLayout->setSpacing(8);
    fill_ = new QPushButton(fillRow_);
    fill_->setObjectName(QStringLiteral("fillShafts"));
    fill_->setFont(captionFont());
    connect(fill_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onFill)
            callbacks_.onFill();
    });
    clear_ = new QPushButton(QStringLiteral("Clear suggestions"), fillRow_);
    clear_->setObjectName(QStringLiteral("clearSuggestions"));
    clear_->setFont(captionFont());
    {
        QPalette red = clear_->palette();
        red.setColor(QPalette::ButtonText, ScreenStyle::red);
        clear_->setPalette(red);
    }
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onClearSuggestions)
            callbacks_.onClearSuggestions();
    });
    fillLayout->addWidget(fill_);
    fillLayout->addWidget(clear_);
    fillLayout->addStretch(1);
    body()->addWidget(fillRow_);

    manualRows_ = new QWidget(this);
    auto* manualLayout = new QVBoxLayout(manualRows_);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    manualLayout->setSpacing(0);
    body()->addWidget(manualRows_);

    disclosure_ = new QToolButton(this);
    disclosure_->setObjectName(QStringLiteral("suggestionsDisclosure"));
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setFont(captionFont());
    body()->addWidget(disclosure_);
    suggestedRows_ = new QWidget(this);
    auto* suggestedLayout = new QVBoxLayout(suggestedRows_);
    suggestedLayout->setContentsMargins(12, 0, 0, 0);
    suggestedLayout->setSpacing(0);
    suggestedRows_->hide();
    body()->addWidget(suggestedRows_);
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        suggestedRows_->setVisible(open);
    });

    deviationRow_ = new QWidget(this);
    auto* deviationLayout = new QHBoxLayout(deviationRow_);
    deviationLayout->setContentsMargins(0, 0, 0, 0);
    deviationLayout->addWidget(new QLabel(QStringLiteral("Off the line here"), deviationRow_));
    deviation_ = secondaryLabel(QString(), deviationRow_);
    deviation_->setObjectName(QStringLiteral("offTheLine"));
    deviation_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(captionFont().pointSizeF());
    deviation_->setFont(digits);
    deviationLayout->addWidget(deviation_, 1);
    body()->addWidget(deviationRow_);

    show(Inputs{});
}

void ShaftPanel::show(const Inputs& inputs)
{
    if (shown_ && *shown_ == inputs)
        return;
    const bool placementsChanged = !shown_ || shown_->placements != inputs.placements;
    shown_ = inputs;

    const auto deviation = deviationText(inputs.placements, inputs.frame, inputs.aspectRatio);
    deviationRow_->setVisible(deviation.has_value());
    if (deviation && deviation_->text() != *deviation)
        deviation_->setText(*deviation);
    {
        const QSignalBlocker block(placing_);
        placing_->setChecked(inputs.isPlacing);
    }
    {
        const QSignalBlocker block(planeLine_);
        planeLine_->setChecked(inputs.showsShaft);
    }
    fill_->setEnabled(inputs.hasPoseTrack);
    fill_->setToolTip(inputs.hasPoseTrack ? QString()
                                          : QStringLiteral("Filling needs the body pose: detect "
                                                           "it in the Body section first."));
    if (!placementsChanged)
        return;

    const auto manual = only(inputs.placements, false);
    const auto suggested = only(inputs.placements, true);
    guidance_->setText(guidance(inputs.placements));
    planeLine_->setVisible(!inputs.placements.empty());
    fillRow_->setVisible(manual.size() >= 2);
    fill_->setText(QStringLiteral("Fill ") + (suggested.empty()
                                                  ? QStringLiteral("the frames between")
                                                  : QStringLiteral("again")));
    clear_->setVisible(!suggested.empty());
    showRows(manual_, manualRows_, manual, false);
    disclosure_->setVisible(!suggested.empty());
    suggestedRows_->setVisible(!suggested.empty() && disclosure_->isChecked());
    disclosure_->setText(QString::number(suggested.size()) + QStringLiteral(" suggested"));
    showRows(suggested_, suggestedRows_, suggested, true);
}

void ShaftPanel::showRows(std::vector<Row*>& rows, QWidget* container,
                          const std::vector<ShaftPlacement>& placements, bool suggested)
{
    reuseRows(rows, placements.size(), container->layout(), [&] {
        auto* row = new Row(suggested, container);
        row->setObjectName(suggested ? QStringLiteral("suggestedPlacementRow")
                                     : QStringLiteral("placementRow"));
        connect(row->seek, &QPushButton::clicked, this, [this, row] {
            if (callbacks_.onSeek)
                callbacks_.onSeek(row->frame);
        });
        connect(row->remove, &QToolButton::clicked, this, [this, row] {
            if (callbacks_.onDelete)
                callbacks_.onDelete(row->frame);
        });
        if (row->confirm)
            connect(row->confirm, &QToolButton::clicked, this, [this, row] {
                if (callbacks_.onConfirm)
                    callbacks_.onConfirm(row->frame);
            });
        return row;
    });
    for (std::size_t i = 0; i < placements.size(); ++i) {
        rows[i]->frame = placements[i].frame;
        const QString label = QStringLiteral("Frame ") + QString::number(placements[i].frame);
        if (rows[i]->seek->text() != label)
            rows[i]->seek->setText(label);
    }
}

std::vector<QWidget*> ShaftPanel::placementRows() const
{
    std::vector<QWidget*> out(manual_.begin(), manual_.end());
    out.insert(out.end(), suggested_.begin(), suggested_.end());
    return out;
}

} // namespace ReviewUI
