/*
 * Tests the path from a photograph to keypoints: letterbox makes a square, makeBlob scales it,
 * forward runs the net, decode reads the keypoints and toImage maps them back to the photograph.
 * The parameterised tests run for both variants and compare the result with known boxes around
 * people and with TensorFlow.js. The others check the blob and the letterbox by themselves on
 * drawn pictures, and feed the loader spoilt copies of the Lightning graph. Loaded models are
 * shared between tests, while each detection makes its own net.
 */
#include "ZuruvEri/MoveNet.h"
#include "ZuruvEri/TfjsGraphModel.h"

#include <fstream>
#include <functional>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "MediaFixtures.h"
#include "PoseTestSupport.h"
#include "VelloranBuildPaths.h"

using namespace ZuruvEri;
using PoseTestSupport::samplePhoto;
using TemporaryFolder = MediaFixtures::TempFolder;

namespace {

// Positions in MoveNetKeypoints, which has 17 entries; only those the tests name are listed. The
// enum is unscoped so that a joint converts to the int used as an index.
enum Joint {
    nose = 0,
    leftShoulder = 5,
    rightShoulder = 6,
    leftWrist = 9,
    rightWrist = 10,
    leftHip = 11,
    rightHip = 12,
    leftAnkle = 15,
    rightAnkle = 16,
};

// The photographs and, in their pixels, the box around the person MoveNet should track (the
// nearest to the middle where there are two).
struct Photo {
    const char* file;
    cv::Rect person;
};
const Photo photos[] = {
    {"messi5.jpg", {60, 50, 405, 290}},
    {"basketball1.png", {25, 75, 150, 405}},
};

std::shared_ptr<const MoveNetModel> model(MoveNetModel::Variant variant)
{
    // Loading is quick, but every test of a variant can share one.
    static std::shared_ptr<const MoveNetModel> thunder, lightning;
    // This must be a reference, so that the assignment below fills the static pointer and not a
    // copy. If load throws, the slot stays empty and the next test tries again.
    auto& slot = variant == MoveNetModel::Variant::thunder ? thunder : lightning;
    if (!slot)
        slot = MoveNetModel::load(MoveNetModel::installedPath(variant));
    return slot;
}

// The square must have the side of the model's input. The keypoints come back as fractions of that
// square, margins included, so callers need box.toImage to place them in the photograph.
MoveNetKeypoints detect(const MoveNetModel& m, const Letterbox& box)
{
    cv::dnn::Net net = m.makeNet();
    return m.decode(m.forward(net, m.makeBlob(box.square)));
}

class MoveNetVariants : public testing::TestWithParam<MoveNetModel::Variant> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Models, MoveNetVariants,
                         testing::Values(MoveNetModel::Variant::thunder,
                                         MoveNetModel::Variant::lightning),
                         [](const auto& info) {
                             // GoogleTest appends this to the test's name, so it must be unique
                             // for each value and hold only letters, digits and underscores.
                             return info.param == MoveNetModel::Variant::thunder ? "Thunder"
                                                                                 : "Lightning";
                         });

TEST_P(MoveNetVariants, NamesItselfAfterTheModelItLoaded)
{
    const auto m = model(GetParam());
    const bool thunder = GetParam() == MoveNetModel::Variant::thunder;
    EXPECT_EQ(m->identifier(), thunder ? "movenet.thunder.4" : "movenet.lightning.4");
    EXPECT_EQ(m->inputSize(), thunder ? 256 : 192);
    // That is 256 / 4 = 64 cells a side for Thunder and 192 / 4 = 48 for Lightning.
    EXPECT_EQ(m->gridSize(), m->inputSize() / 4);
}

