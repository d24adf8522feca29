/*
 * Writes tiny graph models to a temporary folder, loads them with TfjsGraphModel and runs the
 * resulting network in OpenCV, comparing the output with sums that can be done by hand. The
 * helpers build the JSON nodes, writeModel lays out the manifest and the weight bytes, nchw turns
 * the input into the network's layout and runNet builds and runs the net. Refusals fall into two
 * groups: unusable files must fail in load, while graphs that cannot be translated must load and
 * fail only in buildNet.
 */
#include "ZuruvEri/TfjsGraphModel.h"

#include <cstring>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "PoseTestSupport.h"

using namespace ZuruvEri;
using json = nlohmann::json;
using TemporaryFolder = MediaFixtures::TempFolder;

namespace {

// A tiny graph model written the way the converter writes one: attributes in Base64, weights
// in manifest order in one .bin file, optionally as float16.
struct Weight {
    std::string name;
    // Convolution kernels are height, width, input channels, output channels; depthwise ones are
    // height, width, channel, multiplier.
    std::vector<int> shape;
    // Row-major in the order of the shape, last side running fastest. Their number, not the shape,
    // decides how many bytes are written.
    std::vector<float> values;
    // Stores each value in two bytes rather than four.
    bool half = false;
};

// Does no encoding itself: the caller passes text that is Base64 already.
json attrText(const std::string& base64)
{
    return {{"s", base64}};
}
// The integers are strings because JSON made from protocol buffers writes 64-bit integers as text.
json attrInts(std::vector<std::string> values)
{
    return {{"list", {{"i", values}}}};
}
json attrTexts(std::vector<std::string> values)
{
    return {{"list", {{"s", values}}}};
}

const std::string SAME = "U0FNRQ==", VALID = "VkFMSUQ=", BIAS_ADD = "Qmlhc0FkZA==",
                  RELU6 = "UmVsdTY=", EXPLICIT = "RVhQTElDSVQ=";

json placeholder(const std::string& name, std::vector<int> nhwc)
{
    json dims = json::array();
    for (int d : nhwc)
        dims.push_back({{"size", std::to_string(d)}});
    return {
        {"name", name}, {"op", "Placeholder"}, {"attr", {{"shape", {{"shape", {{"dim", dims}}}}}}}};
}

// The inputs are the data, the kernel and then, where BIAS_ADD is fused, the bias. The stride
// applies to height and width alike; the outer ones in the list stand for batch and channels.
json conv(const std::string& name, const std::string& op, std::vector<std::string> inputs,
          int stride, const std::string& padding, std::vector<std::string> fused)
{
    const std::string s = std::to_string(stride);
    json attr = {{"strides", attrInts({"1", s, s, "1"})},
                 {"padding", attrText(padding)},
                 {"data_format", attrText("TkhXQw==")},
                 {"dilations", attrInts({"1", "1", "1", "1"})}};
    // Without fused operations the attribute is absent, not an empty list, so the depthwise test
    // also covers a node that lacks it.
    if (!fused.empty())
        attr["fused_ops"] = attrTexts(fused);
    return {{"name", name}, {"op", op}, {"input", inputs}, {"attr", attr}};
}

std::filesystem::path writeModel(const std::filesystem::path& folder, const json& nodes,
                                 const std::vector<Weight>& weights,
                                 const std::string& binName = "model.bin")
{
    // Weights follow one another without gaps, and the manifest gives no offsets. Bytes and
    // entries must therefore be appended in the same order, or each later weight would be read
    // from the wrong place.
    std::string bin;
    json entries = json::array();
    for (const auto& w : weights) {
        // The dtype stays float32 for half weights too; the quantization entry added below is what
        // tells the loader that two bytes are stored for each value.
        json entry = {{"name", w.name}, {"shape", w.shape}, {"dtype", "float32"}};
        if (w.half) {
            entry["quantization"] = {{"dtype", "float16"}, {"original_dtype", "float32"}};
            // This Mat only wraps the vector's memory, which is why the const has to be cast away;
            // convertTo reads it and writes to a buffer of its own.
            cv::Mat full(1, static_cast<int>(w.values.size()), CV_32F,
                         const_cast<float*>(w.values.data()));
            cv::Mat half;
            full.convertTo(half, CV_16F);
            bin.append(reinterpret_cast<const char*>(half.data), w.values.size() * 2);
        } else {
            bin.append(reinterpret_cast<const char*>(w.values.data()), w.values.size() * 4);
        }
        entries.push_back(entry);
    }
    json document = {{"format", "graph-model"},
                     {"generatedBy", "test"},
                     {"modelTopology", {{"node", nodes}}},
                     {"weightsManifest", {{{"paths", {binName}}, {"weights", entries}}}}};
    const auto path = folder / "model.json";
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete when the path is returned.
    std::ofstream(path) << document.dump();
    std::ofstream(folder / "model.bin", std::ios::binary) << bin;
    return path;
}

// NHWC values → the network's NCHW input.
cv::Mat nchw(int height, int width, int channels, const std::vector<float>& nhwc)
{
    const int sizes[] = {1, channels, height, width};
    cv::Mat blob(4, sizes, CV_32F);
    // Each channel becomes a plane of its own. In a 2x2 image with 2 channels, row 1, column 0,
    // channel 1 is nhwc[(1*2+0)*2+1], element 5, and lands at position 2 of plane 1.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                blob.ptr<float>(0, c)[y * width + x] = nhwc[(y * width + x) * channels + c];
    return blob;
}

// Copies one channel of the first batch item, row by row; the output must be a four-dimensional
// float blob.
std::vector<float> channel(const cv::Mat& out, int c)
{
    const float* p = out.ptr<float>(0, c);
    return std::vector<float>(p, p + out.size[2] * out.size[3]);
}

cv::Mat runNet(const TfjsGraphModel& model, const std::string& input, const std::string& output,
               const cv::Mat& blob)
{
    cv::dnn::Net net = model.buildNet(input, {output});
    net.setInput(blob);
    // The clone gives the result memory of its own, since the net that produced it ends with this
    // function.
    return net.forward(output).clone();
}

} // namespace

