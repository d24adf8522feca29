#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>

class QFrame;
class QLabel;
class QProgressBar;
class QWidget;

namespace ReviewUI {

/// The text styles, hierarchical colours and small building blocks every screen shares, so the
/// screens agree on what "caption" or "secondary" looks like.
namespace ScreenStyle {

// Secondary levels are the window text at lowered opacity.
inline constexpr qreal secondary = 0.55;
inline constexpr qreal tertiary = 0.32;
inline constexpr qreal quaternary = 0.18;
inline constexpr qreal quinary = 0.07;

inline const QColor orange{0xFF, 0x95, 0x00};
inline const QColor red{0xFF, 0x3B, 0x30};
inline const QColor green{0x34, 0xC7, 0x59};

enum class TextStyle { body, headline, caption, caption2, title3, callout, largeTitle };

/// The application font in one of the text styles.
QFont styled(TextStyle style);
/// The widget's text colour at the given opacity.
QColor faded(const QWidget* widget, qreal alpha);
/// Sets the widget's text colour.
void colour(QWidget* widget, const QColor& c);
/// A plain-text label; `wraps` makes it take as many lines as it needs.
QLabel* label(const QString& text, TextStyle style, const char* objectName, bool wraps = false);
/// A symbol of the table in `Symbols`, `size` pixels square.
QLabel* symbol(std::string_view name, int size, const QColor& tint, const QWidget* owner);

/// A thin horizontal line in the quaternary colour.
QFrame* divider(const QWidget* owner);
/// An indeterminate progress bar, the platform's spinner here.
QProgressBar* spinner(const char* objectName, int width, int height);
/// A centred symbol, bold title ("emptyTitle") and secondary description ("emptyText") for a
/// screen with nothing to show.
QWidget* emptyState(const QWidget* owner, std::string_view symbolName, const QString& title,
                    const QString& description, const char* objectName);

inline QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

/// "%.Nf" of a number, never following the locale.
QString fixed(double value, int decimals);

/// A holder as tall as the tallest of `messages` needs, whether they are shown or hidden, so a
/// message that comes and goes never moves the controls below it from under the pointer. The
/// messages take turns in the one place; show and hide them as before.
QWidget* keepingPlaceOf(std::initializer_list<QWidget*> messages);

/// Makes a sheet of fixed width exactly as tall as its content needs at that width: the
/// layout's own minimum measures wrapping lines narrower, and a sheet that only ever grows to it
/// keeps an empty band from an earlier state.
void fitHeightToContent(QWidget* sheet);

} // namespace ScreenStyle

} // namespace ReviewUI
