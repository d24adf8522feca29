#pragma once

#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MoveNet.h"

#include "SwingModel/PoseTrack.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace ZuruvEri {

/// How `PoseDetector::detect` runs.
struct PoseDetectorOptions {
    MoveNetModel::Variant model = MoveNetModel::Variant::thunder;
    /// Frames run through the network at once; 0 chooses one per core OpenCV uses.
    int framesInFlight = 0;
    /// The gate to hold; nullptr is the process's one gate.
    MediaJobGate* gate = nullptr;
    /// Told on a network's thread, with `forwardingContext`, just before each frame goes through
    /// the network. A plain function: options copied by value into every coordinator stay plain
    /// to build and copy.
    void (*forwarding)(void* context) = nullptr;
    void* forwardingContext = nullptr;
};

/// Tracks the body on every frame of a swing's proxy movie with MoveNet (single person, 17
/// keypoints), as a `PoseTrack`. Detection is a heavy media job: it holds the media job gate
/// from start to end.
class PoseDetector {
public:
    /// The model of the tracks this detector writes (MoveNet Thunder, version 4). Readers trust
    /// a stored track only when its identifier is this one; tracks of any other detector are
    /// detected again.
    static const std::string modelIdentifier;

    /// A frame holds a person when the mean of its 17 keypoint scores is at least this. Empty
    /// pictures (black, grey, noise, walls) score below 0.07 on both models, people in the
    /// test photographs and video above 0.24, even small ones far away.
    static constexpr float personScoreThreshold = 0.2f;

    /// The detector's own failures; the proxy's other failures (FfmpegError) pass unchanged.
    class PoseError : public std::runtime_error {
    public:
        enum class Kind { readFailed, noVideoTrack, tooLong };

        /// The frames could not be read; `detail` says why.
        static PoseError readFailed(const std::string& detail);
        /// The proxy has no video stream.
        static PoseError noVideoTrack();
        /// The swing has more frames than a library keeps the body of
        /// (`SwingModel::RowCheck::longestTrackedFrameCount`); `detail` is its count.
        static PoseError tooLong(std::int64_t frameCount);

        Kind kind() const { return kind_; }
        const std::string& detail() const { return detail_; }
        bool operator==(const PoseError& other) const
        {
            return kind_ == other.kind_ && detail_ == other.detail_;
        }

    private:
        PoseError(Kind kind, std::string detail, const std::string& message);
        Kind kind_;
        std::string detail_;
    };

    using Options = PoseDetectorOptions;

    /// Why a swing of `frameCount` frames is never tracked: it has more frames than a library
    /// keeps the body of (`PoseError::tooLong`). Nothing when it can be tracked. `detect` refuses
    /// exactly these, and whoever offers or plans detection asks this first.
    static std::optional<PoseError> refusal(std::int64_t frameCount);

    using Progress = std::function<void(double)>;

    /// The pose on frames 0 … `frameCount` − 1 of the proxy, in the order the frames are
    /// shown: exactly `frameCount` entries (none when it is not above 0), frames without a
    /// person and frames past the proxy's end with no joints. `progress`, when given, is called
    /// from any thread with the share of frames done, in order, ending at 1. Throws
    /// `PoseError` (`tooLong` before any work for more frames than a library keeps the body of),
    /// `FfmpegError` when the proxy cannot be opened, `TfjsGraphModelError` when the model files
    /// are unusable, and `SwingModel::CancellationError` once `stop` is requested.
    static SwingModel::PoseTrack detect(const std::filesystem::path& proxyPath,
                                        const std::string& swingID, std::int64_t frameCount,
                                        const Progress& progress = {}, std::stop_token stop = {},
                                        const Options& options = {});

    /// The joints of one frame: MoveNet's keypoints mapped from the model's square back to the
    /// picture of `box` (top-left origin), `neck` and `root` as the midpoints of the shoulders
    /// and of the hips at the lower of the two confidences; none when no person is there.
    static std::map<SwingModel::PoseJointName, SwingModel::PoseJoint>
    joints(const MoveNetKeypoints& keypoints, const Letterbox& box);

    /// How many networks are running: those of detections under way, and those of stopped
    /// detections finishing the frames they held, which nobody waits for.
    static int networksRunning();

    /// The loaded model of a variant, loaded once per process.
    static std::shared_ptr<const MoveNetModel> model(MoveNetModel::Variant variant);
};

} // namespace ZuruvEri
