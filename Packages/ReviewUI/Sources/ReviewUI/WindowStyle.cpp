#include "ReviewUI/WindowStyle.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace ReviewUI {

namespace {

QColor opaque(QColor colour)
{
    colour.setAlpha(255);
    return colour;
}

QColor colourOf(const QStyleOption* option, QPalette::ColorRole role)
{
    return opaque(option->palette.color(role));
}

QColor outlineOf(const QStyleOption* option)
{
    return colourOf(option, QPalette::Window).darker(140);
}

/// `face` inside a one-pixel outline, as two rectangles: no line is drawn.
void outlined(QPainter* painter, const QRect& rect, const QColor& outline, const QColor& face)
{
    if (rect.isEmpty())
        return;
    painter->fillRect(rect, outline);
    painter->fillRect(rect.adjusted(1, 1, -1, -1), face);
}

/// A one-pixel frame alone, as four rectangles.
void framed(QPainter* painter, const QRect& rect, const QColor& colour)
{
    if (rect.isEmpty())
        return;
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), colour);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colour);
    painter->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), colour);
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), colour);
}

/// `rect` filled with `colour`, which may be translucent: in bands of a few dozen rows, each of
/// which Qt fills where it is asked (it splits a translucent fill of about a hundred rows or more
/// over its shared threads).
void filledInBands(QPainter* painter, const QRect& rect, const QColor& colour)
{
    constexpr int bandRows = 64;
    for (int top = rect.top(); top <= rect.bottom(); top += bandRows)
        painter->fillRect(
            QRect(rect.left(), top, rect.width(), std::min(bandRows, rect.bottom() + 1 - top)),
            colour);
}

/// The part of `rect` from `from` to `to` along its length (its width, or its height).
QRect along(const QRect& rect, bool horizontal, int from, int to)
{
    return horizontal ? QRect(rect.left() + from, rect.top(), to - from, rect.height())
                      : QRect(rect.left(), rect.top() + from, rect.width(), to - from);
}

/// The face of a handle or button in its state: pressed, under the pointer, or at rest.
QColor faceOf(const QStyleOption* option)
{
    const QColor button = colourOf(option, QPalette::Button);
    if (option->state & (QStyle::State_Sunken | QStyle::State_On))
        return button.darker(110);
    if ((option->state & QStyle::State_MouseOver) && (option->state & QStyle::State_Enabled))
        return button.lighter(104);
    return button;
}

bool keyboardFocus(const QStyleOption* option)
{
    return (option->state & QStyle::State_HasFocus) &&
           (option->state & QStyle::State_KeyboardFocusChange);
}

/// The clock a busy progress bar's block moves by.
qint64 busyMilliseconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

/// Has a busy bar painted again a moment from now, once however often it is painted meanwhile
/// (a repaint for every paint would add up with every other cause of one).
void repaintBusyBarSoon(const QWidget* widget)
{
    static constexpr char pending[] = "_velloran_busyRepaintPending";
    if (!widget || widget->property(pending).toBool())
        return;
    auto* bar = const_cast<QWidget*>(widget);
    bar->setProperty(pending, true);
    QTimer::singleShot(40, bar, [bar] {
        bar->setProperty(pending, false);
        bar->update();
    });
}

} // namespace

