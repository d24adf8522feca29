#pragma once

#include "AnalysisCore/PoseRegistration.h"
#include "OverlayKit/OverlayItem.h"
#include "SwingModel/PoseTrack.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace OverlayKit {

/// The body skeleton of one frame over the video: the bones as lines and the joints they use as
/// dots, in cyan, each faded by the detector's confidence (hidden below 0.15, dimmed below 0.6).
/// The track is borrowed: it must outlive the overlay.
struct PoseOverlay {
    PoseOverlay(const SwingModel::PoseTrack* track, std::int64_t frame, double aspectRatio,
                bool isVisible = true,
                std::optional<AnalysisCore::PoseRegistration> registration = std::nullopt)
        : track(track), frame(frame), aspectRatio(aspectRatio), isVisible(isVisible),
          registration(registration)
    {
    }

    /// Nothing is drawn without a track.
    const SwingModel::PoseTrack* track = nullptr;
    std::int64_t frame = 0;
    double aspectRatio = 1;
    bool isVisible = true;
    /// Draws the pose moved and scaled onto another body, without moving the video.
    std::optional<AnalysisCore::PoseRegistration> registration;

    /// Bones in skeleton order (a bone at the lower opacity of its joints), then joint dots.
    std::vector<OverlayItem> items(const QRectF& bounds) const;

    void paint(QPainter& painter, const QRectF& bounds) const;
};

} // namespace OverlayKit
