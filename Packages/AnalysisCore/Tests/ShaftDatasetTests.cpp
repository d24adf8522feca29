/*
 * Checks the export of labelled club shafts to an annotation file with images, annotations and one
 * category. Labels hold normalized points and a picture size; the export turns them into pixel
 * keypoints and a padded box, numbers the entries and is then written to JSON and read back. The
 * geometry, the numbering and the JSON form each have their own test.
 */
#include "AnalysisCore/ShaftDataset.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using SwingModel::DisplaySize;
using SwingModel::Json;
using SwingModel::NormalizedPoint;

namespace {

ShaftDataset::Label label(std::string fileName, std::int64_t width, std::int64_t height,
                          NormalizedPoint grip, NormalizedPoint head)
{
    // The size must be one that make accepts, because its result is dereferenced at once. The
    // placement is a user's own, on frame 3.
    return {std::move(fileName), *DisplaySize::make(width, height), {3, grip, head, false}};
}

TEST(ShaftDataset, BoxesArePaddedClampedAndAtLeastOnePixel)
{
    struct Case {
        const char* what;
        ShaftDataset::Label label;
        std::vector<double> bbox;
        double area;
        std::vector<double> keypoints;
    };
    // For a.jpg the padding is 0.012 * 1000 = 12 pixels, so x runs from 1000 - 12 = 988 to 1500 +
    // 12 = 1512, a width of 524. For c.jpg it is 0.36, which gives a side of 0.72; the side is
    // raised to 1 but the corner stays at 20 - 0.36 = 19.64, so the box is not centred again. For
    // d.jpg the right edge, 1106, is cut to 1000, giving a width of 206.
    const Case cases[] = {
        {"padded by 0.012 of the shorter side",
         label("a.jpg", 2000, 1000, {0.5, 0.25}, {0.75, 0.9}),
         {988, 238, 524, 674},
         353176,
         {1000, 250, 2, 1500, 900, 2}},
        {"clamped at both sides",
         label("b.jpg", 1000, 1000, {0, 0.5}, {0.995, 0.5}),
         {0, 488, 1000, 24},
         24000,
         {0, 500, 2, 995, 500, 2}},
        {"raised to one pixel",
         label("c.jpg", 40, 30, {0.5, 0.5}, {0.5, 0.5}),
         {19.64, 14.64, 1, 1},
         1,
         {20, 15, 2, 20, 15, 2}},
        {"head beyond the edge: keypoint kept, box clamped",
         label("d.jpg", 1000, 500, {0.8, 0.5}, {1.1, 0.4}),
         {794, 194, 206, 62},
         206 * 62,
         {800, 250, 2, 1100, 200, 2}},
        {"head above the grip and to its left",
         label("e.jpg", 100, 200, {0.6, 0.8}, {0.2, 0.1}),
         {18.8, 18.8, 42.4, 142.4},
         42.4 * 142.4,
         {60, 160, 2, 20, 20, 2}},
    };
    for (const auto& c : cases) {
        const auto file = ShaftDataset::file({c.label});
        ASSERT_TRUE(file) << c.what;
        ASSERT_EQ(file->annotations.size(), 1u);
        const auto& a = file->annotations[0];
        ASSERT_EQ(a.bbox.size(), 4u) << c.what;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(a.bbox[i], c.bbox[i], 1e-9) << c.what << " bbox " << i;
        // The area is that of the box after clamping and raising, not of the raw extent.
        EXPECT_NEAR(a.area, c.area, 1e-6) << c.what;
        ASSERT_EQ(a.keypoints.size(), 6u) << c.what;
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(a.keypoints[i], c.keypoints[i], 1e-9) << c.what << " keypoint " << i;
    }
}

TEST(ShaftDataset, OneImageAndAnnotationPerLabelInOrder)
{
    // Without labels there is no file at all, rather than one with empty lists.
    EXPECT_EQ(ShaftDataset::file({}), std::nullopt);

    // A suggested placement on another frame must be exported like the others, neither skipped nor
    // moved.
    auto suggested = label("images/B-00002.jpg", 640, 480, {0.5, 0.5}, {0.6, 0.7});
    suggested.placement.isSuggested = true;
    suggested.placement.frame = 2;
    const auto file = ShaftDataset::file(
        {label("images/A-00007.jpg", 1920, 1080, {0.4, 0.4}, {0.5, 0.8}), suggested,
         label("images/A-00001.jpg", 1280, 720, {0.1, 0.1}, {0.2, 0.2})});
    ASSERT_TRUE(file);
    ASSERT_EQ(file->images.size(), 3u);
    ASSERT_EQ(file->annotations.size(), 3u);
    // IDs come from the place in the input, not from the number in the file name: A-00001 is third
    // and gets ID 3.
    EXPECT_EQ(file->images[0], (ShaftDataset::Image{1, "images/A-00007.jpg", 1920, 1080}));
    EXPECT_EQ(file->images[1], (ShaftDataset::Image{2, "images/B-00002.jpg", 640, 480}));
    EXPECT_EQ(file->images[2], (ShaftDataset::Image{3, "images/A-00001.jpg", 1280, 720}));
    for (std::int64_t i = 0; i < 3; ++i) {
        const auto& a = file->annotations[std::size_t(i)];
        EXPECT_EQ(a.id, i + 1);
        EXPECT_EQ(a.image_id, i + 1);
        EXPECT_EQ(a.category_id, 1);
        EXPECT_EQ(a.iscrowd, 0);
        EXPECT_EQ(a.num_keypoints, 2);
    }
    // The skeleton counts keypoints from 1, so {1, 2} joins grip to head.
    EXPECT_EQ(file->categories,
              (std::vector<ShaftDataset::Category>{{1, "club", {"grip", "head"}, {{1, 2}}}}));
}

TEST(ShaftDataset, JsonUsesTheFormatsKeysAndReadsBack)
{
    const auto file =
        *ShaftDataset::file({label("images/S-00004.jpg", 2000, 1000, {0.5, 0.25}, {0.75, 0.9})});
    const Json json = SwingModel::toJson(file);
    const Json expected = Json::parse(R"({
        "images": [{"id": 1, "file_name": "images/S-00004.jpg", "width": 2000, "height": 1000}],
        "annotations": [{"id": 1, "image_id": 1, "category_id": 1,
                         "bbox": [988.0, 238.0, 524.0, 674.0], "area": 353176.0, "iscrowd": 0,
                         "keypoints": [1000.0, 250.0, 2.0, 1500.0, 900.0, 2.0],
                         "num_keypoints": 2}],
        "categories": [{"id": 1, "name": "club", "keypoints": ["grip", "head"],
                        "skeleton": [[1, 2]]}]
    })");
    // JSON equality takes 1 and 1.0 as the same number, so this line alone would not notice
    // integers written as floating point; the type checks below do.
    EXPECT_EQ(json, expected) << json.dump(2);
    // Integers stay integers in the document.
    EXPECT_TRUE(json["images"][0]["width"].is_number_integer());
    EXPECT_TRUE(json["categories"][0]["skeleton"][0][0].is_number_integer());

    EXPECT_EQ(SwingModel::fromJson<ShaftDataset::File>(json), file);

    // Each broken document starts from a copy of the good one, so a single change must cause the
    // error. Here a required key is gone.
    Json missing = json;
    missing["annotations"][0].erase("iscrowd");
    EXPECT_THROW(SwingModel::fromJson<ShaftDataset::File>(missing), SwingModel::DecodingError);
    Json badBone = json;
    // A bone joins exactly two keypoints, so a third entry must be refused rather than dropped.
    badBone["categories"][0]["skeleton"][0] = Json::array({1, 2, 3});
    EXPECT_THROW(SwingModel::fromJson<ShaftDataset::File>(badBone), SwingModel::DecodingError);
}

} // namespace
