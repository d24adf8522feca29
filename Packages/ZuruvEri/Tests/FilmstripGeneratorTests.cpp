/*
 * Generates filmstrips from small movies and judges them by decoding the HEIC file again with
 * libheif. A strip is a single image of equally wide tiles, 72 pixels high, placed in time order,
 * so a tile's pixels are found by multiplying its index by the tile width. Sizes reported by the
 * generator are checked against the decoded image, and colours against known grey levels or stills
 * from another extractor. Failed runs must leave both an existing strip and the shared job gate as
 * they were.
 */
#include "MediaFixtures.h"

#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaJobGate.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::DisplaySize;

namespace {

const FilmstripGenerator generator({.threads = 1});

/// The strip as decoded by libheif: width, height and interleaved RGB rows.
struct Decoded {
    // A failed decode leaves the size at zero and the bytes empty. Tests that read pixels
    // therefore assert the width first, as the accessor does no range check.
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    int green(int x, int y) const { return rgb[size_t((y * width + x) * 3 + 1)]; }
};

Decoded decodeHeic(const std::filesystem::path& file)
{
    Decoded out;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // Each step needs the result of the one before, and the chain stops at the first failure. The
    // clean-up after it runs either way.
    if (heif_context_read_from_file(context, file.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                .code == heif_error_Ok) {
        out.width = heif_image_get_width(image, heif_channel_interleaved);
        out.height = heif_image_get_height(image, heif_channel_interleaved);
        int stride = 0;
        const std::uint8_t* plane =
            heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        // The decoder's rows may be padded to `stride`, so only the first width × 3 bytes of each
        // are kept, giving tightly packed rows.
        for (int y = 0; y < out.height; ++y)
            out.rgb.insert(out.rgb.end(), plane + y * stride, plane + y * stride + out.width * 3);
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return out;
}

} // namespace

TEST(FilmstripGenerator, TileWidthFollowsTheUprightAspect)
{
    struct Case {
        double width, height;
        std::optional<std::int64_t> expected;
    };
    // The width is 72 times the aspect ratio, rounded and at least 1: 1920 × 1080 gives 128 and
    // 1080 × 1920 gives 40.5, so 41. A negative side counts by its size. A zero height or an
    // enormous width has no usable answer.
    for (const Case& c : {Case{1920, 1080, 128}, Case{1080, 1920, 41}, Case{-1920, 1080, 128},
                          Case{1, 1000, 1}, Case{1e9, 1, std::nullopt}, Case{1, 0, std::nullopt}})
        EXPECT_EQ(FilmstripGenerator::tileWidth(c.width, c.height), c.expected)
            << c.width << "x" << c.height;
}

// Tile i shows the picture i/n of the way through, left to right.
TEST(FilmstripGenerator, DrawsTilesInTimeOrderIntoOneHeicImage)
{
    TempFolder folder;
    const auto proxy = makeCountingMovie(folder / "proxy.mov", 30, "30", false, "128x72");
    const auto destination = folder / "filmstrip.heic";
    const FilmstripResult result = generator.generate(proxy, 60, destination);
    EXPECT_EQ(result.url, destination);
    EXPECT_EQ(result.thumbnailCount, 60);
    EXPECT_EQ(result.thumbnailSize, *DisplaySize::make(128, 72));

    const Decoded strip = decodeHeic(destination);
    ASSERT_EQ(strip.width, 7680);
    ASSERT_EQ(strip.height, 72);
    // Sixty tiles over 30 frames show each frame twice, so tile 17 shows frame 8 with grey 64.
    // Sampling the middle of the tile avoids blending with its neighbours at the edges.
    for (int i : {0, 1, 2, 17, 30, 59})
        EXPECT_NEAR(strip.green(i * 128 + 64, 36), 8 * (i / 2), 5) << "tile " << i;
    // Just the proxy and the strip may remain, with no temporary file beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(FilmstripGenerator, ClampsTheTileCountAndKeepsPortraitTilesUpright)
{
    TempFolder folder;
    const auto wide = makeMovie(folder / "wide.mov", 0.3, "64x48", "30", "libx265");
    const auto portrait = turned(wide, 90, folder / "portrait.mov");
    // 40.5 rounds to 41: a strip of one odd-width tile.
    const auto phone = makeMovie(folder / "phone.mov", 0.2, "54x96", "30");
    struct Case {
        std::filesystem::path proxy;
        std::int64_t asked, tiles, tileWidth;
    };
    // Requests are clamped to 1...240 tiles. The 64 × 48 movie gives tiles of 96 pixels; turned by
    // 90 degrees it is 48 × 64 and gives 54, so the rotation must be applied before the width is
    // worked out.
    for (const Case& c : {Case{wide, 0, 1, 96}, Case{wide, -5, 1, 96}, Case{wide, 1000, 240, 96},
                          Case{portrait, 60, 60, 54}, Case{phone, 1, 1, 41}}) {
        SCOPED_TRACE(c.asked);
        const auto result = generator.generate(c.proxy, c.asked, folder / "strip.heic");
        EXPECT_EQ(result.thumbnailCount, c.tiles);
        EXPECT_EQ(result.thumbnailSize, *DisplaySize::make(c.tileWidth, 72));
        const Decoded strip = decodeHeic(folder / "strip.heic");
        // The decoded width has to match exactly, also for the single tile of 41 pixels, so no
        // padding to an even size may show.
        EXPECT_EQ(strip.width, c.tiles * c.tileWidth);
        EXPECT_EQ(strip.height, 72);
    }
}

// An HLG proxy's strip is shown as standard dynamic range: its tiles look like the stills taken
// from the same proxy, not like the HDR signal read as if it were SDR.
TEST(FilmstripGenerator, ToneMapsHdrProxiesToStandardDynamicRange)
{
    TempFolder folder;
    // A single flat colour makes the result independent of which moment a tile shows and of
    // scaling, leaving only the colour conversion to compare.
    const auto hlg = ffmpeg("-f lavfi -i color=c=0x3070D0:s=64x48:r=30:d=0.3 -c:v libx265 "
                            "-pix_fmt yuv420p10le -x265-params log-level=error:pools=1:"
                            "frame-threads=1 -color_primaries bt2020 -color_trc arib-std-b67 "
                            "-colorspace bt2020nc -tag:v hvc1",
                            folder / "hlg.mov");
    generator.generate(hlg, 4, folder / "strip.heic");
    const Decoded strip = decodeHeic(folder / "strip.heic");
    ASSERT_EQ(strip.width, 4 * 96);

    const auto stills =
        KeyFrameExtractor::extract(hlg, {0}, *SwingModel::FrameDuration::make(1, 30), 0);
    ASSERT_EQ(stills.size(), 1u);
    const cv::Vec3b still = stills[0].image.at<cv::Vec3b>(24, 32); // BGR
    for (int channel = 0; channel < 3; ++channel) {
        // Row 36, column 48 is the middle of the first 96 × 72 tile. The strip is in RGB order and
        // the still in BGR, so the still's channel index is reversed.
        const int tile = strip.rgb[size_t((36 * strip.width + 48) * 3 + channel)];
        EXPECT_NEAR(tile, still[2 - channel], 12) << "channel " << channel;
    }
}

TEST(FilmstripGenerator, FailuresKeepAnEarlierStripAndGiveTheGateBack)
{
    TempFolder folder;
    const auto destination = folder / "filmstrip.heic";
    std::ofstream(destination) << "an older strip";
    const auto tone = ffmpeg("-f lavfi -i sine=d=0.3 -c:a aac", folder / "tone.m4a");
    // 64×8: tiles of 576 pixels, 60 of them far wider than any reader takes.
    const auto ribbon = makeMovie(folder / "ribbon.mov", 0.2, "64x8", "30");
    struct Case {
        std::filesystem::path proxy;
        std::string message;
    };
    // The ribbon's tiles are 64 / 8 × 72 = 576 pixels wide, and 60 of them make 34560, above the
    // limit of 32768.
    for (const Case& c :
         {Case{tone, "tone.m4a has no video track."},
          Case{ribbon,
               "Could not write the filmstrip: the filmstrip would be wider than 32768 pixels"}}) {
        try {
            generator.generate(c.proxy, 60, destination);
            // A non-fatal failure is recorded here, so the remaining case and the checks after the
            // loop still run.
            ADD_FAILURE() << "no error for " << c.proxy;
        } catch (const IngestError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    std::ofstream(folder / "junk.mov") << "not a movie";
    // An unreadable file surfaces as FFmpeg's error type, unlike the two cases above, so callers
    // have to expect both.
    EXPECT_THROW(generator.generate(folder / "junk.mov", 60, destination), FfmpegError);
    // 14 bytes is the length of the placeholder text, which all three failed runs must have left
    // in place.
    EXPECT_EQ(std::filesystem::file_size(destination), 14u);
    // The gate is shared, so a lease kept by a run that threw would still occupy it here and could
    // hold up later jobs.
    auto lease = MediaJobGate::shared().acquire();
    EXPECT_TRUE(lease.holds());
}
