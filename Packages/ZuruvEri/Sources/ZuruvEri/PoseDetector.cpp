#include "ZuruvEri/PoseDetector.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FrameOrientation.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/RowCheck.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace ZuruvEri {

using SwingModel::PoseJoint;
using SwingModel::PoseJointName;

const std::string PoseDetector::modelIdentifier = "movenet.thunder.4";

PoseDetector::PoseError::PoseError(Kind kind, std::string detail, const std::string& message)
    : std::runtime_error(message), kind_(kind), detail_(std::move(detail))
{
}

PoseDetector::PoseError PoseDetector::PoseError::readFailed(const std::string& detail)
{
    return PoseError(Kind::readFailed, detail, "The video's frames could not be read: " + detail);
}

PoseDetector::PoseError PoseDetector::PoseError::noVideoTrack()
{
    return PoseError(Kind::noVideoTrack, {}, "The video has no picture track.");
}

PoseDetector::PoseError PoseDetector::PoseError::tooLong(std::int64_t frameCount)
{
    const auto count = std::to_string(frameCount);
    return PoseError(Kind::tooLong, count,
                     "The swing is too long to track: it has " + count +
                         " frames, and a library keeps the body of a swing of at most " +
                         std::to_string(SwingModel::RowCheck::longestTrackedFrameCount) +
                         " frames (a minute at " +
                         std::to_string(SwingModel::RowCheck::highestFrameRate) +
                         " frames a second).");
}

namespace {

// MoveNet's keypoints in its own order (the COCO body keypoints).
constexpr PoseJointName keypointJoints[17] = {
    PoseJointName::nose,          PoseJointName::leftEye,    PoseJointName::rightEye,
    PoseJointName::leftEar,       PoseJointName::rightEar,   PoseJointName::leftShoulder,
    PoseJointName::rightShoulder, PoseJointName::leftElbow,  PoseJointName::rightElbow,
    PoseJointName::leftWrist,     PoseJointName::rightWrist, PoseJointName::leftHip,
    PoseJointName::rightHip,      PoseJointName::leftKnee,   PoseJointName::rightKnee,
    PoseJointName::leftAnkle,     PoseJointName::rightAnkle,
};

using Joints = std::map<PoseJointName, PoseJoint>;

// One frame on its way to the network: its square and how to map the answer back.
struct Job {
    std::int64_t index = 0;
    Letterbox box;
};

// Frames decoded ahead of the network, a few at most.
class JobQueue {
public:
    explicit JobQueue(size_t capacity) : capacity_(capacity) {}

    // False when the work was abandoned.
    bool push(Job job)
    {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return abandoned_ || jobs_.size() < capacity_; });
        if (abandoned_)
            return false;
        jobs_.push_back(std::move(job));
        notEmpty_.notify_one();
        return true;
    }

    // Nothing once the queue is finished and empty, or abandoned.
    std::optional<Job> pop()
    {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return abandoned_ || finished_ || !jobs_.empty(); });
        if (abandoned_ || jobs_.empty())
            return std::nullopt;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        notFull_.notify_one();
        return job;
    }

    void finish()
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        notEmpty_.notify_all();
    }

    void abandon()
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<Job> jobs_;
    size_t capacity_;
    bool finished_ = false;
    bool abandoned_ = false;
};

// The results as the network hands them back, in any order, and the progress over the frames
// done from the first on.
class Results {
public:
    Results(std::int64_t frameCount, PoseDetector::Progress progress)
        : joints_(static_cast<size_t>(frameCount)), done_(static_cast<size_t>(frameCount)),
          frameCount_(frameCount), progress_(std::move(progress))
    {
    }

    /// Nothing is told from here on: whoever waited for the results has gone.
    void abandon()
    {
        std::lock_guard lock(mutex_);
        progress_ = nullptr;
    }

    void store(std::int64_t index, Joints joints)
    {
        std::lock_guard lock(mutex_);
        joints_[static_cast<size_t>(index)] = std::move(joints);
        done_[static_cast<size_t>(index)] = true;
        const std::int64_t before = prefix_;
        while (prefix_ < frameCount_ && done_[static_cast<size_t>(prefix_)])
            ++prefix_;
        // Called under the lock so that the reported shares never go backwards.
        if (progress_ && prefix_ > before)
            progress_(static_cast<double>(prefix_) / static_cast<double>(frameCount_));
    }

    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(mutex_);
        if (!error_)
            error_ = error;
    }

    std::exception_ptr error()
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

    std::vector<Joints> take() { return std::move(joints_); }

