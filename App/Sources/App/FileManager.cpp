#include "App/FileManager.h"

#include <QProcess>
#include <QString>

namespace App {

void revealInFileManager(const std::filesystem::path& file)
{
    QProcess::startDetached("xdg-open", {QString::fromStdString(file.parent_path().string())});
}

} // namespace App
