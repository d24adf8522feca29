#include "App/AlertQueue.h"

#include "ReviewUI/ShortcutCatalogue.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <utility>

namespace App {

namespace {

/// Both clears run, `first` first.
std::function<void()> chained(std::function<void()> first, std::function<void()> then)
{
    return [first = std::move(first), then = std::move(then)] {
        if (first)
            first();
        if (then)
            then();
    };
}

} // namespace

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
    QObject::disconnect(focusWatch_);
    for (const auto& connection : followed_)
        QObject::disconnect(connection);
}

void AlertQueue::offer(const std::optional<std::string>& message)
{
    offer(message, clear_);
}

void AlertQueue::offer(const std::optional<std::string>& message, std::function<void()> clear,
                       std::function<bool()> over)
{
    if (!message)
        return;
    if (quiet_ > 0) {
        if (clear)
            clear();
        return;
    }
    // A failure already on screen, or already waiting, is not said twice; each source of it is
    // still cleared when its alert closes.
    Message* same = alert_ && shown_.text == *message ? &shown_ : nullptr;
    if (!same) {
        const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                        [&](const Message& m) { return m.text == *message; });
        if (found != waiting_.end())
            same = &*found;
    }
    if (same) {
        same->clear = chained(std::move(same->clear), std::move(clear));
        // Told while either source still has it to tell.
        if (same->over && over)
            same->over = [first = std::move(same->over), then = std::move(over)] {
                return first() && then();
            };
        else
            same->over = nullptr;
        return;
    }
    waiting_.push_back({*message, std::move(clear), std::move(over)});
    if (!alert_)
        showNext();
}

void AlertQueue::showNext()
{
    while (!waiting_.empty() && waiting_.front().over && waiting_.front().over()) {
        // Over before its turn came: nothing to tell, but its source forgets it.
        const Message stale = std::move(waiting_.front());
        waiting_.pop_front();
        if (stale.clear)
            stale.clear();
    }
    if (waiting_.empty() || alert_)
        return;
    if (golferTypes()) {
        if (!focusWatch_)
            focusWatch_ = QObject::connect(qApp, &QApplication::focusChanged, parent_, [this] {
                if (golferTypes())
                    return;
                QObject::disconnect(focusWatch_);
                focusWatch_ = {};
                showNext();
            });
        return;
    }
    Message next = std::move(waiting_.front());
    waiting_.pop_front();
    show(std::move(next));
}

bool AlertQueue::golferTypes() const
{
    // Any window of the program: a sheet or the settings window being typed in loses its keys
    // to an alert as much as the window does.
    return ReviewUI::ShortcutBinder::isTextEntry(QApplication::focusWidget());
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
    showNext();
}

void AlertQueue::quietly(const std::function<void()>& work)
{
    ++quiet_;
    try {
        work();
    } catch (...) {
        --quiet_;
        throw;
    }
    --quiet_;
}

void AlertQueue::dismissAll()
{
    auto dropped = std::exchange(waiting_, {});
    for (const Message& message : dropped)
        if (message.clear)
            message.clear();
    if (alert_)
        alert_->reject(); // its closing clears its own source
}

} // namespace App
