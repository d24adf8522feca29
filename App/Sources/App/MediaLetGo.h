#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <vector>

namespace App {

/// Calls `then` on the GUI thread once nothing holds any of `paths` (`SwingModel::MediaHolds`):
/// at once when nothing does, else from the event loop after the last holder let go, looked at
/// again there so that a hold the GUI thread took meanwhile (an export started) is waited for
/// too. Never once `context` is gone. Never waits. GUI thread only.
void afterMediaLetGo(QObject* context, std::vector<std::filesystem::path> paths,
                     std::function<void()> then);

} // namespace App
