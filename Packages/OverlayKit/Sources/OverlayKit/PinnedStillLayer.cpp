/*
 * Paints the pinned stills visible at a frame over the video, reading their pictures on a
 * background thread and scaling them on the fitting pool. `show` decides which stills are wanted
 * and `load` reads the missing ones; `paint` draws whatever has arrived and asks `fit` for a copy
 * at the painted size. Workers never touch the layer's maps: they queue calls that store the
 * result on the layer's own thread and emit `stillsChanged`. Each such call first checks that its
 * result is still wanted, since the request may have changed in the meantime.
 */
#include "OverlayKit/PinnedStillLayer.h"

#include "OverlayKit/FittingPool.h"
#include "OverlayKit/VideoMapping.h"

#include <QPaintDevice>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace OverlayKit {

using SwingModel::Annotation;

PinnedStillLayer::PinnedStillLayer(std::shared_ptr<StillFrameSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)),
      link_(std::make_shared<SwingModel::OwnerLink<PinnedStillLayer>>(this)),
      reading_(std::make_shared<std::mutex>())
{
}

PinnedStillLayer::~PinnedStillLayer()
{
    // Both are let go while the members still exist, as a worker may be running at this point.
    link_->leave();
    reader_.leave();
}

std::vector<VisibleStill> PinnedStillLayer::visibleStills(std::span<const Annotation> in,
                                                          std::int64_t atFrame, std::int64_t limit)
{
    std::vector<VisibleStill> result;
    if (limit < 1)
        return result;
    for (const Annotation& a : in)
        if (a.kind == Annotation::Kind::pinnedStill && a.binding.covers(atFrame) && a.sourceFrame)
            result.push_back({*a.sourceFrame, a.opacity});
    // Over the limit, the stills latest in the list stay, which are the ones painted on top: of
    // three with a limit of 2, the first goes.
    if (result.size() > static_cast<std::uint64_t>(limit))
        result.erase(result.begin(), result.end() - limit);
    return result;
}

void PinnedStillLayer::show(std::span<const Annotation> annotations, std::int64_t frame,
                            std::int64_t maximumStills)
{
    // Refreshed on every call, before the early return below, so a changed opacity takes effect
    // even when the wanted frames are the same.
    visible_ = visibleStills(annotations, frame, maximumStills);
    std::vector<std::int64_t> wanted;
    for (const auto& still : visible_)
        wanted.push_back(still.sourceFrame);
    if (shown_ && wanted == wantedFrames_)
        return;
    shown_ = true;
    wantedFrames_ = wanted;
    load(std::move(wanted));
}

void PinnedStillLayer::load(std::vector<std::int64_t> wanted)
{
    // The previous reader is abandoned, and the new generation number makes calls it has already
    // queued do nothing when they run.
    reader_.leave();
    const std::uint64_t generation = ++generation_;

    // A set, so a frame pinned by several annotations is read once.
    std::set<std::int64_t> missing;
    for (std::int64_t frame : wanted)
        if (!stills_.contains(frame))
            missing.insert(frame);
    if (missing.empty() || !source_) {
        // With nothing to read, stills no longer wanted go at once. Otherwise they are kept until
        // the reader has finished.
        prune(wanted);
        return;
    }
    reader_ = SwingModel::UnwaitedThread([link = link_, reading = reading_, source = source_,
                                          generation, missing = std::move(missing),
                                          wanted = std::move(wanted)](std::stop_token stop) {
        // Queues `call` for the layer's own thread. Qt discards queued calls whose receiver has
        // been destroyed, so the bound pointer is not used after that.
        const auto post = [&](auto call) {
            link->withOwner([&](PinnedStillLayer& layer) {
                QMetaObject::invokeMethod(&layer, std::bind_front(call, &layer),
                                          Qt::QueuedConnection);
            });
        };
        // Held for the reader's whole run: a new reader waits here until an abandoned one has
        // returned from the source, so the two never read at the same time.
        std::lock_guard one(*reading);
        for (std::int64_t frame : missing) {
            if (stop.stop_requested())
                return;
            QImage picture = source->picture(frame, stop);
            // A picture that cannot be read is passed over and the remaining frames are still
            // tried.
            if (picture.isNull() || stop.stop_requested())
                continue;
            // A video frame is opaque; in the format the screen blends without Qt's threads.
            picture = std::move(picture).convertToFormat(QImage::Format_RGB32);
            // Each picture shows as soon as it arrives.
            post([generation, frame, picture = std::move(picture)](PinnedStillLayer* layer) {
                if (generation != layer->generation_)
                    return;
                layer->stills_[frame] = picture;
                // The fitted copy and any pending request belong to the picture just replaced, so
                // the next `paint` has to ask again.
                layer->fitted_.erase(frame);
                layer->fitting_.erase(frame);
                emit layer->stillsChanged();
            });
        }
        // Queued after the pictures and so run after them. A stopped reader may never get here,
        // but the `load` that replaced it does its own pruning.
        post([generation, wanted](PinnedStillLayer* layer) {
            if (generation == layer->generation_)
                layer->prune(wanted);
        });
    });
}

