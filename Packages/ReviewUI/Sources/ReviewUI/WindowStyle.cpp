#include "ReviewUI/WindowStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace ReviewUI {

namespace {

QColor opaque(QColor colour)
{
    colour.setAlpha(255);
    return colour;
}

} // namespace

WindowStyle::WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void WindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QPalette& colours = bar->palette;
    const QColor window = opaque(colours.color(QPalette::Window));
    if (bar->subControls & SC_ScrollBarGroove)
        painter->fillRect(subControlRect(control, bar, SC_ScrollBarGroove, widget),
                          window.darker(106));
    if (bar->subControls & SC_ScrollBarSlider) {
        const bool pressed =
            (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
        const bool hovered =
            (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_MouseOver);
        const QRect handle = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        const QColor outline = window.darker(140);
        const QColor face = pressed ? window.darker(125) : hovered ? window.darker(112) : window;
        // The outline as the rectangle behind the face: no line is drawn.
        painter->fillRect(handle, outline);
        painter->fillRect(handle.adjusted(1, 1, -1, -1), face);
    }
    QStyleOptionSlider buttons(*bar);
    buttons.subControls &= SC_ScrollBarAddLine | SC_ScrollBarSubLine;
    if (buttons.subControls)
        QProxyStyle::drawComplexControl(control, &buttons, painter, widget);
}

} // namespace ReviewUI
