/*
 * Turns labelled pictures of a club into a keypoint dataset and converts that dataset to and from
 * JSON. `file` makes one image entry and one annotation per label, scaling the grip and head from
 * fractions of the picture to pixels. The `Coding` specialisations then handle each record, with
 * the file's own coding passing its lists on to those of the images, annotations and categories.
 * Encoding and decoding spell the same keys separately, so a renamed key has to change on both
 * sides.
 */
#include "AnalysisCore/ShaftDataset.h"
#include "SwingModel/JsonCoding.h"

#include <algorithm>

namespace AnalysisCore::ShaftDataset {

Category clubCategory()
{
    // The single bone joins keypoints 1 and 2, counted from 1, while the names are read from
    // indexes 0 and 1.
    return {categoryID,
            std::string(categoryName),
            {std::string(keypointNames[0]), std::string(keypointNames[1])},
            {{1, 2}}};
}

std::optional<File> file(const std::vector<Label>& from)
{
    if (from.empty())
        return std::nullopt;
    File out;
    out.categories = {clubCategory()};
    std::int64_t id = 0;
    for (const auto& label : from) {
        // Ids start at 1 and serve both the image and its annotation, which is how the two are
        // matched.
        ++id;
        const double w = static_cast<double>(label.size.width());
        const double h = static_cast<double>(label.size.height());
        const auto& grip = label.placement.grip;
        const auto& head = label.placement.head;

        out.images.push_back({id, label.fileName, label.size.width(), label.size.height()});

        // Padding follows the shorter side and is the same in both directions: a 1000 by 500
        // picture gets 500 * boxPadding pixels. It keeps a club lying exactly level or upright
        // from getting a box with almost no thickness.
        const double pad = std::min(w, h) * boxPadding;
        // The four edges are held to the picture, as the padding can push them past its border.
        const double x = std::max(std::min(grip.x, head.x) * w - pad, 0.0);
        const double y = std::max(std::min(grip.y, head.y) * h - pad, 0.0);
        const double right = std::min(std::max(grip.x, head.x) * w + pad, w);
        const double bottom = std::min(std::max(grip.y, head.y) * h + pad, h);
        // Keeps the size at 1 pixel or more even when clamping leaves the right edge at or before
        // the left.
        const double boxWidth = std::max(right - x, 1.0);
        const double boxHeight = std::max(bottom - y, 1.0);

        // The keypoints form a flat list of three values per point, grip first. In a 1000 by 500
        // picture a grip at (0.5, 0.2) is written as 500, 100, 2. The last value is the number of
        // keypoints.
        out.annotations.push_back({id,
                                   id,
                                   categoryID,
                                   {x, y, boxWidth, boxHeight},
                                   boxWidth * boxHeight,
                                   0,
                                   {grip.x * w, grip.y * h, 2, head.x * w, head.y * h, 2},
                                   2});
    }
    return out;
}

} // namespace AnalysisCore::ShaftDataset

namespace SwingModel {

namespace DS = AnalysisCore::ShaftDataset;

Json Coding<DS::Image>::encode(const DS::Image& v)
{
    return ObjectEncoder()
        .field("id", v.id)
        .field("file_name", v.file_name)
        .field("width", v.width)
        .field("height", v.height)
        .done();
}

DS::Image Coding<DS::Image>::decode(const Decoder& d)
{
    // The values fill the struct by position, so these reads must keep the order of its members.
    return {d.decode<std::int64_t>("id"), d.decode<std::string>("file_name"),
            d.decode<std::int64_t>("width"), d.decode<std::int64_t>("height")};
}

Json Coding<DS::Annotation>::encode(const DS::Annotation& v)
{
    return ObjectEncoder()
        .field("id", v.id)
        .field("image_id", v.image_id)
        .field("category_id", v.category_id)
        .field("bbox", v.bbox)
        .field("area", v.area)
        .field("iscrowd", v.iscrowd)
        .field("keypoints", v.keypoints)
        .field("num_keypoints", v.num_keypoints)
        .done();
}

DS::Annotation Coding<DS::Annotation>::decode(const Decoder& d)
{
    return {d.decode<std::int64_t>("id"),
            d.decode<std::int64_t>("image_id"),
            d.decode<std::int64_t>("category_id"),
            d.decode<std::vector<double>>("bbox"),
            d.decode<double>("area"),
            d.decode<std::int64_t>("iscrowd"),
            d.decode<std::vector<double>>("keypoints"),
            d.decode<std::int64_t>("num_keypoints")};
}

Json Coding<DS::Category>::encode(const DS::Category& v)
{
    Json skeleton = Json::array();
    // Each bone becomes a two-number array, the shape that `decode` checks for.
    for (const auto& [a, b] : v.skeleton)
        skeleton.push_back(Json::array({a, b}));
    return ObjectEncoder()
        .field("id", v.id)
        .field("name", v.name)
        .field("keypoints", v.keypoints)
        .raw("skeleton", std::move(skeleton))
        .done();
}

DS::Category Coding<DS::Category>::decode(const Decoder& d)
{
    DS::Category out{d.decode<std::int64_t>("id"),
                     d.decode<std::string>("name"),
                     d.decode<std::vector<std::string>>("keypoints"),
                     {}};
    for (const auto& pair : d.child("skeleton").elements()) {
        // Read as a list of any length first, so that a bone with one or three ends is reported as
        // corrupted data before the ends are indexed.
        const auto ends = pair.decodeValue<std::vector<std::int64_t>>();
        if (ends.size() != 2)
            pair.throwDataCorrupted("A skeleton bone joins exactly two keypoints.");
        out.skeleton.push_back({ends[0], ends[1]});
    }
    return out;
}

Json Coding<DS::File>::encode(const DS::File& v)
{
    return ObjectEncoder()
        .field("images", v.images)
        .field("annotations", v.annotations)
        .field("categories", v.categories)
        .done();
}

DS::File Coding<DS::File>::decode(const Decoder& d)
{
    return {d.decode<std::vector<DS::Image>>("images"),
            d.decode<std::vector<DS::Annotation>>("annotations"),
            d.decode<std::vector<DS::Category>>("categories")};
}

} // namespace SwingModel
