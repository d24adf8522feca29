#pragma once

#include <QDialog>

#include <functional>

namespace ReviewUI {

/// The sheet listing every shortcut of the catalogue, one block per group in two columns. Every
/// way of closing it (Done, Return, Escape, the window's close) calls `onDismiss` once.
class KeyboardShortcutsOverlay : public QDialog {
    Q_OBJECT

public:
    explicit KeyboardShortcutsOverlay(std::function<void()> onDismiss, QWidget* parent = nullptr);

private:
    std::function<void()> onDismiss_;
};

} // namespace ReviewUI
