#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <string_view>

namespace ReviewUI {

/// The symbols the screens use, drawn from SVGs built into the program, so screens look the same
/// on a machine with no icon theme. Each symbol is a single-colour drawing tinted on request.
namespace Symbols {

/// Whether a symbol of that name is known.
bool has(std::string_view name);

/// The symbol `size` pixels square (times the device pixel ratio), tinted `colour`; an empty
/// pixmap for an unknown name.
QPixmap pixmap(std::string_view name, int size, const QColor& colour, qreal devicePixelRatio = 1);

/// The symbol as a button's icon: tinted `colour`, and `disabledColour` while its button is
/// off, so a control that does nothing never looks ready.
QIcon icon(std::string_view name, int size, const QColor& colour, const QColor& disabledColour,
           qreal devicePixelRatio = 1);

} // namespace Symbols

} // namespace ReviewUI
