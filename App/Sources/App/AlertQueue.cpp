#include "App/AlertQueue.h"

#include <QMessageBox>

#include <utility>

namespace App {

AlertQueue::AlertQueue(QString title, QString objectName, QWidget* parent,
                       std::function<void()> clear)
    : title_(std::move(title)), objectName_(std::move(objectName)), parent_(parent),
      clear_(std::move(clear))
{
}

AlertQueue::~AlertQueue()
{
    // The alert belongs to the window; it must not call back into a queue that is gone.
    if (alert_)
        alert_->disconnect();
    for (const auto& connection : followed_)
        QObject::disconnect(connection);
}

void AlertQueue::offer(const std::optional<std::string>& message)
{
    offer(message, clear_);
}

void AlertQueue::offer(const std::optional<std::string>& message, std::function<void()> clear)
{
    if (!message)
        return;
    if (!alert_) {
        show({*message, std::move(clear)});
        return;
    }
    // The message on screen, or one already waiting last, is not said twice in a row; each
    // source of it is still cleared when its alert closes.
    Message* same = *message == shown_.text                                 ? &shown_
                    : !waiting_.empty() && waiting_.back().text == *message ? &waiting_.back()
                                                                            : nullptr;
    if (same) {
        same->clear = [first = std::move(same->clear), then = std::move(clear)] {
            if (first)
                first();
            if (then)
                then();
        };
        return;
    }
    waiting_.push_back({*message, std::move(clear)});
}

void AlertQueue::show(Message message)
{
    auto* box =
        new QMessageBox(QMessageBox::Warning, title_, title_, QMessageBox::NoButton, parent_);
    box->setObjectName(objectName_);
    box->setInformativeText(QString::fromStdString(message.text));
    box->addButton("OK", QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, box, [this] { closed(); });
    shown_ = std::move(message);
    alert_ = box;
    box->open();
}

void AlertQueue::closed()
{
    alert_ = nullptr;
    const Message done = std::exchange(shown_, {});
    if (done.clear)
        done.clear();
    if (waiting_.empty())
        return;
    Message next = std::move(waiting_.front());
    waiting_.pop_front();
    show(std::move(next));
}

} // namespace App
