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

/// One of the window's alerts over coordinators' error messages. Each failure is told once:
/// a message offered while the same text is shown or waiting joins it, and one that arrives
/// while the alert is up waits and shows once the alert is closed, rather than being lost.
/// While the golfer types in a text field no alert opens, so none takes the
/// focus mid-word; what came meanwhile shows once the focus leaves the field. A waiting
/// message whose failure is over by its turn (its source says something else, or what it
/// could not store has been stored since) is dropped. Closing the alert in any way clears the
/// message where it came from, so the same failure happening again alerts again.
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
    /// As `offer`, for a message that `clear` clears once its alert closes, and that is no
    /// longer worth showing once `over()` says so.
    void offer(const std::optional<std::string>& message, std::function<void()> clear,
               std::function<bool()> over = {});

    /// The one way a coordinator's failures reach the golfer: every message `source` reports
    /// (`errorMessage()`, `errorMessageChanged()`) is offered, and its alert closing clears it
    /// (`clearErrorMessage()`) unless the source has moved on to another. `unsaved`, when
    /// given, says whether the source holds edits the library refused: a message that came
    /// while it did is dropped unshown once they have all been stored.
    template <class Source> void follow(Source* source, std::function<bool()> unsaved = {})
    {
        followed_.push_back(QObject::connect(
            source, &Source::errorMessageChanged, parent_, [this, source, unsaved] {
                const auto message = source->errorMessage();
                if (!message)
                    return;
                const bool refusedEdit = unsaved && unsaved();
                offer(
                    message,
                    [source, text = *message] {
                        if (source->errorMessage() == text)
                            source->clearErrorMessage();
                    },
                    [source, text = *message, unsaved, refusedEdit] {
                        return source->errorMessage() != text || (refusedEdit && !unsaved());
                    });
            }));
    }

    /// Runs `work`, whose failures the caller tells the golfer of itself: messages offered
    /// meanwhile are cleared at their source and never shown.
    void quietly(const std::function<void()>& work);
    /// Closes the alert and drops what waits, each cleared at its source: something else now
    /// tells the golfer what they were about.
    void dismissAll();

private:
    struct Message {
        std::string text;
        std::function<void()> clear;
        std::function<bool()> over;
    };
    void show(Message message);
    void closed();
    /// Shows the first waiting message that is still worth it, unless the golfer is typing.
    void showNext();
    /// The focus is in an editable text field of one of the program's windows.
    bool golferTypes() const;

    QString title_;
    QString objectName_;
    QWidget* parent_;
    std::function<void()> clear_;
    QPointer<QMessageBox> alert_;
    Message shown_;
    std::deque<Message> waiting_;
    int quiet_ = 0;
    /// Watches the focus while a message waits for the golfer to stop typing.
    QMetaObject::Connection focusWatch_;
    /// Cut when the queue goes: a coordinator that outlives it may still fail (a save as the
    /// window closes).
    std::vector<QMetaObject::Connection> followed_;
};

} // namespace App
