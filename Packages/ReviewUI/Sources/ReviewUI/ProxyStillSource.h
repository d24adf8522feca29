#pragma once

#include "OverlayKit/StillFrameSource.h"
#include "SwingModel/FrameDuration.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace ZuruvEri {
class VideoFrameReader;
}

namespace ReviewUI {

/// The pictures of pinned stills, read from the swing's proxy movie with a decoder of their own
/// (the player's decoder keeps to the frames on screen). Opened on first use.
class ProxyStillSource final : public OverlayKit::StillFrameSource {
public:
    ProxyStillSource(std::filesystem::path proxy, SwingModel::FrameDuration frameDuration);
    ~ProxyStillSource() override;

    QImage picture(std::int64_t frame, std::stop_token stop) override;

private:
    std::filesystem::path proxy_;
    SwingModel::FrameDuration frameDuration_;
    std::mutex mutex_;
    std::unique_ptr<ZuruvEri::VideoFrameReader> reader_;
    bool failed_ = false;
};

} // namespace ReviewUI
