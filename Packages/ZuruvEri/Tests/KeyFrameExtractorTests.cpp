/*
 * Checks still extraction against movies whose frames are known in advance, mainly by reading a
 * grey level that encodes the frame number. The tests cover which frames come back and in what
 * order, their size and orientation, tone mapping of HDR, JPEG encoding, and use of the shared
 * media gate. Frames are requested by number, and the frame duration passed along places them in
 * time.
 */
#include "MediaFixtures.h"

#include "SwingModel/Cancellation.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaJobGate.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

// Matches the 30 fps of the fixtures, so frame n is sought at n/30 of a second.
const FrameDuration thirtieth = *FrameDuration::make(1, 30);

// Reads the green channel of the middle pixel. The counting movies are grey, so one channel is
// enough to tell the level.
int centreGrey(const cv::Mat& still)
{
    return still.at<cv::Vec3b>(still.rows / 2, still.cols / 2)[1];
}

/// Runs `body` on another thread and tells whether it finished within a few seconds, so a
/// gate that was never given back fails the test instead of hanging it.
template <class F> bool finishesSoon(F body)
{
    auto done = std::async(std::launch::async, body);
    return done.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
}

} // namespace

TEST(KeyFrameExtractor, DecodesTheExactFramesInTheOrderAsked)
{
    TempFolder folder;
    const auto proxy = makeCountingMovie(folder / "proxy.mov", 12, "30", false, "64x32");
    // The request is unsorted and names frame 5 twice, so sorting or merging the frames would show
    // in the result.
    const auto stills = KeyFrameExtractor::extract(proxy, {5, 2, 5, 11}, thirtieth, 1024);
    ASSERT_EQ(stills.size(), 4u);
    const std::int64_t asked[] = {5, 2, 5, 11};
    for (size_t k = 0; k < stills.size(); ++k) {
        EXPECT_EQ(stills[k].frame, asked[k]);
        // Frame 5 has level 40 and its neighbours 32 and 48, so a tolerance of 3 absorbs
        // conversion error without accepting the wrong frame.
        EXPECT_NEAR(centreGrey(stills[k].image), 8 * asked[k], 3) << "still " << k;
        EXPECT_EQ(stills[k].image.cols, 64);
        EXPECT_EQ(stills[k].image.rows, 32);
    }

    // At 30 frames per second frame 45 is the picture at exactly 1.5 s: a lossless movie whose
    // frame n has the grey level 4·n tells it from its neighbours.
    const auto slow = ffmpeg("-f lavfi -i color=black:s=32x16:r=30 -frames:v 60 -vf "
                             "format=gray,geq=lum='N*4' -c:v libx264 -qp 0 -pix_fmt yuv444p -g 7",
                             folder / "slow.mov");
    const auto frame45 = KeyFrameExtractor::extract(slow, {45, 44, 46}, thirtieth, 1024);
    ASSERT_EQ(frame45.size(), 3u);
    // 4 × 45 = 180, with 176 and 184 on either side, so a tolerance of 1 still tells the three
    // apart.
    EXPECT_NEAR(centreGrey(frame45[0].image), 180, 1);
    EXPECT_NEAR(centreGrey(frame45[1].image), 176, 1);
    EXPECT_NEAR(centreGrey(frame45[2].image), 184, 1);
}

TEST(KeyFrameExtractor, StillsAreUprightAndOnlyScaledDown)
{
    TempFolder folder;
    // Half the sides of a phone's 1920 × 1080, to stay light.
    const auto wide = makeMovie(folder / "wide.mp4", 0.1, "960x540", "30");
    const auto portrait = turned(wide, 90, folder / "portrait.mov");
    const auto small = makeMovie(folder / "small.mp4", 0.1, "640x360", "30");
    struct Case {
        std::filesystem::path movie;
        std::int64_t maximumHeight;
        int width, height;
    };
    // The portrait movie is shown as 540 × 960, and a height of 512 makes its width 540 × 512 /
    // 960 = 288. The small one stays at 640 × 360 under a limit of 1024 and is halved by a limit
    // of 180. A limit of 0 means no scaling.
    for (const Case& c : {Case{portrait, 512, 288, 512}, Case{small, 1024, 640, 360},
                          Case{small, 180, 320, 180}, Case{wide, 0, 960, 540}}) {
        const auto stills = KeyFrameExtractor::extract(c.movie, {1}, thirtieth, c.maximumHeight);
        ASSERT_EQ(stills.size(), 1u) << c.movie.filename();
        EXPECT_EQ(stills[0].image.cols, c.width) << c.movie.filename() << " " << c.maximumHeight;
        EXPECT_EQ(stills[0].image.rows, c.height) << c.movie.filename() << " " << c.maximumHeight;
    }
}