WindowStyle::WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_PanelButtonCommand: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const bool isDefault = button && (button->features & QStyleOptionButton::DefaultButton) &&
                               (option->state & State_Enabled);
        const bool isFlat = button && (button->features & QStyleOptionButton::Flat);
        if (isFlat && !(option->state & (State_Sunken | State_On)))
            return;
        const QColor outline = isDefault || keyboardFocus(option)
                                   ? colourOf(option, QPalette::Highlight).darker(110)
                                   : outlineOf(option);
        outlined(painter, option->rect, outline, faceOf(option));
        return;
    }
    case PE_FrameFocusRect:
        // As Fusion, only once the keyboard moved the focus.
        if (option->state & State_KeyboardFocusChange)
            framed(painter, option->rect, colourOf(option, QPalette::Highlight));
        return;
    case PE_FrameGroupBox: {
        // Below the title, where Fusion places its frame.
        const auto* group = qobject_cast<const QGroupBox*>(widget);
        int top = 3;
        if (!group || group->isCheckable() || !group->title().isEmpty())
            top += std::max(proxy()->pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                            option->fontMetrics.height());
        framed(painter, option->rect.adjusted(0, top, 0, 0),
               colourOf(option, QPalette::Window).darker(120));
        return;
    }
    case PE_FrameTabWidget:
        framed(painter, option->rect, outlineOf(option));
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void WindowStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    switch (element) {
    case CE_ProgressBarGroove:
        outlined(painter, option->rect, outlineOf(option), colourOf(option, QPalette::Base));
        return;
    case CE_ProgressBarContents:
        drawProgressContents(option, painter, widget);
        return;
    case CE_ShapedFrame:
        if (drawPlainFrame(option, painter, widget))
            return;
        break;
    case CE_RubberBand:
        // Its outline alone: Fusion's translucent fill covers whatever the band spans.
        framed(painter, option->rect, colourOf(option, QPalette::Highlight));
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

bool WindowStyle::drawPlainFrame(const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // The plain lines and boxes of frames (the screens' dividers among them), often in a
    // translucent colour, as Qt draws them with a pen of the frame's line width.
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (!frame || (frame->state & (State_Sunken | State_Raised)))
        return false;
    const QColor colour =
        frame->palette.color(widget ? widget->foregroundRole() : QPalette::WindowText);
    const QRect r = frame->rect;
    const int width = std::max(1, frame->lineWidth);
    switch (frame->frameShape) {
    case QFrame::HLine:
        filledInBands(painter,
                      QRect(r.left(), r.top() + r.height() / 2 - width / 2, r.width(), width),
                      colour);
        return true;
    case QFrame::VLine:
        filledInBands(painter,
                      QRect(r.left() + r.width() / 2 - width / 2, r.top(), width, r.height()),
                      colour);
        return true;
    case QFrame::Box:
    case QFrame::Panel:
        filledInBands(painter, QRect(r.left(), r.top(), r.width(), width), colour);
        filledInBands(painter, QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
        filledInBands(painter, QRect(r.left(), r.top() + width, width, r.height() - 2 * width),
                      colour);
        filledInBands(painter,
                      QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width),
                      colour);
        return true;
    default:
        return false;
    }
}

void WindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const
{
    if (qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        if (control == CC_ScrollBar)
            return drawScrollBar(option, painter, widget);
        if (control == CC_Slider)
            return drawSlider(option, painter, widget);
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void WindowStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                                const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const QColor window = colourOf(bar, QPalette::Window);
    if (bar->subControls & SC_ScrollBarGroove)
        painter->fillRect(subControlRect(CC_ScrollBar, bar, SC_ScrollBarGroove, widget),
                          window.darker(106));
    if (bar->subControls & SC_ScrollBarSlider) {
        const bool pressed =
            (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
        const bool hovered =
            (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_MouseOver);
        const QColor face = pressed ? window.darker(125) : hovered ? window.darker(112) : window;
        outlined(painter, subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget),
                 window.darker(140), face);
    }
    // The arrow buttons, small, stay Fusion's.
    QStyleOptionSlider buttons(*bar);
    buttons.subControls &= SC_ScrollBarAddLine | SC_ScrollBarSubLine;
    if (buttons.subControls)
        QProxyStyle::drawComplexControl(CC_ScrollBar, &buttons, painter, widget);
}

void WindowStyle::drawSlider(const QStyleOptionComplex* option, QPainter* painter,
                             const QWidget* widget) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    if (slider->subControls & SC_SliderGroove) {
        const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
        outlined(painter, groove, outlineOf(slider), colourOf(slider, QPalette::Base));
        // From the minimum's end to the handle, in the highlight, as Fusion colours it.
        const QRect inside = groove.adjusted(1, 1, -1, -1);
        const int length = horizontal ? inside.width() : inside.height();
        const int middle = std::clamp(horizontal ? handle.center().x() - inside.left()
                                                 : handle.center().y() - inside.top(),
                                      0, length);
        if (slider->state & State_Enabled)
            painter->fillRect(slider->upsideDown ? along(inside, horizontal, middle, length)
                                                 : along(inside, horizontal, 0, middle),
                              colourOf(slider, QPalette::Highlight));
    }
    QStyleOptionSlider ticks(*slider);
    ticks.subControls &= SC_SliderTickmarks;
    if (ticks.subControls)
        QProxyStyle::drawComplexControl(CC_Slider, &ticks, painter, widget);
    if (slider->subControls & SC_SliderHandle) {
        QStyleOption state(*slider);
        const bool active = slider->activeSubControls & SC_SliderHandle;
        if (!active)
            state.state &= ~(State_Sunken | State_MouseOver);
        const QColor outline = keyboardFocus(slider)
                                   ? colourOf(slider, QPalette::Highlight).darker(110)
                                   : outlineOf(slider);
        outlined(painter, handle, outline, faceOf(&state));
    }
}

void WindowStyle::drawProgressContents(const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (!bar)
        return QProxyStyle::drawControl(CE_ProgressBarContents, option, painter, widget);
    const bool horizontal = bar->state & State_Horizontal;
    const QRect inside = bar->rect.adjusted(1, 1, -1, -1);
    const int length = horizontal ? inside.width() : inside.height();
    if (length <= 0)
        return;
    QRect chunk;
    if (bar->minimum == 0 && bar->maximum == 0) {
        // Busy: a block a quarter of the bar long slides through it, and the bar is painted
        // again while it is shown.
        const int block = std::max(1, length / 4);
        const auto start =
            static_cast<int>((busyMilliseconds() / 8 + block) % (length + block)) - block;
        chunk = along(inside, horizontal, std::max(0, start), std::min(length, start + block));
        repaintBusyBarSoon(widget);
    } else {
        const qint64 total = std::max<qint64>(1, qint64(bar->maximum) - bar->minimum);
        const qint64 done =
            qint64(std::clamp(bar->progress, bar->minimum, bar->maximum)) - bar->minimum;
        const auto filled = static_cast<int>(done * length / total);
        // Left to right (right to left in a right-to-left layout), bottom to top; inverted,
        // the other way round.
        bool fromTheEnd = horizontal ? bar->direction == Qt::RightToLeft : true;
        if (bar->invertedAppearance)
            fromTheEnd = !fromTheEnd;
        chunk = fromTheEnd ? along(inside, horizontal, length - filled, length)
                           : along(inside, horizontal, 0, filled);
    }
    if (!chunk.isEmpty())
        painter->fillRect(chunk, colourOf(bar, QPalette::Highlight));
}

} // namespace ReviewUI
