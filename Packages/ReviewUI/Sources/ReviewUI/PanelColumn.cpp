#include "ReviewUI/PanelColumn.h"

#include "ReviewUI/PanelSection.h"

#include <QVBoxLayout>

namespace ReviewUI {

PanelColumn::PanelColumn(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("inspector"));
    setFixedWidth(columnWidth);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("inspectorContent"));
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(12, 12, 12, 12);
    sections_->setSpacing(16);
    sections_->addStretch(1);
    setWidget(content);
}

void PanelColumn::addSection(QWidget* section)
{
    insertSection(sectionCount(), section);
}

void PanelColumn::insertSection(int index, QWidget* section)
{
    // The last item is the stretch that keeps sections at the top.
    sections_->insertWidget(std::clamp(index, 0, sectionCount()), section);
}

int PanelColumn::sectionCount() const
{
    return sections_->count() - 1;
}

void PanelColumn::reveal(QWidget* child)
{
    // A row that has just been shown has no place yet until the column is laid out again.
    sections_->activate();
    ensureWidgetVisible(child);
}

bool PanelColumn::focusNextPrevChild(bool next)
{
    // The toolkit moves the focus on to the next control in the tab order when the one holding
    // it is hidden or disabled. That may be a text field, which selects its text, takes the
    // keys meant for the screen (Space to play) as its value and writes it when it is left.
    QWidget* focus = window()->focusWidget();
    if (!focus || !isAncestorOf(focus) || (focus->isVisible() && focus->isEnabled()))
        return QScrollArea::focusNextPrevChild(next);
    QWidget* shelter = nullptr;
    for (QWidget* around = focus->parentWidget(); around && around != this && !shelter;
         around = around->parentWidget())
        if (qobject_cast<PanelSection*>(around) && around->isVisible() && around->isEnabled())
            shelter = around;
    // Without a section on screen, the screen that holds the column: it takes no text.
    for (QWidget* around = parentWidget(); around && !shelter; around = around->parentWidget())
        if ((around->focusPolicy() & Qt::ClickFocus) && around->isVisible() && around->isEnabled())
            shelter = around;
    if (shelter)
        shelter->setFocus(Qt::OtherFocusReason);
    else
        focus->clearFocus();
    return true;
}

QWidget* PanelColumn::section(int index) const
{
    if (index < 0 || index >= sectionCount())
        return nullptr;
    return sections_->itemAt(index)->widget();
}

} // namespace ReviewUI
