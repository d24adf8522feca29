#include "ReviewUI/PanelColumn.h"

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

QWidget* PanelColumn::section(int index) const
{
    if (index < 0 || index >= sectionCount())
        return nullptr;
    return sections_->itemAt(index)->widget();
}

} // namespace ReviewUI
