// The drawings rasterised for a frame range, burned in by the clip exporter, and the exported
// movie decoded back by ffmpeg.

#include "../../ZuruvEri/Tests/MediaFixtures.h"

#include "ExportLayers.h"
#include "OverlayKit/AnnotationRasterizer.h"
#include "OverlayTestSupport.h"
#include "ZuruvEri/ClipExporter.h"

#include <gtest/gtest.h>

using namespace OverlayKit;
using namespace OverlayTestSupport;
using SwingModel::Annotation;
using SwingModel::DisplaySize;
using Kind = Annotation::Kind;
using Binding = Annotation::Binding;

namespace {

// Raw decoded video held as one string: frames follow one another without padding, rows from the
// top, pixels from the left.
struct Movie {
    int width = 0;
    int height = 0;
    std::string rgb; // every frame, upright, 3 bytes a pixel

    // At 160x90 a frame takes 43200 bytes, so 30 frames are 1296000 bytes. A partial last frame is
    // dropped by the division, and width and height must not be 0.
    int frames() const { return static_cast<int>(rgb.size() / (3ul * width * height)); }
    QColor at(int frame, int x, int y) const
    {
        // There is no range check here, so the tests assert the frame count before they read. The
        // frame number is widened first so that the byte offset is not computed in `int`.
        const size_t i = (static_cast<size_t>(frame) * width * height + y * width + x) * 3;
        // A plain `char` may be signed; without the cast a byte such as 200 could reach QColor as
        // a negative number.
        return QColor(static_cast<uchar>(rgb[i]), static_cast<uchar>(rgb[i + 1]),
                      static_cast<uchar>(rgb[i + 2]));
    }
};

// The size is taken on trust: ffmpeg is not told to scale, so the caller must give the movie's
// real upright size or pixels are read from the wrong places.
Movie decoded(const std::filesystem::path& movie, int width, int height)
{
    return {width, height,
            MediaFixtures::run("ffmpeg -hide_banner -loglevel error -nostdin -i " +
                               MediaFixtures::quoted(movie) + " -f rawvideo -pix_fmt rgb24 -")};
}

// Wide margins, because lossy encoding and shared chroma samples shift colours. Plain grey at 128
// is neither above 170 nor below 90, so it cannot pass as red or blue.
bool isRed(const QColor& c)
{
    return c.red() > 170 && c.green() < 90 && c.blue() < 90;
}
bool isBlue(const QColor& c)
{
    return c.blue() > 170 && c.red() < 90 && c.green() < 90;
}
// Accepts 99 to 157 in each channel, which leaves both drawing colours out.
bool isGrey(const QColor& c)
{
    return std::abs(c.red() - 128) < 30 && std::abs(c.green() - 128) < 30 &&
           std::abs(c.blue() - 128) < 30;
}

// A flat mid-grey source at 160x90, so whatever differs from grey in the export comes from a
// drawing.
std::filesystem::path greyMovie(const MediaFixtures::TempFolder& folder, int frames)
{
    return MediaFixtures::ffmpeg("-f lavfi -i color=c=0x808080:s=160x90:r=30 -frames:v " +
                                     std::to_string(frames) + " -c:v libx264 -pix_fmt yuv420p",
                                 folder / "grey.mp4");
}

TEST(ExportBurnIn, EachDrawingIsBurnedIntoExactlyItsFramesInItsColourAndPlace)
{
    MediaFixtures::TempFolder folder;
    const auto source = greyMovie(folder, 30);
    // On 160x90 the red line runs along row 45 from x = 16 to 96, and the blue one down column 128
    // from y = 9 to 81.
    const std::vector<Annotation> annotations{
        annotation("red", Kind::line, {{0.1, 0.5}, {0.6, 0.5}}, "#FF0000FF", 8,
                   Binding::range(10, 19)),
        annotation("blue", Kind::line, {{0.8, 0.1}, {0.8, 0.9}}, "#0000FFFF", 8,
                   Binding::single(25))};
    const auto size = AnnotationRasterizer::pixelSize(*DisplaySize::make(160, 90), std::nullopt);
    const auto layers = AnnotationRasterizer::layers(annotations, {0, 29}, size, 160.0 / 90);

    const ZuruvEri::ExportOptions options({0, 29}, 1, 1, ZuruvEri::ExportCodec::h264,
                                          ZuruvEri::ExportContainer::mov, std::nullopt, false);
    const auto clip = folder / "clip.mov";
    ZuruvEri::ClipExporter().exportClip(source, 0, clip, options, toExportLayers(layers));

    const Movie movie = decoded(clip, 160, 90);
    ASSERT_EQ(movie.frames(), 30);
    for (int n = 0; n < 30; ++n) {
        // Column 56 is the middle of the red line, and row 30 is well inside the blue one, so
        // blurred line ends do not matter.
        const QColor redSpot = movie.at(n, 56, 45);
        const QColor blueSpot = movie.at(n, 128, 30);
        // Frames 9 and 20 must still be grey: a range shifted or widened by a single frame fails
        // here.
        EXPECT_TRUE(n >= 10 && n <= 19 ? isRed(redSpot) : isGrey(redSpot)) << "frame " << n;
        EXPECT_TRUE(n == 25 ? isBlue(blueSpot) : isGrey(blueSpot)) << "frame " << n;
        // A spot that neither line touches, to catch an overlay that tints or covers the whole
        // frame.
        EXPECT_TRUE(isGrey(movie.at(n, 56, 20))) << "frame " << n;
    }
}

// A phone's portrait clip is stored on its side with a turn to apply; the drawings are made on
// the upright picture and must land there, scaled with it.
TEST(ExportBurnIn, DrawingsLandInPlaceInAnUprightPortraitExport)
{
    MediaFixtures::TempFolder folder;
    const auto source = MediaFixtures::turned(greyMovie(folder, 6), 90, folder / "portrait.mp4");
    const std::vector<Annotation> annotations{
        annotation("top", Kind::line, {{0.1, 0.15}, {0.9, 0.15}}, "#FF0000FF", 6),
        annotation("right", Kind::guide, {{0.8, 0.5}}, "#0000FFFF", 6)};
    // The upright size is 90x160. A cap of 60 gives a height of 160 * 60 / 90 = 106.7, made the
    // even 106. The export options below carry the same 60, so pictures and movie must come out
    // equally large.
    const auto size = AnnotationRasterizer::pixelSize(*DisplaySize::make(90, 160), 60);
    ASSERT_EQ(size, QSizeF(60, 106));
    const auto layers = AnnotationRasterizer::layers(annotations, {0, 5}, size, 90.0 / 160);

    const ZuruvEri::ExportOptions options({0, 5}, 1, 1, ZuruvEri::ExportCodec::h264,
                                          ZuruvEri::ExportContainer::mp4, 60, false);
    const auto clip = folder / "clip.mp4";
    const auto result =
        ZuruvEri::ClipExporter().exportClip(source, 0, clip, options, toExportLayers(layers));
    // Stops the test if the exporter rounds differently from the rasteriser, since the decoding
    // and the probes below rely on 60x106.
    ASSERT_EQ(result.displaySize, *DisplaySize::make(60, 106));

    const Movie movie = decoded(clip, 60, 106);
    ASSERT_EQ(movie.frames(), 6);
    for (int n = 0; n < 6; ++n) {
        // The red line lies at 0.15 * 106, about row 16, and the blue guide at column 0.8 * 60 =
        // 48. The probes keep away from where the two cross, and the grey ones from both.
        EXPECT_TRUE(isRed(movie.at(n, 20, 16))) << "frame " << n;
        EXPECT_TRUE(isBlue(movie.at(n, 48, 80))) << "frame " << n;
        EXPECT_TRUE(isGrey(movie.at(n, 20, 80))) << "frame " << n;
        EXPECT_TRUE(isGrey(movie.at(n, 20, 95))) << "frame " << n;
    }
}

} // namespace