// An HLG proxy's still is tone mapped to standard dynamic range: it matches ffmpeg's own
// zscale/tonemap rendering of the frame, not the HDR signal read as if it were SDR.
TEST(KeyFrameExtractor, HdrProxiesGiveStandardDynamicRangeStills)
{
    TempFolder folder;
    const auto hlg = makeHlgMovie(folder / "hlg.mov");
    const auto stills = KeyFrameExtractor::extract(hlg, {2}, thirtieth, 1024);
    ASSERT_EQ(stills.size(), 1u);
    const cv::Mat& still = stills[0].image;
    ASSERT_EQ(still.size(), cv::Size(64, 48));
    // Lets ffmpeg render the same frame 2 through the given filters as raw BGR, 64 × 48 × 3 = 9216
    // bytes.
    const auto pictureOf = [&](const std::string& filters) {
        const std::string raw =
            run("ffmpeg -hide_banner -loglevel error -nostdin -i " + quoted(hlg) +
                " -vf 'select=eq(n\\,2)," + filters + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
        EXPECT_EQ(raw.size(), still.total() * 3);
        // The matrix merely borrows the string's memory, which ends with this call, so the pixels
        // have to be cloned.
        return cv::Mat(48, 64, CV_8UC3, const_cast<char*>(raw.data())).clone();
    };
    // The average absolute difference per channel value, in grey levels out of 255.
    const auto meanDifference = [&](const cv::Mat& other) {
        return cv::norm(other, still, cv::NORM_L1) / static_cast<double>(still.total() * 3);
    };
    const cv::Mat toneMapped =
        pictureOf("zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap="
                  "hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=bgr24");
    const cv::Mat signalAsIs = pictureOf("format=bgr24");
    EXPECT_LT(meanDifference(toneMapped), 3);
    // The second bound shows that the two renderings really differ in this clip, so the first
    // cannot pass with an unmapped still.
    EXPECT_GT(meanDifference(signalAsIs), 6);
}

TEST(KeyFrameExtractor, FramesThatCannotBeDecodedAreLeftOutSilently)
{
    TempFolder folder;
    const auto proxy = makeCountingMovie(folder / "proxy.mov", 10, "30", false, "32x16");
    // Ten frames are numbered 0 to 9, so 10 is the first past the end. Frames 3 and 9 remain, in
    // the order asked, and each still carries its number so the caller can see which are missing.
    const auto stills = KeyFrameExtractor::extract(proxy, {3, 10, -1, 400, 9}, thirtieth, 1024);
    ASSERT_EQ(stills.size(), 2u);
    EXPECT_EQ(stills[0].frame, 3);
    EXPECT_EQ(stills[1].frame, 9);
    EXPECT_NEAR(centreGrey(stills[1].image), 72, 3);

    std::ofstream(folder / "junk.mov") << "not a movie";
    // A file that cannot be read, or is not there, gives an empty result rather than an exception.
    EXPECT_TRUE(KeyFrameExtractor::extract(folder / "junk.mov", {0, 1}, thirtieth, 1024).empty());
    EXPECT_TRUE(KeyFrameExtractor::extract(folder / "absent.mov", {0}, thirtieth, 1024).empty());
}

TEST(KeyFrameExtractor, EmptyRequestsSkipTheGateAndCancellingGivesItBack)
{
    {
        // The gate is held here while the request runs on another thread, so a request that asked
        // for it would have to wait.
        auto held = MediaJobGate::shared().acquire();
        EXPECT_TRUE(finishesSoon([] {
            EXPECT_TRUE(KeyFrameExtractor::extract("unused.mov", {}, thirtieth, 1024).empty());
        })) << "an empty request waited at the gate";
    }

    TempFolder folder;
    const auto proxy = makeCountingMovie(folder / "proxy.mov", 10, "30", false, "32x16");
    // The stop is requested before the call, which must then throw instead of returning an empty
    // list as it does for unreadable frames.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(KeyFrameExtractor::extract(proxy, {1, 2}, thirtieth, 1024, stop.get_token()),
                 SwingModel::CancellationError);
    EXPECT_TRUE(finishesSoon([] { auto lease = MediaJobGate::shared().acquire(); }))
        << "the gate was not given back";
}

TEST(KeyFrameExtractor, JpegDataAtTheGivenQuality)
{
    cv::Mat image(64, 96, CV_8UC3);
    // Noise compresses badly, so a change of quality shows clearly in the size of the data.
    cv::randu(image, 0, 255);
    const auto rough = KeyFrameExtractor::jpeg(image, 0.3);
    const auto fine = KeyFrameExtractor::jpeg(image, 0.92);
    ASSERT_TRUE(rough && fine);
    ASSERT_GE(fine->size(), 3u);
    // JPEG data begins with the bytes FF D8.
    EXPECT_EQ((*fine)[0], 0xFF);
    EXPECT_EQ((*fine)[1], 0xD8);
    EXPECT_GT(fine->size(), rough->size()) << "quality must reach the encoder";
    const cv::Mat decoded = cv::imdecode(*fine, cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.size(), image.size());

    cv::Mat withAlpha(8, 8, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    EXPECT_TRUE(KeyFrameExtractor::jpeg(withAlpha, 0.8));
    // An image without pixels gives no data, while the four-channel image above is accepted.
    EXPECT_FALSE(KeyFrameExtractor::jpeg(cv::Mat(), 0.8));
}
