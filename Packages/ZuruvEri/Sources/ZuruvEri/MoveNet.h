#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace ZuruvEri {

class TfjsGraphModel;

/// One of MoveNet's 17 keypoints in the model's square: y and x from 0 (top, left) to 1, and the
/// score of the keypoint's heatmap at its peak.
struct MoveNetKeypoint {
    float y = 0;
    float x = 0;
    float score = 0;

    bool operator==(const MoveNetKeypoint&) const = default;
};

/// The keypoints in the order of the COCO body keypoints: nose, left eye, right eye, left ear,
/// right ear, left and right shoulder, elbow, wrist, hip, knee, ankle.
using MoveNetKeypoints = std::array<MoveNetKeypoint, 17>;

/// The network's four outputs for one image, each NCHW with one image: the person-centre
/// heatmap (1 channel), the keypoint heatmaps (17), the keypoints regressed from each centre
/// (34: y, x per keypoint) and the keypoint offsets within a cell (34: y, x).
struct MoveNetHeads {
    cv::Mat centre;
    cv::Mat heatmaps;
    cv::Mat regression;
    cv::Mat offsets;
};

/// An image scaled to fit the model's square without distortion, centred on black, and the
/// way back from the square to the image.
struct Letterbox {
    cv::Mat square; ///< side × side, 8-bit RGB
    int side = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    int contentX = 0; ///< where the scaled image starts in the square
    int contentY = 0;
    int contentWidth = 0;
    int contentHeight = 0;

    /// A point of the square (0…1 of its side) as a point of the image (0…1 of its width and
    /// height, origin at the top left).
    cv::Point2d toImage(double squareX, double squareY) const;
};

/// The size an image of `imageSize` takes inside a `side` × `side` square, aspect kept.
cv::Size letterboxContentSize(cv::Size imageSize, int side);

/// Fits a BGR, BGRA or grey 8-bit image into a `side` × `side` RGB square. An image that
/// already has its content size is copied without resampling.
Letterbox letterbox(const cv::Mat& image, int side);

/// A MoveNet single-person pose model (Thunder or Lightning) loaded from its TensorFlow.js
/// graph-model files. Immutable once loaded and safe to share between threads; each thread
/// runs its own network from `makeNet()`.
class MoveNetModel {
public:
    enum class Variant { thunder, lightning };

    MoveNetModel();
    ~MoveNetModel();

    /// Loads the model whose graph is `jsonPath` (weights beside it). Throws
    /// `TfjsGraphModelError` when the files are unusable or are not a MoveNet model.
    static std::shared_ptr<const MoveNetModel> load(const std::filesystem::path& jsonPath);

    /// Where the installed model of that variant is: in "models" beside the running program,
    /// else in the build's model folder.
    static std::filesystem::path installedPath(Variant variant);

    /// The side of the model's square input (256 for Thunder, 192 for Lightning).
    int inputSize() const { return inputSize_; }
    /// The side of the heatmap grid (the input side over 4).
    int gridSize() const { return gridSize_; }
    /// Names the model and its version, for example "movenet.thunder.4".
    const std::string& identifier() const { return identifier_; }

    /// A fresh network of this model. A network is not safe to run from two threads at once.
    cv::dnn::Net makeNet() const;

    /// The network's input for a square RGB image of `inputSize()`, with the model's own
    /// scaling of the pixel values applied (NCHW, float).
    cv::Mat makeBlob(const cv::Mat& rgbSquare) const;

    /// Runs `net` (from `makeNet()`) on a blob from `makeBlob`.
    MoveNetHeads forward(cv::dnn::Net& net, const cv::Mat& blob) const;

    /// The single person's keypoints from the four heads: the person centre nearest the middle
    /// of the picture, its regressed keypoints, and for each keypoint the heatmap peak nearest
    /// to its regressed place, refined by the offsets.
    MoveNetKeypoints decode(const MoveNetHeads& heads) const;

private:
    struct Step {
        enum class Kind { subtract, multiply, add, divide } kind;
        std::array<float, 3> value;
    };

    /// Held apart so that users of this class need not see the graph model and its JSON.
    std::unique_ptr<TfjsGraphModel> graph_;
    std::string identifier_;
    int inputSize_ = 0;
    int gridSize_ = 0;
    std::string netInput_;
    std::array<std::string, 4> headNames_; // centre, heatmaps, regression, offsets
    std::vector<Step> inputSteps_;
    std::vector<float> centreWeight_;    // gridSize² weights favouring the middle
    float peakDistanceBias_ = 0;         // added to the distance before dividing
    std::array<float, 2> outputScale_{}; // grid units to the square's units, y and x
};

} // namespace ZuruvEri
