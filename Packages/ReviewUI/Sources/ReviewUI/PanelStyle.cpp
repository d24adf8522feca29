/*
 * Builds small labelled rows for the analysis panels, all taking their text colour from one
 * mapping of levels to colours. The row builders return a widget already parented to `parent`, but
 * the caller still has to put it in a layout.
 */
#include "ReviewUI/PanelStyle.h"

#include "ReviewUI/ScreenStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

namespace ReviewUI::PanelStyle {

QColor colour(const QWidget* widget, Level level)
{
    switch (level) {
    case Level::primary:
        return ScreenStyle::faded(widget, 1.0);
    case Level::secondary:
        return ScreenStyle::faded(widget, ScreenStyle::secondary);
    case Level::tertiary:
        return ScreenStyle::faded(widget, ScreenStyle::tertiary);
    // Orange ignores the widget and leaves the switch for the last return, which also gives a
    // value outside the enum a defined colour.
    case Level::orange:
        break;
    }
    return ScreenStyle::orange;
}

void tint(QLabel* label, Level level)
{
    ScreenStyle::colour(label, colour(label, level));
}

QLabel* captionLabel(const QString& text, Level level, QWidget* parent)
{
    auto* label = ScreenStyle::label(text, ScreenStyle::TextStyle::caption, "", true);
    label->setParent(parent);
    tint(label, level);
    return label;
}

QWidget* symbolCaption(std::string_view symbol, const QString& text, Level level,
                       const QString& objectName, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The icon starts as a child of `parent`, but adding it to the layout moves it under `row`, so
    // both are deleted together.
    auto* icon = ScreenStyle::symbol(symbol, 14, colour(parent, level), parent);
    icon->setObjectName(objectName + QStringLiteral("Symbol"));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = captionLabel(text, level, row);
    label->setObjectName(objectName + QStringLiteral("Text"));
    // The stretch gives the text the width left beside the symbol, so long text wraps there.
    layout->addWidget(label, 1);
    return row;
}

QWidget* valueRow(const QString& label, const QString& value, const QString& valueName,
                  QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, row));
    layout->addStretch(1);
    auto* valueLabel = new QLabel(value, row);
    valueLabel->setObjectName(valueName);
    tint(valueLabel, Level::secondary);
    layout->addWidget(valueLabel);
    return row;
}

} // namespace ReviewUI::PanelStyle
