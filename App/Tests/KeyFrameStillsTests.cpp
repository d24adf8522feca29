#include "App/KeyFrameStills.h"

#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

using namespace App;

// A still is the picture of its own frame, also where the frame is a leading picture of a key
// frame (shown before it, decoded after it from the group before).
TEST(KeyFrameStills, EachStillShowsItsOwnFrameInMoviesWithOpenGroups)
{
    const auto thirtieth = *SwingModel::FrameDuration::make(1, 30);
    // Every frame of the two groups around key frame 16, last first so that every one seeks.
    std::vector<std::int64_t> frames;
    for (std::int64_t frame = 23; frame >= 8; --frame)
        frames.push_back(frame);
    for (const auto& [codec, extension] :
         {std::pair{"libx265", "mov"}, std::pair{"libx264", "mp4"}}) {
        SCOPED_TRACE(codec);
        const auto movie = MediaFixtures::openGroupNumberedMovie(codec, extension);
        const auto stills = ExtractedKeyFrameStills().stills(movie, frames, thirtieth, 32, 0.9, {});
        ASSERT_EQ(stills.size(), frames.size());
        for (std::size_t k = 0; k < stills.size(); ++k) {
            EXPECT_EQ(stills[k].frame, frames[k]);
            ASSERT_TRUE(stills[k].jpeg);
            const cv::Mat grey = cv::imdecode(*stills[k].jpeg, cv::IMREAD_GRAYSCALE);
            ASSERT_FALSE(grey.empty());
            EXPECT_EQ(MediaFixtures::drawnNumber(grey.data, static_cast<int>(grey.step[0]),
                                                 grey.cols, grey.rows, 1),
                      frames[k]);
        }
    }
}
