#pragma once

#include <QColor>
#include <QString>

#include <string_view>

class QLabel;
class QWidget;

namespace ReviewUI {

/// The few pieces the inspector's analysis panels share beyond `ScreenStyle`: text levels by
/// name, wrapping captions, symbol captions and value rows. Columns of numbers line up without
/// help: the screens' font (DejaVu Sans) draws every digit the same width.
namespace PanelStyle {

enum class Level { primary, secondary, tertiary, orange };

QColor colour(const QWidget* widget, Level level);
/// Colours the label's text at `level`.
void tint(QLabel* label, Level level);

/// A caption in `level`, wrapping onto as many lines as it needs.
QLabel* captionLabel(const QString& text, Level level, QWidget* parent);

/// A row of a symbol and a wrapping caption text, both in `level`. The text label is named
/// `objectName` + "Text".
QWidget* symbolCaption(std::string_view symbol, const QString& text, Level level,
                       const QString& objectName, QWidget* parent);

/// "label … value": the value in the secondary level, pushed to the trailing edge. The value
/// label is named `valueName`.
QWidget* valueRow(const QString& label, const QString& value, const QString& valueName,
                  QWidget* parent);

} // namespace PanelStyle

} // namespace ReviewUI
