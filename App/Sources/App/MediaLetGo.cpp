#include "App/MediaLetGo.h"

#include "SwingModel/MediaHolds.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace App {

void afterMediaLetGo(QObject* context, std::vector<std::filesystem::path> paths,
                     std::function<void()> then)
{
    auto& holds = SwingModel::MediaHolds::shared();
    if (!holds.isHeld(paths)) {
        then();
        return;
    }
    // The last holder lets go on its own thread: the rest comes back through the application,
    // which outlives every window, and goes on only while `context` is there.
    holds.whenLetGo(
        paths, [context = QPointer<QObject>(context), paths, then = std::move(then)]() mutable {
            QCoreApplication* application = QCoreApplication::instance();
            if (!application)
                return;
            QMetaObject::invokeMethod(
                application,
                [context, paths = std::move(paths), then = std::move(then)]() mutable {
                    if (context)
                        afterMediaLetGo(context, std::move(paths), std::move(then));
                },
                Qt::QueuedConnection);
        });
}

} // namespace App
