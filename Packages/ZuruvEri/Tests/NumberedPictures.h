#pragma once

// Reading back the numbers that the pictures of `makeNumberedMovie` show.

#include "MediaFixtures.h"

#include "ZuruvEri/VideoFrameReader.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <ostream>
#include <vector>

namespace SwingModel {
// A frame duration as the fraction it is, in a failure's words.
[[maybe_unused]] static void PrintTo(const FrameDuration& duration, std::ostream* out)
{
    *out << duration.value() << "/" << duration.timescale() << " s";
}
} // namespace SwingModel

namespace MediaFixtures {

inline int numberOf(const ZuruvEri::VideoFrame& picture, int pixelBytes)
{
    const AVFrame& image = *picture.image;
    return drawnNumber(image.data[0], image.linesize[0], image.width, image.height, pixelBytes);
}

inline int numberOf(const cv::Mat& image)
{
    return drawnNumber(image.data, static_cast<int>(image.step[0]), image.cols, image.rows,
                       static_cast<int>(image.elemSize()));
}

/// What `picturesIn` gives for a picture wholly black: what stands for a picture missing from
/// a recording, and picture 0, which shows no stripe.
inline constexpr int blackPicture = -1;

/// What a picture shows (any of grey, BGR, RGB, BGRA, RGBA): its number, or `blackPicture`.
inline int pictureIn(const cv::Mat& image)
{
    double brightest = 0;
    cv::minMaxLoc(image.reshape(1), nullptr, &brightest);
    return brightest < 48 ? blackPicture : numberOf(image);
}

/// What every picture of a movie shows, decoded from its start: its number, or `blackPicture`.
inline std::vector<int> picturesIn(const std::filesystem::path& movie)
{
    ZuruvEri::VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::vector<int> pictures;
    while (const auto picture = reader.next()) {
        const AVFrame& image = *picture->image;
        pictures.push_back(pictureIn(cv::Mat(image.height, image.width, CV_8UC1, image.data[0],
                                             static_cast<std::size_t>(image.linesize[0]))));
    }
    return pictures;
}

/// The numbers of every picture of a movie, decoded from its start.
inline std::vector<int> numbersIn(const std::filesystem::path& movie)
{
    ZuruvEri::VideoFrameReader reader(movie, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
    std::vector<int> numbers;
    while (const auto picture = reader.next())
        numbers.push_back(numberOf(*picture, 1));
    return numbers;
}

} // namespace MediaFixtures
