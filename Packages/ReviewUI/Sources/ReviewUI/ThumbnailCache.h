#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <cstdint>

namespace ReviewUI {

/// The first tile of each swing's filmstrip, decoded off the GUI thread and kept by the strip's
/// path and modification time, so scrolling and reloading never decode on the GUI thread and a
/// rewritten strip is decoded afresh. GUI thread only; decoding runs on a pool of its own.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    /// Tiles in every strip the ingest writes.
    static constexpr std::int64_t thumbnailCount = 60;

    explicit ThumbnailCache(QObject* parent = nullptr);
    ~ThumbnailCache() override;

    /// The tile when it is decoded and the file is unchanged; otherwise a null image, and the
    /// tile is decoded in the background (`ready` tells when). A strip that cannot be read
    /// stays a null image until its file changes.
    QImage tile(const QString& path);

    /// Waits for every decode asked for so far (tests and benchmarks).
    void waitForIdle();

signals:
    void ready(const QString& path);

private:
    struct Entry {
        qint64 modified = 0;
        QImage image;
        bool pending = false;
    };
    void decoded(const QString& path, qint64 modified, const QImage& image);

    QHash<QString, Entry> entries_;
    QThreadPool pool_;
};

} // namespace ReviewUI