TEST_P(MoveNetVariants, KeypointsLandOnThePersonWithSidesTheRightWayRound)
{
    const auto m = model(GetParam());
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.file);
        const cv::Mat image = samplePhoto(photo.file);
        ASSERT_FALSE(image.empty());
        const Letterbox box = letterbox(image, m->inputSize());
        const MoveNetKeypoints k = detect(*m, box);
        // toImage gives fractions of the photograph, while the person's box is in pixels, hence
        // the scaling by columns and rows.
        auto pixel = [&](int joint) {
            const cv::Point2d p = box.toImage(k[joint].x, k[joint].y);
            return cv::Point2d(p.x * image.cols, p.y * image.rows);
        };
        for (int joint : {nose, leftWrist, rightWrist, leftAnkle, rightAnkle})
            EXPECT_TRUE(cv::Rect2d(photo.person).contains(pixel(joint)))
                << "joint " << joint << " at " << pixel(joint);
        // Both people face the camera, so their left side is on the picture's right.
        for (auto [left, right] : {std::pair{leftShoulder, rightShoulder},
                                   {leftWrist, rightWrist},
                                   {leftHip, rightHip},
                                   {leftAnkle, rightAnkle}})
            EXPECT_GT(pixel(left).x, pixel(right).x) << "joints " << left << ", " << right;
        // Rows are counted downwards, so a smaller y is higher up: nose above hip, hip above
        // ankle.
        EXPECT_LT(pixel(nose).y, pixel(leftHip).y);
        EXPECT_LT(pixel(leftHip).y, pixel(leftAnkle).y);
    }
}

TEST_P(MoveNetVariants, AgreesWithTensorFlowJsOnTheSameInput)
{
    // The same graph run by TensorFlow.js (scripts/pose-reference) on the same square of pixels
    // must give the same keypoints: any slip in padding, resizing, weight order, colour order,
    // scaling or decoding shows here. TensorFlow.js takes seconds for one Thunder frame, so
    // Thunder is judged on one photograph.
    const auto m = model(GetParam());
    const size_t count = GetParam() == MoveNetModel::Variant::thunder ? 1 : std::size(photos);
    TemporaryFolder folder;
    std::vector<MoveNetKeypoints> ours;
    std::string inputs;
    for (size_t i = 0; i < count; ++i) {
        const Photo& photo = photos[i];
        const Letterbox box = letterbox(samplePhoto(photo.file), m->inputSize());
        const auto path = folder.path() / (std::string(photo.file) + ".rgb");
        // The file is bare RGB bytes without a header; total() counts pixels, so it is multiplied
        // by 3. The temporary stream closes at the end of the statement, which completes the file
        // before node opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(box.square.data),
                   static_cast<std::streamsize>(box.square.total() * 3));
        // Paths are added in the same order as our own results, so that entry i of the reference
        // belongs to ours[i].
        inputs.append(" ").append(MediaFixtures::quoted(path));
        ours.push_back(detect(*m, box));
    }
    const std::string source = VELLORAN_SOURCE_DIR;
    const auto modelPath = MoveNetModel::installedPath(GetParam());
    std::string output;
    try {
        output = MediaFixtures::run(
            "NODE_PATH=" + MediaFixtures::quoted(source + "/.cache/tfjs/node_modules") + " node " +
            MediaFixtures::quoted(source + "/scripts/pose-reference/movenet.js") + " " +
            MediaFixtures::quoted(modelPath) + inputs);
    } catch (const std::runtime_error& e) {
        // A reference that cannot run fails the test instead of skipping it, so a missing setup is
        // noticed.
        FAIL() << "the TensorFlow.js reference did not run (run scripts/setup): " << e.what();
    }
    const auto reference = nlohmann::json::parse(output);
    ASSERT_EQ(reference.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(photos[i].file);
        for (int k = 0; k < 17; ++k) {
            // The reference lists each keypoint as y, x, score, so index 0 is compared with y and
            // index 1 with x.
            EXPECT_NEAR(ours[i][k].y, reference[i][k][0].get<double>(), 1e-4) << "keypoint " << k;
            EXPECT_NEAR(ours[i][k].x, reference[i][k][1].get<double>(), 1e-4) << "keypoint " << k;
            EXPECT_NEAR(ours[i][k].score, reference[i][k][2].get<double>(), 1e-4)
                << "keypoint " << k;
        }
    }
}

