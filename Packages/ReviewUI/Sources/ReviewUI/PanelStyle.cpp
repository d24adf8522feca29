#include "ReviewUI/PanelStyle.h"

#include "ReviewUI/Symbols.h"

#include "OverlayKit/SystemColors.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

namespace ReviewUI::PanelStyle {

QFont caption(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont caption2(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.78);
    return font;
}

QColor colour(const QWidget* widget, Level level)
{
    if (level == Level::orange)
        return OverlayKit::SystemColors::orange();
    QColor ink = widget->palette().color(QPalette::WindowText);
    if (level == Level::secondary)
        ink.setAlphaF(0.55f);
    else if (level == Level::tertiary)
        ink.setAlphaF(0.3f);
    return ink;
}

void tint(QLabel* label, Level level)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour(label, level));
    label->setPalette(palette);
}

QLabel* captionLabel(const QString& text, Level level, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(caption(parent));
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
    auto* icon = new QLabel(row);
    icon->setObjectName(objectName + QStringLiteral("Symbol"));
    icon->setPixmap(
        Symbols::pixmap(symbol, 14, colour(parent, level), parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = captionLabel(text, level, row);
    label->setObjectName(objectName + QStringLiteral("Text"));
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
