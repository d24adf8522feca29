/*
 * Finds a frame's picture by searching the layers from the back.
 */
#include "ZuruvEri/OverlayLayer.h"

namespace ZuruvEri {

const OverlayLayer* OverlayLayer::imageFor(std::int64_t frame,
                                           const std::vector<OverlayLayer>& layers)
{
    // The result points into `layers`, so it dangles once that vector reallocates or is destroyed.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
        if (layer->range.contains(frame))
            return &*layer;
    return nullptr;
}

} // namespace ZuruvEri