TEST(MoveNet, BlobIsRgbWithTheModelsOwnScaling)
{
    const auto m = model(MoveNetModel::Variant::lightning);
    const int side = m->inputSize();
    cv::Mat square(side, side, CV_8UC3, cv::Scalar(255, 0, 128)); // R, G, B
    const cv::Mat blob = m->makeBlob(square);
    // The blob is planar, with the channel in dimension 1: ptr(0, 0) is the whole red plane,
    // ptr(0, 1) green and ptr(0, 2) blue.
    ASSERT_EQ(blob.size[1], 3);
    // The graph computes x × 0.007843017578125 − 1 in float.
    EXPECT_FLOAT_EQ(blob.ptr<float>(0, 0)[0], 255 * 0.007843017578125f - 1);
    // The last value of the green plane: 0 × scale − 1 = −1.
    EXPECT_FLOAT_EQ(blob.ptr<float>(0, 1)[side * side - 1], -1.0f);
    // Index side + 3 is column 3 of row 1, so this also looks beyond the first row of the blue
    // plane.
    EXPECT_FLOAT_EQ(blob.ptr<float>(0, 2)[side + 3], 128 * 0.007843017578125f - 1);
}

TEST(MoveNet, LetterboxKeepsTheAspectAndMapsBackToTheImage)
{
    // A red dot drawn on a BGR picture of each shape is found in the square (in RGB) and the
    // square's position of it maps back to where it was drawn.
    struct Case {
        cv::Size size;
        cv::Point dot;
    };
    // One wide, one tall and one square picture: fitted into 256 they become 256 × 64, 64 × 256
    // and the full square, the last without margins.
    const Case cases[] = {
        {{640, 160}, {600, 40}}, {{120, 480}, {20, 450}}, {{300, 300}, {150, 30}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size);
        cv::Mat image(c.size, CV_8UC3, cv::Scalar(40, 40, 40));
        cv::circle(image, c.dot, 6, cv::Scalar(0, 0, 255), cv::FILLED);
        const Letterbox box = letterbox(image, 256);
        ASSERT_EQ(box.square.size(), cv::Size(256, 256));
        EXPECT_NEAR(static_cast<double>(box.contentWidth) / box.contentHeight,
                    static_cast<double>(c.size.width) / c.size.height, 0.02);
        // The margins are black, the content grey.
        EXPECT_EQ(box.square.at<cv::Vec3b>(0, 0) == cv::Vec3b(0, 0, 0),
                  box.contentX > 0 || box.contentY > 0);

        cv::Mat red;
        // The dot was drawn in BGR, so it has its high value in the first channel only if
        // letterbox swapped the channels. Otherwise nothing matches and the check of m00 fails.
        // The band leaves room for edges softened by resizing.
        cv::inRange(box.square, cv::Scalar(200, 0, 0), cv::Scalar(255, 60, 60), red);
        // With the flag true every matching pixel weighs 1, so m10 / m00 and m01 / m00 are the
        // dot's mean column and row.
        const cv::Moments moments = cv::moments(red, true);
        ASSERT_GT(moments.m00, 0);
        // Adding 0.5 moves from a pixel's index to its centre before dividing by the side.
        const cv::Point2d back = box.toImage((moments.m10 / moments.m00 + 0.5) / 256,
                                             (moments.m01 / moments.m00 + 0.5) / 256);
        // In the widest picture one pixel of the square covers 640 / 256 = 2.5 pixels, so the
        // tolerance is about one pixel of the square.
        EXPECT_NEAR(back.x * c.size.width, c.dot.x + 0.5, 2.5);
        EXPECT_NEAR(back.y * c.size.height, c.dot.y + 0.5, 2.5);
    }
}

