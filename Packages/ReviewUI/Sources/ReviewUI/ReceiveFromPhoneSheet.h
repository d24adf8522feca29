#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace ReviewUI {

class BusyIndicator;

/// The "Sync with iPhone" sheet: how to pair, the six-digit code, one line on how the sync
/// goes, and why the phone may not see this computer when nothing announces it. It shows what
/// it is given and calls back; the receiver behind it does the work. Opened with `open()`;
/// "Done", Escape and closing the window all end in `onClosed`.
class ReceiveFromPhoneSheet : public QDialog {
    Q_OBJECT
public:
    explicit ReceiveFromPhoneSheet(QWidget* parent = nullptr);

    /// Six digits shown as "123 456"; empty shows six middle dots.
    void setCode(const std::string& code);
    /// The line under the code (hidden when absent), with a spinner while `busy`.
    void setStatus(const std::optional<std::string>& summary, bool busy);
    /// Why the phone may not find the computer; hidden when absent.
    void setNotice(const std::optional<std::string>& notice);

    /// Called when the sheet appears (start listening) and disappears (stop).
    std::function<void()> onShown;
    std::function<void()> onHidden;
    /// Called once for every way the sheet closes.
    std::function<void()> onClosed;

    static QString codeText(const std::string& code);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* code_;
    QWidget* statusRow_;
    BusyIndicator* spinner_;
    QLabel* summary_;
    QLabel* notice_;
    QPushButton* done_;
};

/// A small spinning ring, for work under way.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
};

} // namespace ReviewUI