TEST(TfjsGraphModel, StrideTwoSamePaddingPutsTheExtraPixelAfterTheImage)
{
    // 4×4 input 0…15, a 3×3 kernel of ones, stride 2: TensorFlow pads one row and column at the
    // bottom and right only, so the first output sums rows and columns 0–2.
    TemporaryFolder folder;
    std::vector<float> input(16);
    for (int i = 0; i < 16; ++i)
        input[i] = static_cast<float>(i);
    json nodes = {placeholder("x", {1, 4, 4, 1}),
                  conv("out", "_FusedConv2D", {"x", "w", "b"}, 2, SAME, {BIAS_ADD})};
    const auto model = TfjsGraphModel::load(
        writeModel(folder.path(), nodes,
                   {{"w", {3, 3, 1, 1}, std::vector<float>(9, 1.0f)}, {"b", {1}, {0.5f}}}));
    const cv::Mat out = runNet(model, "x", "out", nchw(4, 4, 1, input));
    // The pixel at row r, column c is 4r+c and the bias adds 0.5. Rows and columns 0–2 sum to 45;
    // the window at column 2 runs off the right edge and sums 2+3+6+7+10+11 = 39. Padding before
    // the image instead would make the first output 0+1+4+5 = 10, plus the bias.
    EXPECT_THAT(channel(out, 0), testing::ElementsAre(45.5f, 39.5f, 66.5f, 50.5f));
}

TEST(TfjsGraphModel, KernelsAreReorderedAndFusedActivationsApplied)
{
    // A 1×1 convolution from 2 to 3 channels whose weight (in i, out o) is 10·(i+1) + o: with
    // inputs 1 and 2 every output is 50 + 3·o before the bias; Relu6 then clips to 0…6.
    TemporaryFolder folder;
    json nodes = {placeholder("x", {1, 2, 2, 2}),
                  conv("out", "_FusedConv2D", {"x", "w", "b"}, 1, VALID, {BIAS_ADD, RELU6})};
    // The sums are 50, 53 and 56, and the biases make them -2, 1 and 8, so the clip is met from
    // below, not at all and from above. Reading the six numbers as output by input would give 32,
    // 52 and 65, and channel 1 would then come out as 0. Small whole numbers are exact in float16,
    // so the half weights need no tolerance.
    const auto model = TfjsGraphModel::load(writeModel(
        folder.path(), nodes,
        {{"w", {1, 1, 2, 3}, {10, 11, 12, 20, 21, 22}, true}, {"b", {3}, {-52, -52, -48}}}));
    const cv::Mat out = runNet(model, "x", "out", nchw(2, 2, 2, {1, 2, 1, 2, 1, 2, 1, 2}));
    ASSERT_EQ(out.size[1], 3);
    EXPECT_THAT(channel(out, 0), testing::Each(0.0f));
    EXPECT_THAT(channel(out, 1), testing::Each(1.0f));
    EXPECT_THAT(channel(out, 2), testing::Each(6.0f));
}

