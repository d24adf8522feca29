#include "App/AlertQueue.h"

#include <QMessageBox>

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
}

void AlertQueue::offer(const std::optional<std::string>& message)
{
    if (!message)
        return;
    if (!alert_) {
        show(*message);
        return;
    }
    // The message on screen, or one already waiting last, is not said twice in a row.
    if (*message != shown_ && (waiting_.empty() || waiting_.back() != *message))
        waiting_.push_back(*message);
}

void AlertQueue::show(const std::string& message)
{
    shown_ = message;
    auto* box =
        new QMessageBox(QMessageBox::Warning, title_, title_, QMessageBox::NoButton, parent_);
    box->setObjectName(objectName_);
    box->setInformativeText(QString::fromStdString(message));
    box->addButton("OK", QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, box, [this] { closed(); });
    alert_ = box;
    box->open();
}

void AlertQueue::closed()
{
    alert_ = nullptr;
    shown_.clear();
    if (clear_)
        clear_();
    if (waiting_.empty())
        return;
    const std::string next = std::move(waiting_.front());
    waiting_.pop_front();
    show(next);
}

} // namespace App
