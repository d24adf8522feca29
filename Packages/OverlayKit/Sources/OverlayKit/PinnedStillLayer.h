#pragma once

#include "OverlayKit/StillFrameSource.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/LeftThreads.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

class QPainter;

namespace OverlayKit {

/// A pinned still on the frame shown: the pinned frame and how strongly it shows.
struct VisibleStill {
    std::int64_t sourceFrame = 0;
    double opacity = 0;
    bool operator==(const VisibleStill&) const = default;
};

/// The pinned frames of a swing that show at the frame on screen, laid translucently over the
/// video so the golfer can compare positions. Pictures are read from the frame source off the
/// GUI thread, only for visible stills not held yet, and kept while they stay visible: scrubbing
/// reads nothing new, and a still that leaves the view is read again when it comes back. A
/// picture that cannot be read leaves its still blank, silently. The layer going away stops the
/// read under way and never waits for it: the read ends on its own, and the source goes with
/// it. Lives on the GUI thread.
class PinnedStillLayer : public QObject {
    Q_OBJECT

public:
    explicit PinnedStillLayer(std::shared_ptr<StillFrameSource> source, QObject* parent = nullptr);
    ~PinnedStillLayer() override;

    /// The pinned stills of `annotations` showing at `atFrame` that have a source frame, in list
    /// order, at most the last `limit` of them (the latest pinned); none for a limit below 1.
    static std::vector<VisibleStill> visibleStills(std::span<const SwingModel::Annotation> in,
                                                   std::int64_t atFrame, std::int64_t limit);

    /// Takes the swing's annotations and the frame shown. When the visible stills' source frames
    /// change (a pin added or removed, reordered, or coming into or out of view), the running read
    /// is cancelled and a new one fetches what is missing, then lets go of pictures no longer
    /// visible.
    void show(std::span<const SwingModel::Annotation> annotations, std::int64_t frame,
              std::int64_t maximumStills);

    /// The pictures that have arrived for the visible stills, each stretched over the video
    /// rectangle fitted into `bounds` at its still's opacity, later stills on top. Each is
    /// painted as fitted to the rectangle's device pixels off this thread; until that fitting is
    /// back (the first paint, a new size), unsmoothed, which Qt does on this thread alone.
    void paint(QPainter& painter, const QRectF& bounds, double aspectRatio) const;

    const std::vector<VisibleStill>& visible() const { return visible_; }
    /// Pictures held, by source frame.
    const std::map<std::int64_t, QImage>& stills() const { return stills_; }

signals:
    /// A picture arrived or was let go: the screen repaints.
    void stillsChanged();

private:
    void load(std::vector<std::int64_t> wanted);
    void prune(const std::vector<std::int64_t>& wanted);
    /// Fits the picture of `frame` to `pixels` off this thread, unless that is under way.
    void fit(std::int64_t frame, QSize pixels, qreal scale) const;

    std::shared_ptr<StillFrameSource> source_;
    std::vector<VisibleStill> visible_;
    std::vector<std::int64_t> wantedFrames_;
    bool shown_ = false;
    std::map<std::int64_t, QImage> stills_;
    /// Pictures fitted to the device pixels they were last painted at, and the sizes being
    /// fitted, by source frame. Qt would smooth a picture it stretches over its shared threads,
    /// and the painting thread waits for every one of them.
    mutable std::map<std::int64_t, QImage> fitted_;
    mutable std::map<std::int64_t, QSize> fitting_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<SwingModel::OwnerLink<PinnedStillLayer>> link_;
    /// Held by each read while it asks the source, so reads reach it one at a time.
    std::shared_ptr<std::mutex> reading_;
    SwingModel::UnwaitedThread reader_;
};

} // namespace OverlayKit
