#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/ShaftPlacement.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AnalysisCore {

/// Drawn shafts as training data for a club detector: one document in the COCO keypoint format
/// with an image and one object per labelled frame, the object carrying the grip and head in
/// pixels and a box around them. Field names are the format's own keys.
namespace ShaftDataset {

inline constexpr std::string_view categoryName = "club";
inline constexpr std::int64_t categoryID = 1;
inline constexpr std::array<std::string_view, 2> keypointNames = {"grip", "head"};
/// Margin around the keypoints on every side of the box, as a fraction of the shorter side.
inline constexpr double boxPadding = 0.012;

/// One labelled frame: where its still is, its size, and the shaft drawn on it.
struct Label {
    /// Relative to the dataset folder.
    std::string fileName;
    SwingModel::DisplaySize size;
    /// Only the grip and head are used.
    SwingModel::ShaftPlacement placement;

    bool operator==(const Label&) const = default;
};

struct Image {
    std::int64_t id = 0;
    std::string file_name;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const Image&) const = default;
};

struct Annotation {
    std::int64_t id = 0;
    std::int64_t image_id = 0;
    std::int64_t category_id = 0;
    /// x, y, width, height in pixels.
    std::vector<double> bbox;
    double area = 0;
    std::int64_t iscrowd = 0;
    /// Grip x, y, visibility, then head x, y, visibility; visibility 2 is labelled and visible.
    std::vector<double> keypoints;
    std::int64_t num_keypoints = 0;

    bool operator==(const Annotation&) const = default;
};

struct Category {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::string> keypoints;
    /// Pairs of keypoints joined by a bone, numbered from 1.
    std::vector<std::array<std::int64_t, 2>> skeleton;

    bool operator==(const Category&) const = default;
};

struct File {
    std::vector<Image> images;
    std::vector<Annotation> annotations;
    std::vector<Category> categories;

    bool operator==(const File&) const = default;
};

/// The one category of every document: the club, grip joined to head.
Category clubCategory();

/// The document for the labels, ids counting from 1 in their order; nothing for no labels.
/// Boxes are padded, clamped to the image and at least one pixel wide and high; keypoints are
/// not clamped.
std::optional<File> file(const std::vector<Label>& from);

} // namespace ShaftDataset

} // namespace AnalysisCore

template <> struct SwingModel::Coding<AnalysisCore::ShaftDataset::Image> {
    static Json encode(const AnalysisCore::ShaftDataset::Image& v);
    static AnalysisCore::ShaftDataset::Image decode(const Decoder& d);
};

template <> struct SwingModel::Coding<AnalysisCore::ShaftDataset::Annotation> {
    static Json encode(const AnalysisCore::ShaftDataset::Annotation& v);
    static AnalysisCore::ShaftDataset::Annotation decode(const Decoder& d);
};

template <> struct SwingModel::Coding<AnalysisCore::ShaftDataset::Category> {
    static Json encode(const AnalysisCore::ShaftDataset::Category& v);
    static AnalysisCore::ShaftDataset::Category decode(const Decoder& d);
};

template <> struct SwingModel::Coding<AnalysisCore::ShaftDataset::File> {
    static Json encode(const AnalysisCore::ShaftDataset::File& v);
    static AnalysisCore::ShaftDataset::File decode(const Decoder& d);
};
