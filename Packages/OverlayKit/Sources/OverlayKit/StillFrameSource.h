#pragma once

#include <QImage>

#include <cstdint>
#include <stop_token>

namespace OverlayKit {

/// Where pinned stills get their pictures: the review screen passes the player's decoder of the
/// swing's proxy movie, turned upright.
class StillFrameSource {
public:
    virtual ~StillFrameSource() = default;

    /// The exact picture of swing frame `frame` (0 is the swing's first frame), or a null image
    /// when there is none (past the end of the movie, unreadable). Called on a worker thread, one
    /// call at a time per layer; `stop` is requested once the picture is no longer wanted, and a
    /// picture given after that is thrown away.
    virtual QImage picture(std::int64_t frame, std::stop_token stop) = 0;
};

} // namespace OverlayKit