TEST(TfjsGraphModel, DepthwiseKernelsStayWithTheirChannelAndSumsAddBranches)
{
    // Channel 0's kernel keeps the pixel, channel 1's takes the pixel up and to the left; the
    // sum adds the input back, so channel 0 doubles and channel 1 adds its shifted self.
    TemporaryFolder folder;
    // Indexed as (row*3 + column)*2 + channel, with a multiplier of 1 as the last side.
    std::vector<float> kernel(3 * 3 * 2, 0.0f);
    kernel[(1 * 3 + 1) * 2 + 0] = 1; // centre, channel 0
    kernel[(0 * 3 + 0) * 2 + 1] = 1; // top left, channel 1
    // x feeds both the convolution and the sum, so the net has to branch and join again.
    json nodes = {placeholder("x", {1, 3, 3, 2}),
                  conv("dw", "DepthwiseConv2dNative", {"x", "k"}, 1, SAME, {}),
                  {{"name", "out"}, {"op", "AddV2"}, {"input", {"x", "dw"}}}};
    const auto model =
        TfjsGraphModel::load(writeModel(folder.path(), nodes, {{"k", {3, 3, 2, 1}, kernel, true}}));
    std::vector<float> input(18);
    for (int i = 0; i < 9; ++i) {
        input[i * 2] = static_cast<float>(i + 1);
        input[i * 2 + 1] = static_cast<float>(10 * (i + 1));
    }
    const cv::Mat out = runNet(model, "x", "out", nchw(3, 3, 2, input));
    EXPECT_THAT(channel(out, 0), testing::ElementsAre(2, 4, 6, 8, 10, 12, 14, 16, 18));
    // The kernel is not flipped, so the top left weight takes the pixel above and to the left: 50
    // gains 10 and 90 gains 50. The first row and column take padding zeros and stay as they were.
    EXPECT_THAT(channel(out, 1),
                testing::ElementsAre(10, 20, 30, 40, 50 + 10, 60 + 20, 70, 80 + 40, 90 + 50));
}