private:
    std::mutex mutex_;
    std::vector<Joints> joints_;
    std::vector<bool> done_;
    std::int64_t frameCount_;
    std::int64_t prefix_ = 0;
    PoseDetector::Progress progress_;
    std::exception_ptr error_;
};

/// What the network's thread uses, shared with the detection that started it: a stopped
/// detection goes without waiting for the frames in the network, which the thread finishes on
/// its own and throws away.
struct Network {
    Network(std::shared_ptr<const MoveNetModel> model, std::int64_t frameCount,
            PoseDetector::Progress progress, size_t capacity, std::function<void()> forwarding)
        : model(std::move(model)), queue(capacity), results(frameCount, std::move(progress)),
          forwarding(std::move(forwarding))
    {
    }
    void abandon()
    {
        results.abandon();
        queue.abandon();
    }
    void finished()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        doneChanged.notify_all();
    }
    /// Whether the network has finished every frame, or false once `stop` is requested.
    bool waitUntilFinished(std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        return doneChanged.wait(lock, stop, [&] { return done; });
    }
    std::shared_ptr<const MoveNetModel> model;
    JobQueue queue;
    Results results;
    std::function<void()> forwarding;
    std::mutex mutex;
    std::condition_variable_any doneChanged;
    bool done = false;
};

/// The network threads still running, those of stopped detections among them.
std::atomic<int> runningNetworks{0};

// Runs frames from the queue through the network until the queue ends. Each of several
// runners has its own network; OpenCV does not parallelise inside a parallel region, so each
// network then runs on one core and the runners together use them all, which for networks of
// this size beats one network spread over every core.
/// The nice value the network's threads run at: below the window's thread and the threads Qt
/// paints with, which would otherwise wait behind it for the processors.
constexpr int networkNiceness = 10;

/// Lowers the calling thread alone (Linux keeps a nice value per thread). The workers OpenCV
/// lends the network stay lowered: they only ever run background work. Raising a thread's
/// priority again takes a privilege a golfer's program does not have, so this is one way.
void yieldToTheWindow()
{
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now < networkNiceness)
        setpriority(PRIO_PROCESS, self, networkNiceness);
}

void runNetworks(Network& network, int runners)
{
    const MoveNetModel& model = *network.model;
    JobQueue& queue = network.queue;
    Results& results = network.results;
    auto runner = [&] {
        yieldToTheWindow();
        try {
            cv::dnn::Net net = model.makeNet();
            while (auto job = queue.pop()) {
                const cv::Mat blob = model.makeBlob(job->box.square);
                job->box.square.release();
                if (network.forwarding)
                    network.forwarding();
                const MoveNetKeypoints keypoints = model.decode(model.forward(net, blob));
                results.store(job->index, PoseDetector::joints(keypoints, job->box));
            }
        } catch (...) {
            results.fail(std::current_exception());
            queue.abandon();
        }
    };
    if (runners <= 1) {
        runner();
        return;
    }
    cv::parallel_for_(
        cv::Range(0, runners),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i)
                runner();
        },
        runners);
}

} // namespace

int PoseDetector::networksRunning()
{
    return runningNetworks.load();
}

std::shared_ptr<const MoveNetModel> PoseDetector::model(MoveNetModel::Variant variant)
{
    static std::mutex mutex;
    static std::map<MoveNetModel::Variant, std::shared_ptr<const MoveNetModel>> loaded;
    std::lock_guard lock(mutex);
    auto& slot = loaded[variant];
    if (!slot)
        slot = MoveNetModel::load(MoveNetModel::installedPath(variant));
    return slot;
}

std::map<PoseJointName, PoseJoint> PoseDetector::joints(const MoveNetKeypoints& keypoints,
                                                        const Letterbox& box)
{
    float total = 0;
    for (const auto& k : keypoints)
        total += k.score;
    if (total / 17 < personScoreThreshold)
        return {};

    Joints joints;
    for (size_t i = 0; i < keypoints.size(); ++i) {
        const cv::Point2d p = box.toImage(keypoints[i].x, keypoints[i].y);
        // A keypoint guessed in the letterbox's margin is off the picture: keep it on its edge.
        joints[keypointJoints[i]] = {{std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)},
                                     static_cast<double>(keypoints[i].score)};
    }
    auto midpoint = [&](PoseJointName a, PoseJointName b) {
        const PoseJoint& first = joints.at(a);
        const PoseJoint& second = joints.at(b);
        return PoseJoint{
            {(first.point.x + second.point.x) / 2, (first.point.y + second.point.y) / 2},
            std::min(first.confidence, second.confidence)};
    };
    joints[PoseJointName::neck] =
        midpoint(PoseJointName::leftShoulder, PoseJointName::rightShoulder);
    joints[PoseJointName::root] = midpoint(PoseJointName::leftHip, PoseJointName::rightHip);
    return joints;
}

