/*
 * Strips written by the generator are read back tile by tile, and tile requests that cannot be met
 * must give an empty result. Each test makes its own two-colour strip in a temporary folder. A
 * tile's middle pixel then tells which end of the movie it came from.
 */
#include "MediaFixtures.h"

#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/FilmstripReader.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ZuruvEri;
using MediaFixtures::TempFolder;

namespace {

/// The strip of a movie that is red for its first second and blue for the three after.
std::filesystem::path redThenBlue(const TempFolder& folder)
{
    const auto movie = MediaFixtures::ffmpeg(
        "-f lavfi -i color=c=red:s=128x72:r=30:d=1 -f lavfi -i color=c=blue:s=128x72:r=30:d=3 "
        "-filter_complex [0:v][1:v]concat=n=2:v=1 -c:v libx264 -pix_fmt yuv420p",
        folder / "strip.mov");
    FilmstripGenerator().generate(movie, 60, folder / "strip.heic");
    return folder / "strip.heic";
}

std::array<int, 3> centre(const FilmstripReader::Picture& p)
{
    // Rows are packed without padding, three bytes a pixel: at 128x72 the middle is (36 * 128 +
    // 64) * 3 = 14016.
    const auto at = (static_cast<std::size_t>(p.height / 2) * p.width + p.width / 2) * 3;
    return {p.rgb[at], p.rgb[at + 1], p.rgb[at + 2]};
}

TEST(FilmstripReader, GivesEachTileOfTheStripInTimeOrder)
{
    TempFolder folder;
    const auto strip = redThenBlue(folder);
    const auto first = FilmstripReader::tile(strip, 0, 60);
    const auto last = FilmstripReader::tile(strip, 59, 60);
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->width, 128);
    EXPECT_EQ(first->height, 72);
    // Bounds instead of exact values, because lossy coding shifts the colours slightly.
    EXPECT_GT(centre(*first)[0], 200);
    EXPECT_LT(centre(*first)[2], 60);
    EXPECT_GT(centre(*last)[2], 200);
    EXPECT_LT(centre(*last)[0], 60);
    // A count below one is the whole strip as one tile.
    const auto whole = FilmstripReader::tile(strip, 0, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 128 * 60);
}

TEST(FilmstripReader, NothingForTilesOutsideTheStripOrFilesThatAreNotOne)
{
    TempFolder folder;
    const auto strip = redThenBlue(folder);
    // Tiles count from 0, so 59 is the last of 60.
    EXPECT_FALSE(FilmstripReader::tile(strip, 60, 60));
    EXPECT_FALSE(FilmstripReader::tile(strip, -1, 60));
    EXPECT_FALSE(FilmstripReader::tile(folder / "gone.heic", 0, 60));
    // The temporary stream closes when this statement ends, so the text is written before the
    // reader opens it.
    std::ofstream(folder / "text.heic") << "not a picture";
    EXPECT_FALSE(FilmstripReader::tile(folder / "text.heic", 0, 60));
}

} // namespace