TEST(TfjsGraphModel, BilinearResizeHonoursHalfPixelCentres)
{
    TemporaryFolder folder;
    json resize = {
        {"name", "out"},
        {"op", "ResizeBilinear"},
        {"input", {"x", "size"}},
        {"attr", {{"align_corners", {{"b", false}}}, {"half_pixel_centers", {{"b", true}}}}}};
    json nodes = {placeholder("x", {1, 2, 2, 1}), resize};
    // The size is an int32 constant, as the converter stores it.
    const auto path = writeModel(folder.path(), nodes, {});
    // The reading stream closes with this statement, before the same file is opened again for
    // writing.
    json document = json::parse(std::ifstream(path));
    document["weightsManifest"][0]["weights"] = {
        {{"name", "size"}, {"shape", {2}}, {"dtype", "int32"}}};
    std::ofstream(path) << document.dump();
    const int32_t size[] = {4, 4};
    // Replaces the empty weight file with the eight bytes of two int32 values, matching the
    // manifest entry set above.
    std::ofstream(folder.path() / "model.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(size), sizeof size);

    const auto model = TfjsGraphModel::load(path);
    const cv::Mat out = runNet(model, "x", "out", nchw(2, 2, 1, {0, 1, 2, 3}));
    // Output column x samples the input at (x+0.5)/2 - 0.5, which is -0.25, 0.25, 0.75 and 1.25,
    // held to the range 0 to 1. The first row is thus 0, 0.25, 0.75, 1. Rows follow the same rule,
    // and each step down the input adds 2, so the second row is 0.5 higher.
    EXPECT_THAT(
        channel(out, 0),
        testing::Pointwise(testing::FloatEq(),
                           std::vector<float>{0, 0.25f, 0.75f, 1, 0.5f, 0.75f, 1.25f, 1.5f, 1.5f,
                                              1.75f, 2.25f, 2.5f, 2, 2.25f, 2.75f, 3}));
}

TEST(TfjsGraphModel, RefusesUnusableFiles)
{
    struct Case {
        std::string what;
        // Changes the parsed model.json before it is written back; may be empty.
        std::function<void(json&)> editDocument;
        // Changes the files on disk after any edit of the document, so it has the last word; may
        // be empty.
        std::function<void(const std::filesystem::path& folder)> spoilFiles;
        std::string message;
    };
    // Each case spoils the same sound model, whose model.bin holds 40 bytes: nine floats for "w"
    // and one for "b". Cutting it to 20 therefore ends it in the middle of "w".
    const std::vector<Case> cases = {
        {"a missing file",
         {},
         [](const auto& folder) { std::filesystem::remove(folder / "model.json"); },
         "Cannot open"},
        {"text that is not JSON",
         {},
         [](const auto& folder) { std::ofstream(folder / "model.json") << "{\"format\": "; },
         "not valid JSON"},
        {"another kind of model",
         [](json& d) { d["format"] = "layers-model"; },
         {},
         "not a TensorFlow.js graph"},
        {"weights shorter than the manifest",
         {},
         [](const auto& folder) { std::filesystem::resize_file(folder / "model.bin", 20); },
         "shorter than its manifest"},
        {"a weight file outside the model's folder",
         [](json& d) { d["weightsManifest"][0]["paths"][0] = "../model.bin"; },
         {},
         "outside its folder"},
        {"an unknown quantisation",
         [](json& d) {
             d["weightsManifest"][0]["weights"][0]["quantization"] = {{"dtype", "int4"}};
         },
         {},
         "not supported"},
        {"weight files larger than any model",
         [](json& d) {
             // Listed twice, the file counts double: 3·2^29 is 1,610,612,736 bytes, under 2^31 by
             // itself, but the two entries together make 3,221,225,472.
             d["weightsManifest"][0]["paths"] = {"model.bin", "model.bin"};
         },
         [](const auto& folder) {
             // Sparse: it takes no room on the disk, only in a loader that reads it whole.
             std::filesystem::resize_file(folder / "model.bin", std::uintmax_t{3} << 29);
         },
         "too large"},
        {"a weight whose size wraps round past 64 bits to nothing",
         [](json& d) {
             // Four sides of 2^22 multiply to 2^88, which is 0 modulo 2^64. An unchecked product
             // would make this weight look empty and let it through.
             const int side = 1 << 22;
             d["weightsManifest"][0]["weights"].push_back(
                 {{"name", "huge"}, {"shape", {side, side, side, side}}, {"dtype", "float32"}});
         },
         {},
         "too large"},
        // A float beyond every integer must be refused before it is converted, not after.
        {"a weight side that is a float beyond any integer",
         [](json& d) { d["weightsManifest"][0]["weights"][1]["shape"] = {1e30}; },
         {},
         "unusable shape"},
        {"a weight side that is not whole",
         [](json& d) { d["weightsManifest"][0]["weights"][1]["shape"] = {0.5}; },
         {},
         "unusable shape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        json nodes = {placeholder("x", {1, 4, 4, 1}),
                      conv("out", "_FusedConv2D", {"x", "w", "b"}, 2, SAME, {BIAS_ADD})};
        const auto path = writeModel(
            folder.path(), nodes, {{"w", {3, 3, 1, 1}, std::vector<float>(9, 1)}, {"b", {1}, {0}}});
        if (c.editDocument) {
            json document = json::parse(std::ifstream(path));
            c.editDocument(document);
            std::ofstream(path) << document.dump();
        }
        if (c.spoilFiles)
            c.spoilFiles(folder.path());
        // Only TfjsGraphModelError counts as a refusal. Any other exception leaves the loop and
        // fails the test, and the remaining cases do not run.
        try {
            TfjsGraphModel::load(path);
            ADD_FAILURE() << "loaded";
        } catch (const TfjsGraphModelError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
        }
    }
}

TEST(TfjsGraphModel, RefusesGraphsItCannotTranslate)
{
    struct Case {
        std::string what;
        json node;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"explicit padding", conv("out", "_FusedConv2D", {"x", "w", "b"}, 1, EXPLICIT, {BIAS_ADD}),
         "padding"},
        {"an operation it does not know",
         {{"name", "out"}, {"op", "MaxPool"}, {"input", {"x"}}},
         "cannot be translated"},
        {"a fused operation it does not know",
         conv("out", "_FusedConv2D", {"x", "w", "b"}, 1, SAME, {BIAS_ADD, "TGVha3lSZWx1"}),
         "fuses LeakyRelu"},
        {"an input that does not exist",
         conv("out", "_FusedConv2D", {"nowhere", "w", "b"}, 1, SAME, {BIAS_ADD}), "no node"},
        {"a stride of nothing", conv("out", "_FusedConv2D", {"x", "w", "b"}, 0, SAME, {BIAS_ADD}),
         "strides"},
        {"strides that are not numbers",
         [] {
             json node = conv("out", "_FusedConv2D", {"x", "w", "b"}, 1, SAME, {BIAS_ADD});
             // The list has the right form and length; only the text inside cannot be read as a
             // number.
             node["attr"]["strides"] = attrInts({"1", "two", "two", "1"});
             return node;
         }(),
         "malformed"},
        {"strides that are floats beyond any integer",
         [] {
             json node = conv("out", "_FusedConv2D", {"x", "w", "b"}, 1, SAME, {BIAS_ADD});
             // 1e20 is beyond a 64-bit integer, so the range has to be checked before the float is
             // converted.
             node["attr"]["strides"] = {{"list", {{"i", {1.0, 1e20, 1e20, 1.0}}}}};
             return node;
         }(),
         "malformed"},
        {"dilations beyond a layer's integers",
         [] {
             json node = conv("out", "_FusedConv2D", {"x", "w", "b"}, 1, SAME, {BIAS_ADD});
             // 4294967297 is 2^32 + 1: it fits 64 bits, but cut to 32 it would become 1 and pass
             // for an ordinary dilation.
             node["attr"]["dilations"] = attrInts({"1", "4294967297", "4294967297", "1"});
             return node;
         }(),
         "malformed"},
        {"a padding that is not text",
         [] {
             json node = conv("out", "_FusedConv2D", {"x", "w", "b"}, 1, SAME, {BIAS_ADD});
             node["attr"]["padding"] = {{"s", 5}};
             return node;
         }(),
         "malformed"},
        {"a chain of layers deeper than any network",
         {{"name", "out"}, {"op", "Relu"}, {"input", {"relu1"}}},
         "too deep"},
    };
    // A long chain of activations from x up to relu1, for the deep case.
    json chain = json::array();
    const int depth = 20000;
    // The first node made, relu20000, reads x, and each later one reads the node made just before
    // it, down to relu1. Going from "out" back to x thus passes 20000 activations.
    for (int i = depth; i >= 1; --i)
        chain.push_back(
            {{"name", "relu" + std::to_string(i)},
             {"op", "Relu"},
             {"input", {i == depth ? std::string("x") : "relu" + std::to_string(i + 1)}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        json nodes = json{placeholder("x", {1, 4, 4, 1}), c.node};
        // Only the deep case names relu1 as its input, so the other cases keep a graph of two
        // nodes.
        if (c.node.at("input").at(0) == "relu1")
            nodes.insert(nodes.end(), chain.begin(), chain.end());
        // Loading stays outside the try block: an error thrown here fails the test, because these
        // graphs must be refused by buildNet and not earlier.
        const auto model = TfjsGraphModel::load(
            writeModel(folder.path(), nodes,
                       {{"w", {3, 3, 1, 1}, std::vector<float>(9, 1)}, {"b", {1}, {0}}}));
        try {
            model.buildNet("x", {"out"});
            ADD_FAILURE() << "built";
        } catch (const TfjsGraphModelError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
        }
    }
}

TEST(TfjsGraphModel, AWeightWithASideOfNothingLoadsEmptyAndWholeFloatsCount)
{
    TemporaryFolder folder;
    json nodes = {placeholder("x", {1, 4, 4, 1}),
                  conv("out", "_FusedConv2D", {"x", "w", "b"}, 2, SAME, {BIAS_ADD})};
    // "empty" holds no bytes in the weight file; its copy must not touch a null buffer.
    const auto path = writeModel(
        folder.path(), nodes,
        {{"w", {3, 3, 1, 1}, std::vector<float>(9, 1)}, {"empty", {0, 3}, {}}, {"b", {1}, {0}}});
    json document = json::parse(std::ifstream(path));
    // Entry 2 is "b". A side written as 1.0 is a whole number and accepted, unlike the 0.5 that
    // RefusesUnusableFiles expects to be rejected.
    document["weightsManifest"][0]["weights"][2]["shape"] = {1.0};
    std::ofstream(path) << document.dump();

    const auto model = TfjsGraphModel::load(path);
    // A weight without elements must still be found by name, with its shape kept; null would mean
    // that it was dropped.
    ASSERT_NE(model.constant("empty"), nullptr);
    EXPECT_EQ(model.constant("empty")->elementCount(), 0);
    EXPECT_EQ(model.constant("empty")->shape, (std::vector<int>{0, 3}));
    ASSERT_NE(model.constant("b"), nullptr);
    EXPECT_EQ(model.constant("b")->shape, std::vector<int>{1});
    // Still a working network after the empty weight.
    const cv::Mat out = runNet(model, "x", "out", nchw(4, 4, 1, std::vector<float>(16, 1)));
    // Same padding with stride 2 halves the four rows to two.
    EXPECT_EQ(out.size[2], 2);
}
