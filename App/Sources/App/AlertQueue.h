#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;

namespace App {

/// One of the window's alerts over coordinators' error messages. Each message offered is
/// shown in its turn: one that arrives while the alert is up waits and shows once the alert
/// is closed, rather than being lost. Closing the alert in any way clears the message where it
/// came from, so the same failure happening again alerts again.
class AlertQueue {
public:
    /// `objectName` names each alert shown; its window-modal alerts hang off `parent`. `clear`
    /// clears the message of what `offer(message)` is told about.
    AlertQueue(QString title, QString objectName, QWidget* parent,
               std::function<void()> clear = {});
    ~AlertQueue();
    AlertQueue(const AlertQueue&) = delete;
    AlertQueue& operator=(const AlertQueue&) = delete;

    /// The coordinator's message changed to `message`.
    void offer(const std::optional<std::string>& message);
    /// As `offer`, for a message that `clear` clears once its alert closes.
    void offer(const std::optional<std::string>& message, std::function<void()> clear);

    /// The one way a coordinator's failures reach the golfer: every message `source` reports
    /// (`errorMessage()`, `errorMessageChanged()`) is offered, and its alert closing clears it
    /// (`clearErrorMessage()`).
    template <class Source> void follow(Source* source)
    {
        followed_.push_back(
            QObject::connect(source, &Source::errorMessageChanged, parent_, [this, source] {
                offer(source->errorMessage(), [source] { source->clearErrorMessage(); });
            }));
    }

private:
    struct Message {
        std::string text;
        std::function<void()> clear;
    };
    void show(Message message);
    void closed();

    QString title_;
    QString objectName_;
    QWidget* parent_;
    std::function<void()> clear_;
    QPointer<QMessageBox> alert_;
    Message shown_;
    std::deque<Message> waiting_;
    /// Cut when the queue goes: a coordinator that outlives it may still fail (a save as the
    /// window closes).
    std::vector<QMetaObject::Connection> followed_;
};

} // namespace App
