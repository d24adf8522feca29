#pragma once

#include <initializer_list>

class QWidget;

namespace ReviewUI {

/// Pickers, sliders and number fields take the mouse wheel only while they have the focus the
/// golfer gave them, by a click, Tab or a shortcut (not the focus a window hands its first
/// control on opening). A wheel turned over one the golfer has not clicked goes on to what holds it
/// (the inspector, a sheet's list) and scrolls that; it never changes the value in passing.
void takeWheelOnlyWhenFocused(QWidget* control);
void takeWheelOnlyWhenFocused(std::initializer_list<QWidget*> controls);

} // namespace ReviewUI
