#pragma once

#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace App {

/// One of the window's alerts over a coordinator's error message. Each message offered is
/// shown in its turn: one that arrives while the alert is up waits and shows once the alert
/// is closed, rather than being lost. Closing the alert in any way clears the coordinator's
/// message (`clear`), so the same failure happening again alerts again.
class AlertQueue {
public:
    /// `objectName` names each alert shown; its window-modal alerts hang off `parent`.
    AlertQueue(QString title, QString objectName, QWidget* parent, std::function<void()> clear);
    ~AlertQueue();
    AlertQueue(const AlertQueue&) = delete;
    AlertQueue& operator=(const AlertQueue&) = delete;

    /// The coordinator's message changed to `message`.
    void offer(const std::optional<std::string>& message);

private:
    void show(const std::string& message);
    void closed();

    QString title_;
    QString objectName_;
    QWidget* parent_;
    std::function<void()> clear_;
    QPointer<QMessageBox> alert_;
    std::string shown_;
    std::deque<std::string> waiting_;
};

} // namespace App