void PinnedStillLayer::prune(const std::vector<std::int64_t>& wanted)
{
    const auto before = stills_.size();
    const auto unwanted = [&](const auto& entry) {
        return std::find(wanted.begin(), wanted.end(), entry.first) == wanted.end();
    };
    // The three maps share their keys and are pruned together, so no fitted copy outlives its
    // still.
    std::erase_if(stills_, unwanted);
    std::erase_if(fitted_, unwanted);
    std::erase_if(fitting_, unwanted);
    if (stills_.size() != before)
        emit stillsChanged();
}

void PinnedStillLayer::paint(QPainter& painter, const QRectF& bounds, double aspectRatio) const
{
    const QRect video = fittedVideoRect(aspectRatio, bounds).toAlignedRect();
    if (video.isEmpty())
        return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Device pixels: a 640 × 360 video area at a ratio of 1.5 needs a 960 × 540 picture.
    const QSize pixels = video.size() * scale;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const auto& still : visible_) {
        const auto picture = stills_.find(still.sourceFrame);
        if (picture == stills_.end())
            continue;
        // `std::clamp` would let NaN through, so it counts as fully transparent.
        painter.setOpacity(std::isnan(still.opacity) ? 0.0 : std::clamp(still.opacity, 0.0, 1.0));
        const auto fitted = fitted_.find(still.sourceFrame);
        if (fitted != fitted_.end() && fitted->second.size() == pixels) {
            painter.drawImage(video.topLeft(), fitted->second);
        } else {
            // Until a copy of the right size is ready, the full picture is stretched without
            // smoothing, which is rougher but leaves no gap.
            painter.drawImage(QRectF(video), picture->second);
            fit(still.sourceFrame, pixels, scale);
        }
    }
    painter.restore();
}

void PinnedStillLayer::fit(std::int64_t frame, QSize pixels, qreal scale) const
{
    const auto picture = stills_.find(frame);
    if (picture == stills_.end() || pixels.isEmpty())
        return;
    const auto asked = fitting_.find(frame);
    // Repaints while a job is pending would otherwise queue the same scaling again; only a
    // different size starts another.
    if (asked != fitting_.end() && asked->second == pixels)
        return;
    fitting_[frame] = pixels;
    fittingPool().start([link = link_, frame, picture = picture->second, pixels, scale] {
        QImage fitted = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
        // With the ratio set, `paint` can draw by position alone: 960 pixels at 1.5 cover 640
        // units.
        fitted.setDevicePixelRatio(scale);
        link->withOwner([&](PinnedStillLayer& layer) {
            QMetaObject::invokeMethod(
                &layer,
                [layer = &layer, frame, key = picture.cacheKey(), pixels,
                 fitted = std::move(fitted)] {
                    // Dropped when the still was let go or read anew, or a newer size is asked.
                    const auto held = layer->stills_.find(frame);
                    const auto asked = layer->fitting_.find(frame);
                    if (held == layer->stills_.end() || held->second.cacheKey() != key ||
                        asked == layer->fitting_.end() || asked->second != pixels)
                        return;
                    // Clearing the request lets this size be asked for again later, after another
                    // size has taken its place.
                    layer->fitting_.erase(asked);
                    layer->fitted_[frame] = fitted;
                    emit layer->stillsChanged();
                },
                Qt::QueuedConnection);
        });
    });
}

} // namespace OverlayKit
