/*
 * Loads a MoveNet pose model from a TensorFlow.js graph and turns pictures into 17 keypoints.
 * load() reads from the graph what surrounds the network, namely the input scaling, the names of
 * four heads and the decoding constants, and refuses a graph where any of it is missing. For a
 * picture the path is letterbox(), makeBlob(), forward() on a net from makeNet(), then decode(),
 * and Letterbox::toImage() maps positions in the square back to the picture. The model is handed
 * out as const, while the net that changes as it runs belongs to the caller.
 */
#include "ZuruvEri/MoveNet.h"

#include "VelloranBuildPaths.h"
#include "ZuruvEri/TfjsGraphModel.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

namespace ZuruvEri {

namespace {

// The sides of the published models are 192 and 256; far larger ones are no MoveNet.
constexpr int maximumInputSize = 1024;

// Being [[noreturn]], it can end the lambdas in load() that have to return a name.
[[noreturn]] void notMoveNet(const std::string& what)
{
    throw TfjsGraphModelError("The model is not a MoveNet pose model: " + what + ".");
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// "https://…/movenet/singlepose/thunder/4" → "movenet.thunder.4"; a file without that address
// is named after itself, so that it is never taken for a published model.
std::string identifierOf(const std::string& generatedBy, const std::filesystem::path& jsonPath)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= generatedBy.size()) {
        size_t slash = generatedBy.find('/', start);
        if (slash == std::string::npos)
            slash = generatedBy.size();
        // Empty pieces are skipped, so the double slash after "https:" adds no part.
        if (slash > start)
            parts.push_back(generatedBy.substr(start, slash - start));
        start = slash + 1;
    }
    auto movenet = std::find(parts.begin(), parts.end(), "movenet");
    // At least "movenet", a variant and a version must remain; the last two parts are then taken
    // as variant and version.
    if (movenet != parts.end() && parts.end() - movenet >= 3) {
        const std::string& variant = parts[parts.size() - 2];
        const std::string& version = parts.back();
        const bool digits =
            !version.empty() && std::all_of(version.begin(), version.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
        if (digits && (variant == "thunder" || variant == "lightning"))
            return "movenet." + variant + "." + version;
    }
    return "movenet.file." + jsonPath.stem().string();
}

std::filesystem::path executableFolder()
{
    // The link names the running program's file. With the error_code overload a failed read gives
    // an empty path instead of an exception.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

} // namespace

cv::Point2d Letterbox::toImage(double squareX, double squareY) const
{
    // For a 1920 × 1080 picture in a side of 192, the content is 192 × 108 and starts at y 42. A
    // squareY of 0.5 is row 96, which is 54 rows into the content and gives 0.5 again. Positions
    // in the black bars fall outside 0 to 1: squareY 0 gives about -0.39.
    const double px = (squareX * side - contentX) * imageWidth / contentWidth;
    const double py = (squareY * side - contentY) * imageHeight / contentHeight;
    return {px / imageWidth, py / imageHeight};
}

cv::Size letterboxContentSize(cv::Size imageSize, int side)
{
    // The longer side fills the square exactly. The lower clamp matters for extreme shapes: 4000 ×
    // 5 at side 192 would round to a height of 0, which resize cannot produce, and gets 1 instead.
    const double scale = static_cast<double>(side) / std::max(imageSize.width, imageSize.height);
    return {std::clamp(static_cast<int>(std::lround(imageSize.width * scale)), 1, side),
            std::clamp(static_cast<int>(std::lround(imageSize.height * scale)), 1, side)};
}

Letterbox letterbox(const cv::Mat& image, int side)
{
    CV_Assert(!image.empty() && image.depth() == CV_8U && side > 0);
    Letterbox box;
    box.side = side;
    box.imageWidth = image.cols;
    box.imageHeight = image.rows;
    const cv::Size contentSize = letterboxContentSize(image.size(), side);
    box.contentWidth = contentSize.width;
    box.contentHeight = contentSize.height;
    // Integer halves: when an odd number of pixels is left over, the extra one goes to the right
    // or the bottom, as with height 107 in 192, which leaves 42 rows above and 43 below.
    box.contentX = (side - box.contentWidth) / 2;
    box.contentY = (side - box.contentHeight) / 2;

    // Shares the caller's pixels. A resize gives `scaled` a buffer of its own because the size
    // differs, so the caller's image is not written to.
    cv::Mat scaled = image;
    if (contentSize != image.size())
        cv::resize(image, scaled, contentSize, 0, 0,
                   contentSize.width < image.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
    box.square = cv::Mat::zeros(side, side, CV_8UC3);
    // A view into the square, not a copy. Each conversion below yields exactly this size and type,
    // so cvtColor writes straight into the square; with any other it would allocate a new buffer
    // and leave the square black.
    cv::Mat content =
        box.square(cv::Rect(box.contentX, box.contentY, box.contentWidth, box.contentHeight));
    switch (scaled.channels()) {
    case 1:
        cv::cvtColor(scaled, content, cv::COLOR_GRAY2RGB);
        break;
    case 3:
        cv::cvtColor(scaled, content, cv::COLOR_BGR2RGB);
        break;
    case 4:
        cv::cvtColor(scaled, content, cv::COLOR_BGRA2RGB);
        break;
    default:
        CV_Error(cv::Error::StsBadArg, "letterbox: unsupported channel count");
    }
    return box;
}

std::filesystem::path MoveNetModel::installedPath(Variant variant)
{
    const std::string file =
        variant == Variant::thunder ? "movenet-thunder.json" : "movenet-lightning.json";
    // A model beside the program wins over the folder set at build time. That second path is
    // returned whether or not the file exists, so a missing model shows up only when it is loaded.
    const std::filesystem::path beside = executableFolder() / "models" / file;
    std::error_code error;
    if (!beside.empty() && std::filesystem::exists(beside, error))
        return beside;
    return std::filesystem::path(VELLORAN_MODEL_DIR) / file;
}

MoveNetModel::MoveNetModel() = default;
MoveNetModel::~MoveNetModel() = default;

std::shared_ptr<const MoveNetModel> MoveNetModel::load(const std::filesystem::path& jsonPath)
{
    auto model = std::make_shared<MoveNetModel>();
    model->graph_ = std::make_unique<TfjsGraphModel>(TfjsGraphModel::load(jsonPath));
    const TfjsGraphModel& g = *model->graph_;
    model->identifier_ = identifierOf(g.generatedBy(), jsonPath);

    const auto& shape = g.inputShape();
    // The shape is batch, height, width, channels. The side has to divide by 4 because each grid
    // cell covers 4 × 4 input pixels: 192 gives a grid of 48, 256 one of 64.
    if (shape.size() != 4 || shape[0] != 1 || shape[3] != 3 || shape[1] != shape[2] ||
        shape[1] < 32 || shape[1] > maximumInputSize || shape[1] % 4 != 0)
        notMoveNet("its input is not one square RGB image");
    model->inputSize_ = shape[1];
    model->gridSize_ = shape[1] / 4;
    const int grid = model->gridSize_;

    // The model scales the pixel values itself, in a few element-wise steps after the input;
    // they are replayed when the blob is made, and the network starts after them.
    auto placeholder = std::find_if(g.nodes().begin(), g.nodes().end(),
                                    [](const auto& n) { return n.op == "Placeholder"; });
    if (placeholder == g.nodes().end())
        notMoveNet("it has no input");
    std::string current = placeholder->name;
    // A chain longer than the graph goes round in a loop.
    for (size_t steps = 0;; ++steps) {
        if (steps > g.nodes().size())
            notMoveNet("its input scaling goes round in a loop");
        const auto next = g.consumers(current);
        // The walk needs exactly one way forward; a node that nothing consumes is refused here as
        // well.
        if (next.size() != 1)
            notMoveNet("its input feeds more than one node");
        const auto& n = *next.front();
        // The first convolution ends the scaling. `current` stays at the tensor that feeds it,
        // which is where the network will start.
        if (contains(n.op, "Conv"))
            break;
        // These change only type or shape, not the pixel values, so there is no step to record.
        if (n.op == "Cast" || n.op == "Unpack" || n.op == "ExpandDims" || n.op == "Squeeze" ||
            n.op == "Identity") {
            current = n.name;
            continue;
        }
        Step step{};
        if (n.op == "Sub")
            step.kind = Step::Kind::subtract;
        else if (n.op == "Mul")
            step.kind = Step::Kind::multiply;
        else if (n.op == "AddV2" || n.op == "Add")
            step.kind = Step::Kind::add;
        else if (n.op == "RealDiv")
            step.kind = Step::Kind::divide;
        else
            notMoveNet("its input scaling uses " + n.op);
        if (n.inputs.size() != 2)
            notMoveNet("its input scaling is malformed");
        // The graph may name the same tensor with or without the output suffix ":0". For
        // subtraction and division the pixel value must come first, as a step can only express
        // value - constant or value / constant.
        const bool currentFirst = n.inputs[0] == current || n.inputs[0] == current + ":0";
        const bool commutes = step.kind == Step::Kind::multiply || step.kind == Step::Kind::add;
        if (!currentFirst && !commutes)
            notMoveNet("its input scaling is malformed");
        const auto* c = g.constant(n.inputs[currentFirst ? 1 : 0]);
        if (!c || (c->elementCount() != 1 && c->elementCount() != 3))
            notMoveNet("its input scaling is malformed");
        // A single constant is spread over the three channels, while three constants apply one to
        // each.
        for (int i = 0; i < 3; ++i)
            step.value[i] = c->floatAt(c->elementCount() == 1 ? 0 : i);
        model->inputSteps_.push_back(step);
        current = n.name;
    }
    model->netInput_ = current;

    // The four heads: the sigmoid heatmaps of centres and keypoints, and the two regression
    // heads, each the last node of its scope.
    auto sigmoidOf = [&](const std::string& scope) -> std::string {
        // Matches the name of the sigmoid's input, because the sigmoid itself may lie outside the
        // head's scope.
        for (const auto& n : g.nodes())
            if (n.op == "Sigmoid" && n.inputs.size() == 1 && contains(n.inputs[0], scope))
                return n.name;
        notMoveNet("it has no " + scope + " head");
    };
    auto scopeOutput = [&](const std::string& scope) -> std::string {
        // A scope's output is taken to be its first node, constants aside, that feeds a node
        // outside the scope.
        for (const auto& n : g.nodes()) {
            if (!contains(n.name, scope) || g.constant(n.name))
                continue;
            for (const auto* consumer : g.consumers(n.name))
                if (!contains(consumer->name, scope))
                    return n.name;
        }
        notMoveNet("it has no " + scope + " head");
    };
    // The order is relied on elsewhere: forward() checks the channel counts by position, and the
    // constants below are looked up from entries 0 and 1.
    model->headNames_ = {sigmoidOf("center_0/"), sigmoidOf("kpt_heatmap_0/"),
                         scopeOutput("kpt_regress_0/"), scopeOutput("kpt_offset_0/")};

    // The decoding's own constants, read where the graph uses them.
    auto constantInput = [&](const TfjsGraphModel::Node& n) -> const TfjsGraphModel::Tensor* {
        // Either side will do, because the nodes looked at are multiplications and additions.
        for (const auto& input : n.inputs)
            if (const auto* c = g.constant(input))
                return c;
        return nullptr;
    };
    // The weighting is recognised by its size, one factor for each grid cell: 2304 values for a
    // grid of 48.
    for (const auto* n : g.consumers(model->headNames_[0]))
        if (n->op == "Mul")
            if (const auto* c = constantInput(*n); c && c->elementCount() == grid * grid)
                for (int64_t i = 0; i < c->elementCount(); ++i)
                    model->centreWeight_.push_back(c->floatAt(i));
    if (model->centreWeight_.empty())
        notMoveNet("its centre weighting is missing");

    bool haveBias = false;
    // Looks for the pattern heatmap / (distance + bias), where the divisor is an addition with a
    // one-element constant. decode() repeats that division for each cell.
    for (const auto* n : g.consumers(model->headNames_[1]))
        if (n->op == "RealDiv" && n->inputs.size() == 2)
            if (const auto* add = g.node(n->inputs[1]); add && add->op == "AddV2")
                if (const auto* c = constantInput(*add); c && c->elementCount() == 1) {
                    model->peakDistanceBias_ = c->floatAt(0);
                    haveBias = true;
                }
    if (!haveBias)
        notMoveNet("its keypoint peak weighting is missing");

    bool haveScale = false;
    // An Identity that nothing consumes is an output of the graph. Behind it a ConcatV2 joins the
    // results, and its input multiplied by two constants holds the positions, scaled in y and then
    // in x.
    for (const auto& n : g.nodes()) {
        if (n.op != "Identity" || !g.consumers(n.name).empty() || n.inputs.empty())
            continue;
        const auto* concat = g.node(n.inputs[0]);
        if (!concat || concat->op != "ConcatV2")
            continue;
        for (const auto& input : concat->inputs)
            if (const auto* mul = g.node(input); mul && mul->op == "Mul")
                if (const auto* c = constantInput(*mul); c && c->elementCount() == 2) {
                    model->outputScale_ = {c->floatAt(0), c->floatAt(1)};
                    haveScale = true;
                }
    }
    if (!haveScale)
        notMoveNet("its output scale is missing");

    // Running a network once, on a black picture, proves that every layer translates and that
    // the layers fit together into four heads of the expected shapes; a model that does not is
    // refused here rather than failing inside OpenCV on the first frame of a detection.
    try {
        // This net serves only the trial and is dropped afterwards. OpenCV's exceptions become a
        // model error, while a wrong output shape is already thrown as one by forward().
        cv::dnn::Net net = model->makeNet();
        model->forward(
            net, model->makeBlob(cv::Mat::zeros(model->inputSize_, model->inputSize_, CV_8UC3)));
    } catch (const cv::Exception& e) {
        notMoveNet("its network does not run (" + e.err + ")");
    }
    return model;
}

cv::dnn::Net MoveNetModel::makeNet() const
{
    // The net covers only the part from netInput_ to the four heads; what comes before is done by
    // makeBlob() and what comes after by decode().
    cv::dnn::Net net =
        graph_->buildNet(netInput_, std::vector<std::string>(headNames_.begin(), headNames_.end()));
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

cv::Mat MoveNetModel::makeBlob(const cv::Mat& rgbSquare) const
{
    CV_Assert(rgbSquare.type() == CV_8UC3 && rgbSquare.rows == inputSize_ &&
              rgbSquare.cols == inputSize_);
    const int side = inputSize_;
    const std::array<int, 4> sizes{1, 3, side, side};
    cv::Mat blob(4, sizes.data(), CV_32F);
    // The picture interleaves its channels, but the network wants one plane per channel. The green
    // value of the second pixel in the top row, row[4], goes to planes[1][1].
    float* planes[3] = {blob.ptr<float>(0, 0), blob.ptr<float>(0, 1), blob.ptr<float>(0, 2)};
    for (int y = 0; y < side; ++y) {
        const uint8_t* row = rgbSquare.ptr<uint8_t>(y);
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c) {
                // Float arithmetic in the graph's order, so that the values are the model's own.
                float v = static_cast<float>(row[x * 3 + c]);
                // The order of the steps counts: multiplying by 2 and then subtracting 1 turns 3
                // into 5, the other way round it gives 4.
                for (const auto& step : inputSteps_) {
                    switch (step.kind) {
                    case Step::Kind::subtract:
                        v = v - step.value[c];
                        break;
                    case Step::Kind::multiply:
                        v = v * step.value[c];
                        break;
                    case Step::Kind::add:
                        v = v + step.value[c];
                        break;
                    case Step::Kind::divide:
                        v = v / step.value[c];
                        break;
                    }
                }
                planes[c][y * side + x] = v;
            }
    }
    return blob;
}

MoveNetHeads MoveNetModel::forward(cv::dnn::Net& net, const cv::Mat& blob) const
{
    // The net holds its input and the layers' results, so calls that share one net must not
    // overlap.
    net.setInput(blob);
    std::vector<cv::Mat> outputs;
    net.forward(outputs, std::vector<cv::String>(headNames_.begin(), headNames_.end()));
    const int grid = gridSize_;
    auto check = [&](const cv::Mat& m, int channels) {
        if (m.dims != 4 || m.size[0] != 1 || m.size[1] != channels || m.size[2] != grid ||
            m.size[3] != grid || m.type() != CV_32F)
            throw TfjsGraphModelError("The pose network gave an output of an unexpected shape.");
        // The clone detaches the head from the net, whose next run may reuse the memory. It is
        // also continuous, which decode() needs to walk it through a plain pointer.
        return m.clone();
    };
    if (outputs.size() != 4)
        throw TfjsGraphModelError("The pose network gave an unexpected number of outputs.");
    // One centre map, 17 keypoint heatmaps, and two heads of 34 planes, a y and an x plane for
    // each keypoint.
    return {check(outputs[0], 1), check(outputs[1], 17), check(outputs[2], 34),
            check(outputs[3], 34)};
}

MoveNetKeypoints MoveNetModel::decode(const MoveNetHeads& heads) const
{
    const int grid = gridSize_;
    const int cells = grid * grid;
    const float* centre = heads.centre.ptr<float>();
    const float* heatmaps = heads.heatmaps.ptr<float>();
    const float* regression = heads.regression.ptr<float>();
    const float* offsets = heads.offsets.ptr<float>();

    // All arithmetic in float and in the graph's order; ties go to the first cell, as an
    // arg-max does.
    int best = 0;
    // Starting below 0 lets a cell of value 0 still win, and the strict comparison keeps the first
    // of equal cells.
    float bestValue = -1;
    for (int i = 0; i < cells; ++i) {
        const float v = centre[i] * centreWeight_[i];
        if (v > bestValue) {
            bestValue = v;
            best = i;
        }
    }
    // Cells count row by row: with a grid of 48, cell 1000 is row 20, column 40.
    const int cy = best / grid;
    const int cx = best % grid;

    MoveNetKeypoints keypoints;
    for (int k = 0; k < 17; ++k) {
        // A first estimate of the keypoint, in cells, as a distance from the body's centre cell.
        // Planes come in pairs, y before x: keypoint 5 on a grid of 48 has its y values from 10 ×
        // 2304 = 23040 on.
        const float ry = static_cast<float>(cy) + regression[(2 * k) * cells + best];
        const float rx = static_cast<float>(cx) + regression[(2 * k + 1) * cells + best];
        const float* heat = heatmaps + k * cells;
        int peak = 0;
        float peakValue = -1;
        for (int y = 0; y < grid; ++y) {
            const float dy = static_cast<float>(y) - ry;
            for (int x = 0; x < grid; ++x) {
                const float dx = static_cast<float>(x) - rx;
                const float distance = std::sqrt(dy * dy + dx * dx);
                // Heat counts for less the farther it lies from the estimate, so that another
                // person's joint does not win easily. With a bias of 1, heat 0.9 at distance 8
                // gives 0.1 and loses to heat 0.5 at distance 1, which gives 0.25.
                const float v = heat[y * grid + x] / (distance + peakDistanceBias_);
                if (v > peakValue) {
                    peakValue = v;
                    peak = y * grid + x;
                }
            }
        }
        const int hy = peak / grid;
        const int hx = peak % grid;
        // The fine correction is read at the peak's own cell, whereas the regression above was
        // read at the centre cell.
        const float oy = offsets[(2 * k) * cells + peak];
        const float ox = offsets[(2 * k + 1) * cells + peak];
        // Each keypoint is y, x and score, in that order. The score is the plain heat at the peak,
        // not the value weighted by distance that chose it.
        keypoints[k] = {(static_cast<float>(hy) + oy) * outputScale_[0],
                        (static_cast<float>(hx) + ox) * outputScale_[1], heat[peak]};
    }
    return keypoints;
}

} // namespace ZuruvEri
