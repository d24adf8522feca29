/*
 * Shows the body guides as check boxes with a preset menu, and reports changes as whole sets. A
 * click or a preset builds a new set and passes it to choose, which first shows it through
 * setInputs and then calls the owner's callback. The owner supplies its state through setInputs,
 * which sets the boxes without reporting another change. Without a pose the controls give way to a
 * hint.
 */
#include "ReviewUI/GuidePanel.h"

#include "ReviewUI/PanelStyle.h"

#include "OverlayKit/HexColor.h"
#include "OverlayKit/SystemColors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace ReviewUI {

namespace {

using AnalysisCore::GuideLayer;
using AnalysisCore::GuideLayerPreset;
using Level = PanelStyle::Level;

// Row order in the panel; a layer left out here gets no switch, and toggle returns null for it.
constexpr GuideLayer layers[] = {GuideLayer::shoulders, GuideLayer::hips,     GuideLayer::spine,
                                 GuideLayer::knees,     GuideLayer::stance,   GuideLayer::head,
                                 GuideLayer::tushLine,  GuideLayer::hipLines, GuideLayer::coreBox};
constexpr GuideLayerPreset presets[] = {
    GuideLayerPreset::clean,   GuideLayerPreset::faceOn,   GuideLayerPreset::downTheLine,
    GuideLayerPreset::posture, GuideLayerPreset::rotation, GuideLayerPreset::everything};

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

/// The layer's colour as a 14 × 3 capsule.
class Swatch : public QWidget {
public:
    Swatch(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour)
    {
        setFixedSize(14, 3);
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        // The radius is half the fixed height of 3, which rounds the ends fully.
        painter.drawRoundedRect(rect(), 1.5, 1.5);
    }

private:
    QColor colour_;
};

/// A row that switches its check box wherever it is clicked, so the swatch and the texts
/// are part of the switch's label.
class ToggleRow : public QWidget {
public:
    ToggleRow(QCheckBox* box, QWidget* parent) : QWidget(parent), box_(box) {}

protected:
    // Receives releases that the swatch and labels leave unhandled; a click on the box itself is
    // taken by the box, so it does not switch twice. The rect test lets the user cancel by letting
    // go outside the row. click() is used because it emits clicked, which setChecked does not.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            box_->click();
    }

private:
    QCheckBox* box_;
};

} // namespace

GuidePanel::GuidePanel(std::function<void(const Layers&)> onVisibleChanged, QWidget* parent)
    : PanelSection(QStringLiteral("Guides"), parent), onVisibleChanged_(std::move(onVisibleChanged))
{
    setObjectName(QStringLiteral("guidePanel"));
    hint_ = PanelStyle::captionLabel(QString::fromUtf8(needsPoseText), Level::secondary, this);
    hint_->setObjectName(QStringLiteral("guidesHint"));
    body()->addWidget(hint_);

    controls_ = new QWidget(this);
    auto* column = new QVBoxLayout(controls_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    presets_ = new QToolButton(controls_);
    presets_->setObjectName(QStringLiteral("guidePresets"));
    presets_->setText(QStringLiteral("Presets"));
    presets_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(presets_);
    for (const auto preset : presets) {
        auto* action = menu->addAction(text(AnalysisCore::title(preset)));
        action->setObjectName(QStringLiteral("preset.") + text(SwingModel::rawValue(preset)));
        // A preset replaces the visible set; guides outside it are switched off.
        connect(action, &QAction::triggered, this,
                [this, preset] { choose(AnalysisCore::presetLayers(preset)); });
    }
    presets_->setMenu(menu);
    column->addWidget(presets_, 0, Qt::AlignLeft);

    for (const auto layer : layers) {
        auto* box = new QCheckBox(controls_);
        box->setObjectName(QStringLiteral("guide.") + text(SwingModel::rawValue(layer)));
        box->setAccessibleName(text(AnalysisCore::title(layer)));
        auto* row = new ToggleRow(box, controls_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(box);
        // A colour string that does not parse falls back to yellow.
        const auto colour = OverlayKit::colorFromHexRGBA(AnalysisCore::style(layer).color);
        line->addWidget(new Swatch(colour.value_or(OverlayKit::SystemColors::yellow()), row));
        auto* labels = new QWidget(row);
        auto* texts = new QVBoxLayout(labels);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(1);
        texts->addWidget(new QLabel(text(AnalysisCore::title(layer)), labels));
        texts->addWidget(
            PanelStyle::captionLabel(text(AnalysisCore::detail(layer)), Level::secondary, labels));
        line->addWidget(labels, 1);
        column->addWidget(row);
        // Only the user's click changes the set; setting the boxes from outside does not.
        connect(box, &QCheckBox::clicked, this, [this, layer](bool on) {
            // Works on a copy, so that visible_ changes in one place, setInputs. With hips and
            // spine visible, switching hips off hands out a set of spine alone.
            Layers next = visible_;
            if (on)
                next.insert(layer);
            else
                next.erase(layer);
            choose(next);
        });
        toggles_[layer] = box;
    }
    body()->addWidget(controls_);
    // Starts with the hint showing and the controls hidden, until the owner supplies a swing.
    setInputs({}, false);
}

void GuidePanel::setInputs(const Layers& visible, bool hasPose, bool trackable)
{
    visible_ = visible;
    trackable_ = trackable;
    hint_->setText(QString::fromUtf8(trackable ? needsPoseText : untrackableText));
    hint_->setVisible(!hasPose);
    controls_->setVisible(hasPose);
    // setChecked does not emit clicked, so this loop cannot call back into choose.
    for (const auto& [layer, box] : toggles_)
        box->setChecked(visible_.contains(layer));
}

QCheckBox* GuidePanel::toggle(AnalysisCore::GuideLayer layer) const
{
    auto it = toggles_.find(layer);
    return it == toggles_.end() ? nullptr : it->second;
}

// The set is shown before the callback runs, so if the owner answers with setInputs during the
// call, its set is applied last and stands. isVisibleTo(this) stands in for the pose flag: unlike
// isVisible(), it stays true while the panel's window is hidden.
void GuidePanel::choose(const Layers& layers)
{
    // The screen owns the set; until it answers, the switches show what was asked for.
    setInputs(layers, controls_->isVisibleTo(this), trackable_);
    if (onVisibleChanged_)
        onVisibleChanged_(layers);
}

} // namespace ReviewUI
