#pragma once

#include "VelloranBuildPaths.h"

#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace PoseTestSupport {

/// A photograph of people from the opencv-doc samples that scripts/setup installs.
inline cv::Mat samplePhoto(const std::string& name)
{
    const std::string path = std::string(VELLORAN_TEST_DATA_DIR) + "/opencv/" + name;
    cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    if (image.empty())
        ADD_FAILURE() << "missing " << path << " (run scripts/setup)";
    return image;
}

/// Where scripts/setup installs the test photographs.
inline std::string samplePath(const std::string& name)
{
    return std::string(VELLORAN_TEST_DATA_DIR) + "/opencv/" + name;
}

} // namespace PoseTestSupport