TEST(MoveNet, RefusesAGraphThatIsNotMoveNet)
{
    // Copies of Lightning spoilt one way each.
    struct Case {
        std::string what;
        // Edits the parsed graph in place; message is a part of the error text that shows the
        // loader refused it for the intended reason.
        std::function<void(nlohmann::json&)> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"its heatmap heads missing",
         [](nlohmann::json& d) {
             // Tanh keeps the shape of every tensor, so the refusal cannot come from sizes that no
             // longer fit.
             for (auto& node : d["modelTopology"]["node"])
                 if (node["op"] == "Sigmoid")
                     node["op"] = "Tanh";
         },
         "head"},
        {"an input larger than any picture",
         [](nlohmann::json& d) {
             auto& inputs = d["signature"]["inputs"];
             auto& dims = inputs.begin().value()["tensorShape"]["dim"];
             // Both sides become 2^30, so the input is still square and only its size is wrong.
             dims[1]["size"] = dims[2]["size"] = "1073741824";
         },
         "square RGB image"},
        {"its input scaling going round in a loop",
         [](nlohmann::json& d) {
             auto& nodes = d["modelTopology"]["node"];
             std::string input;
             for (const auto& node : nodes)
                 if (node["op"] == "Placeholder")
                     input = node["name"];
             // Takes the input away from its real readers, leaving node a as its only one. This
             // must come before the two nodes are added, or a's own input would be renamed as
             // well.
             for (auto& node : nodes)
                 for (auto& name : node["input"])
                     if (name == input)
                         name = "elsewhere";
             // From the input the path now runs a, b, a, b and so on, because each of the two
             // nodes reads the other.
             nodes.push_back({{"name", "a"}, {"op", "Identity"}, {"input", {input, "b"}}});
             nodes.push_back({{"name", "b"}, {"op", "Identity"}, {"input", {"a"}}});
         },
         "input scaling"},
        {"a tensor numbered past any integer",
         [](nlohmann::json& d) {
             for (auto& node : d["modelTopology"]["node"])
                 if (node["op"] == "Sub") {
                     // The part after the colon numbers an output of the named node. Twenty nines
                     // exceed even an unsigned 64-bit integer, and the loader must answer with its
                     // own error type, not one from the number conversion.
                     node["input"][1] =
                         node["input"][1].get<std::string>() + ":99999999999999999999";
                     break;
                 }
         },
         "input scaling"},
        {"a sum of two layers that do not fit together",
         [](nlohmann::json& d) {
             // The first sum of the backbone made to add the first convolution's output, of
             // another size and channel count.
             std::string first;
             for (auto& node : d["modelTopology"]["node"]) {
                 const std::string op = node["op"];
                 // Searching for a part of the op's name also finds variants of a convolution. The
                 // first one must be listed before the sum that is to read it.
                 if (first.empty() && op.find("Conv") != std::string::npos)
                     first = node["name"];
                 if (op == "AddV2" && !first.empty()) {
                     node["input"][1] = first;
                     break;
                 }
             }
         },
         "does not run"},
    };
    const auto source = MoveNetModel::installedPath(MoveNetModel::Variant::lightning);
    const nlohmann::json original = nlohmann::json::parse(std::ifstream(source));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        // Each case spoils a fresh copy, so no change carries over to the next one.
        nlohmann::json document = original;
        c.spoil(document);
        std::ofstream(folder.path() / "movenet.json") << document.dump();
        // The weights are copied unchanged, so the edited graph is the only reason to refuse.
        std::filesystem::copy_file(source.parent_path() / "movenet-lightning.bin",
                                   folder.path() / "movenet-lightning.bin");
        // A loop in the graph must end in a refusal, not hang the loader.
        auto loading = std::async(
            std::launch::async, [&] { return MoveNetModel::load(folder.path() / "movenet.json"); });
        if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the loader did not finish";
            // A future from std::async waits for its task when destroyed, so leaving the test
            // normally would hang on the stuck loader.
            std::abort();
        }
        try {
            // get() rethrows the loader's exception on this thread. One of another type passes the
            // handler below, and GoogleTest reports it as a failure.
            loading.get();
            ADD_FAILURE() << "loaded";
        } catch (const TfjsGraphModelError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
        }
    }
}
