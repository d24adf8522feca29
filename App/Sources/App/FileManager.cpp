/*
 * Hands files to the desktop: selecting them in the file manager over D-Bus, with `xdg-open` as
 * the fallback, and moving them to the trash through Qt.
 */
#include "App/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace App {

void showInFileManager(const std::vector<std::filesystem::path>& items)
{
    if (items.empty())
        return;
    QStringList uris;
    for (const auto& item : items)
        uris << QUrl::fromLocalFile(QString::fromStdString(item.string())).toString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems");
        // `ShowItems` takes a list of URIs, not paths, and a startup ID string; both must be
        // present to match its signature.
        call << uris << QString();
        // Blocks the caller for up to 3 seconds. An error reply or a timeout falls through to
        // `xdg-open`.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    // Opens only the first item's folder, with nothing selected, even when the items lie in
    // several folders.
    QProcess::startDetached("xdg-open",
                            {QString::fromStdString(items.front().parent_path().string())});
}

void revealInFileManager(const std::filesystem::path& file)
{
    showInFileManager({file});
}

bool moveToTrash(const std::filesystem::path& item)
{
    return QFile::moveToTrash(QString::fromStdString(item.string()));
}

} // namespace App
