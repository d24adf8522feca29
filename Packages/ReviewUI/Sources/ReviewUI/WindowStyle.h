#pragma once

#include <QProxyStyle>

namespace ReviewUI {

/// The program's widget style: Fusion, with the groove and the handle of scroll bars painted as
/// flat, opaque rectangles. Fusion paints them with gradients and outlines, which Qt's raster
/// engine splits over its shared threads for any bar taller or wider than about a hundred
/// pixels, the window's thread waiting for every part: on a machine busy with other work (the
/// body being tracked), every screen with a scroll bar would stand still while it paints. An
/// opaque rectangle is one block of pixels to Qt, filled where it is asked. The arrow buttons,
/// small, stay Fusion's.
class WindowStyle : public QProxyStyle {
public:
    WindowStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
};

} // namespace ReviewUI
