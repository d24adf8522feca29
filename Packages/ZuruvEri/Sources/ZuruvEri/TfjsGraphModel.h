#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace ZuruvEri {

/// A model file that cannot be read or holds something this loader does not understand.
class TfjsGraphModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A TensorFlow.js graph model: its JSON topology and its weights, read whole into memory.
///
/// Only what a convolutional network of the MobileNet kind needs is supported: the weights come
/// as float32, float16-quantised float32 or int32, and `buildNet` turns the convolution, addition,
/// resize and activation nodes into an OpenCV DNN network. Everything else of the graph stays
/// readable through `node` and `constant`, for the caller to interpret itself.
class TfjsGraphModel {
public:
    struct Node {
        std::string name;
        std::string op;
        std::vector<std::string> inputs;
        nlohmann::json attributes;
    };

    /// A constant tensor with its TensorFlow shape (NHWC, HWIO, …); data is CV_32F or CV_32S,
    /// continuous, one row of `shape`'s product elements.
    struct Tensor {
        std::vector<int> shape;
        cv::Mat data;

        int64_t elementCount() const;
        float floatAt(int64_t index) const;
    };

    /// Reads `jsonPath` and the weight files its manifest names beside it. Throws
    /// `TfjsGraphModelError` when a file is missing, short or malformed.
    static TfjsGraphModel load(const std::filesystem::path& jsonPath);

    /// The "generatedBy" text of the file (for a converted hub model, the model's address).
    const std::string& generatedBy() const { return generatedBy_; }
    /// The declared shape of the first input of the signature (for example 1, 256, 256, 3).
    const std::vector<int>& inputShape() const { return inputShape_; }

    const std::vector<Node>& nodes() const { return nodes_; }
    /// The node of that name, or nullptr. A tensor name such as "x:1" finds node "x".
    const Node* node(const std::string& name) const;
    /// The nodes that take `name`'s first output as an input, in graph order.
    std::vector<const Node*> consumers(const std::string& name) const;
    /// The constant of that name, or nullptr.
    const Tensor* constant(const std::string& name) const;

    /// Builds an OpenCV network from the tensor `inputName` (fed as the network's only input,
    /// NCHW) to the nodes `outputNames` (the network's layers of the same names, NCHW). Throws
    /// `TfjsGraphModelError` for a node on the way that it cannot translate.
    cv::dnn::Net buildNet(const std::string& inputName,
                          const std::vector<std::string>& outputNames) const;

    /// A text attribute of a node ("padding" → "SAME"); the file stores these in Base64.
    static std::string textAttribute(const Node& node, const std::string& key);

private:
    std::string generatedBy_;
    std::vector<int> inputShape_;
    std::vector<Node> nodes_;
    std::map<std::string, size_t> nodeIndex_;
    std::map<std::string, Tensor> constants_;
};

} // namespace ZuruvEri
