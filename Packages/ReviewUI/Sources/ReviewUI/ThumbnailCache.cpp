#include "ReviewUI/ThumbnailCache.h"

#include "ReviewUI/HeifImage.h"

#include <QFileInfo>

#include <algorithm>

namespace ReviewUI {

namespace {

qint64 modificationTime(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

} // namespace

ThumbnailCache::ThumbnailCache(QObject* parent) : QObject(parent)
{
    pool_.setMaxThreadCount(2);
}

ThumbnailCache::~ThumbnailCache()
{
    pool_.clear();
    pool_.waitForDone();
}

QImage ThumbnailCache::tile(const QString& path)
{
    if (path.isEmpty())
        return {};
    const qint64 modified = modificationTime(path);
    auto found = entries_.find(path);
    if (found != entries_.end() && found->modified == modified)
        return found->image;
    if (found != entries_.end() && found->pending)
        return found->image;
    Entry& entry = entries_[path];
    entry.pending = true;
    entry.modified = modified;
    if (modified < 0) {
        entry.pending = false;
        entry.image = {};
        return {};
    }
    pool_.start([this, path, modified] {
        // One row of equal tiles, left to right in time: the first is the leftmost.
        QImage image;
        const QImage strip = readHeifImage(path.toStdString());
        if (!strip.isNull())
            image =
                strip.copy(0, 0, std::max<int>(strip.width() / thumbnailCount, 1), strip.height());
        // The cache waits for its pool before it goes, so it is here to post to.
        QMetaObject::invokeMethod(
            this, [this, path, modified, image] { decoded(path, modified, image); },
            Qt::QueuedConnection);
    });
    return entry.image; // the previous picture, if any, until the new one is in
}

void ThumbnailCache::decoded(const QString& path, qint64 modified, const QImage& image)
{
    Entry& entry = entries_[path];
    entry.pending = false;
    entry.modified = modified;
    entry.image = image;
    emit ready(path);
}

void ThumbnailCache::waitForIdle()
{
    pool_.waitForDone();
}

} // namespace ReviewUI
