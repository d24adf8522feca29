#pragma once

#include <QProxyStyle>

namespace ReviewUI {

/// The program's widget style: Fusion, with every part that Fusion paints as a gradient, a
/// translucent fill or line, a stretched picture or a thick stroke painted instead as flat,
/// opaque rectangles: scroll bars, progress bars (busy ones too), sliders, the panels of push
/// and tool buttons, focus frames, the frames of group boxes and tab pages, and rubber bands.
/// Qt's raster engine splits any such fill that covers more than about a hundred rows (or
/// stripes, or edges) over its shared threads, the window's thread waiting for every part: on
/// a machine busy with other work (the body being tracked), a screen showing a progress bar, a
/// slider or a tall button would stand still while it paints. An opaque rectangle is one block
/// of pixels to Qt, filled where it is asked, whatever its size. Texts, check marks, arrows and
/// tick marks, small and opaque, stay Fusion's.
class WindowStyle : public QProxyStyle {
public:
    WindowStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

private:
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                       const QWidget* widget) const;
    void drawSlider(const QStyleOptionComplex* option, QPainter* painter,
                    const QWidget* widget) const;
    /// A plain frame's line or box, as Qt draws it, in fills Qt never splits; false for any
    /// other frame.
    bool drawPlainFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawProgressContents(const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const;
};

} // namespace ReviewUI