std::optional<PoseDetector::PoseError> PoseDetector::refusal(std::int64_t frameCount)
{
    // Its track would be larger than a library keeps: refused before any work.
    if (frameCount > SwingModel::RowCheck::longestTrackedFrameCount)
        return PoseError::tooLong(frameCount);
    return std::nullopt;
}

SwingModel::PoseTrack PoseDetector::detect(const std::filesystem::path& proxyPath,
                                           const std::string& swingID, std::int64_t frameCount,
                                           const Progress& progress, std::stop_token stop,
                                           const Options& options)
{
    if (auto refused = refusal(frameCount))
        throw *refused;
    MediaJobGate& gate = options.gate ? *options.gate : MediaJobGate::shared();
    const MediaJobGate::Lease lease = gate.admit(stop);

    cv::Size upright;
    {
        const MediaInput input(proxyPath, stop);
        const int index = input.firstVideoStream();
        if (index < 0)
            throw PoseError::noVideoTrack();
        const AVStream& stream = *input.stream(index);
        upright = {stream.codecpar->width, stream.codecpar->height};
        if (FrameOrientation::of(stream).swapsSides())
            std::swap(upright.width, upright.height);
        if (upright.width < 1 || upright.height < 1)
            throw PoseError::readFailed("the pictures have no size");
    }

    const auto movenet = model(options.model);
    SwingModel::PoseTrack track{swingID, {}, movenet->identifier(), 0};
    if (frameCount <= 0)
        return track;

    // The reader scales each upright picture straight to its place in the model's square.
    const int side = movenet->inputSize();
    const cv::Size content = letterboxContentSize(upright, side);
    // The movie opened above; a reader that cannot start (no decoder for its pictures) is a
    // reading failure, like one that stops.
    std::optional<VideoFrameReader> opened;
    try {
        opened.emplace(proxyPath, VideoFrameReader::Options{.pixelFormat = AV_PIX_FMT_BGR24,
                                                            .width = content.width,
                                                            .height = content.height,
                                                            .stop = stop});
    } catch (const FfmpegError& e) {
        throw PoseError::readFailed(e.what());
    }
    VideoFrameReader& reader = *opened;

    const int runners =
        std::max(1, options.framesInFlight > 0 ? options.framesInFlight : cv::getNumThreads());
    const auto network = std::make_shared<Network>(
        movenet, frameCount, progress, static_cast<size_t>(runners) * 2,
        options.forwarding ? std::function<void()>([forwarding = options.forwarding,
                                                    context = options.forwardingContext] {
            forwarding(context);
        })
                           : std::function<void()>());
    ++runningNetworks;
    std::thread networkThread([network, runners] {
        runNetworks(*network, runners);
        network->finished();
        --runningNetworks;
    });
    // A stop wakes the reading below from its wait for room in the queue.
    const std::stop_callback abandonOnStop(stop, [&network] { network->abandon(); });

    // Every way out of the reading loop stops the network. A frame already in it (a second or
    // more on a busy machine) is not waited for: the thread finishes it on its own, holding
    // nothing of the movie, and throws it away.
    std::int64_t read = 0;
    try {
        for (; read < frameCount; ++read) {
            std::optional<VideoFrame> frame;
            try {
                frame = reader.next();
            } catch (const FfmpegError& e) {
                throw PoseError::readFailed(e.what());
            }
            if (!frame)
                break;
            SwingModel::throwIfCancelled(stop);
            const AVFrame& image = *frame->image;
            const cv::Mat bgr(image.height, image.width, CV_8UC3, image.data[0],
                              static_cast<size_t>(image.linesize[0]));
            if (!network->queue.push({read, letterbox(bgr, side)}))
                break; // the network failed, or the detection was stopped: said below
        }
        network->queue.finish();
        if (!network->waitUntilFinished(stop))
            SwingModel::throwIfCancelled(stop);
    } catch (...) {
        network->abandon();
        networkThread.detach();
        throw;
    }
    networkThread.join();
    if (auto error = network->results.error())
        std::rethrow_exception(error);

    // Frames past the proxy's end stay without joints.
    std::vector<Joints> joints = network->results.take();
    track.frames.reserve(joints.size());
    for (size_t i = 0; i < joints.size(); ++i) {
        if (!joints[i].empty())
            ++track.detectedFrameCount;
        track.frames.push_back({static_cast<std::int64_t>(i), std::move(joints[i])});
    }
    return track;
}

} // namespace ZuruvEri
