#pragma once

// A library folder holding swings whose clips and recording show a launch monitor's screen,
// drawn by the ffmpeg command line (see LaunchMonitorScreen.h).

#include "LaunchMonitorScreen.h"
#include "MediaFixtures.h"

#include "SwingModel/Records.h"
#include "SwingModel/SimProfile.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace AnalysisTest {

constexpr int frameWidth = ZuruvEriTest::screenWidth;
constexpr int frameHeight = ZuruvEriTest::screenHeight;

/// A movie at 30 frames per second, `seconds` long, of the screen, showing each
/// of `shots` (values in the order of ZuruvEriTest::screenFields) for `secondsPerShot` in turn,
/// coded with the ffmpeg arguments `coding`.
inline std::filesystem::path screenRecording(
    const std::vector<std::vector<std::string>>& shots, double secondsPerShot, double seconds,
    const std::string& coding = "-c:v libx264 -preset ultrafast -crf 16 -g 30 -pix_fmt yuv420p")
{
    std::ostringstream input, graph;
    input << "color=c=black:s=" << ZuruvEriTest::screenWidth << "x" << ZuruvEriTest::screenHeight
          << ":r=30:d=" << seconds;
    graph << ZuruvEriTest::screenFilter(shots, secondsPerShot);
    return ZuruvEriTest::drawnFixture(input.str(), graph.str(), coding, "mov");
}

inline SwingModel::FrameDuration thirtyPerSecond()
{
    return *SwingModel::FrameDuration::make(1, 30);
}

/// A screen that writes a decimal comma: the fields of ZuruvEriTest::screenFields, the last one
/// the shot's side.
inline const std::vector<ZuruvEriTest::ScreenField>& decimalCommaFields()
{
    static const auto fields = [] {
        auto f = ZuruvEriTest::screenFields();
        f[5].caption = "SIDE";
        return f;
    }();
    return fields;
}

inline const std::vector<std::vector<std::string>>& decimalCommaShots()
{
    static const std::vector<std::vector<std::string>> shots = {
        {"152,3", "245,8", "12,4", "2650", "104,1", "3,7R"},
        {"148,9", "231,0", "14,1", "3120", "101,7", "14,9L"},
    };
    return shots;
}

/// A phone held upright in front of the decimal-comma screen for 32 s at 30 fps, showing the
/// first of decimalCommaShots for 16 s, then the second: the screen (960 × 540) across the
/// middle of a 1080 × 1920 picture, stored sideways (1920 × 1080) with a display matrix that
/// turns it upright by `degrees` (90 or 270), as phones write their recordings. The screen's
/// text is drawn in `font`.
inline std::filesystem::path uprightPhoneRecording(int degrees,
                                                   const char* font = ZuruvEriTest::screenFont)
{
    std::ostringstream input;
    input << "color=c=black:s=" << ZuruvEriTest::screenWidth << "x" << ZuruvEriTest::screenHeight
          << ":r=30:d=32";
    const auto screen = ZuruvEriTest::drawnFixture(
        input.str(),
        ZuruvEriTest::screenFilter(decimalCommaShots(), 16, false, decimalCommaFields(), font),
        "-c:v libx264 -preset ultrafast -crf 16 -g 30 -pix_fmt yuv420p", "mov");
    // ffmpeg's display matrix for `rotate=90` turns the stored picture a quarter anticlockwise,
    // so the picture is stored turned a quarter clockwise (transpose 1); for 270 the other way.
    std::ostringstream sideways;
    sideways << "-f lavfi -i color=c=0x404040:s=1080x1920:r=30:d=32 -i "
             << MediaFixtures::quoted(screen) << " -filter_complex \"[0:v][1:v]overlay=60:690,"
             << "transpose=" << (degrees == 90 ? 1 : 2)
             << "\" -c:v libx264 -preset ultrafast -crf 18 -g 30 -pix_fmt yuv420p";
    const auto stored = MediaFixtures::sharedFixture(sideways.str(), "mov", [&](const auto& path) {
        MediaFixtures::ffmpeg(sideways.str(), path);
    });
    return MediaFixtures::sharedFixture(
        "upright phone " + std::to_string(degrees) + " " + stored.string(), "mov",
        [&](const auto& path) { MediaFixtures::turned(stored, degrees, path); });
}

inline SwingModel::SessionRecord session(const std::string& id, const std::string& sourcePath,
                                         std::optional<std::string> bookmark = {})
{
    return SwingModel::SessionRecord(id, "Range " + id, "", std::nullopt, sourcePath,
                                     std::move(bookmark), std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, "2024-05-01T09:00:00.000Z",
                                     "2024-05-01T09:00:00.000Z", std::nullopt);
}

/// A swing cut from frames `start` to `end` of a 30 fps recording, its proxy at
/// "Media/<id>/proxy.mov".
inline SwingModel::SwingRecord swing(const std::string& id, const std::string& sessionID,
                                     std::int64_t ordinal, std::int64_t start, std::int64_t end,
                                     std::optional<std::int64_t> impact,
                                     std::optional<bool> soundsLikeContact = true,
                                     int width = frameWidth, int height = frameHeight)
{
    return SwingModel::SwingRecord(
        id, sessionID, ordinal, SwingModel::ViewAngle::faceOn, start, end, thirtyPerSecond(),
        *SwingModel::DisplaySize::make(width, height), {1, 0, 0, 1, 0, 0},
        SwingModel::ColorInfo::sdrBT709(), false, "Media/" + id + "/proxy.mov", std::nullopt,
        SwingModel::AnnotationDocument{1, {}}, impact, soundsLikeContact, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, "2024-05-01T09:00:00.000Z",
        "2024-05-01T09:00:00.000Z", std::nullopt);
}

/// Copies `movie` to the swing's proxy path under `libraryRoot`.
inline void placeProxy(const std::filesystem::path& libraryRoot,
                       const SwingModel::SwingRecord& swing, const std::filesystem::path& movie)
{
    const auto target = libraryRoot / swing.proxyPath;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(movie, target, std::filesystem::copy_options::overwrite_existing);
}

/// Ball speed (decimal), spin (integer) and offline (sided) of the drawn screen.
inline SwingModel::SimProfile screenProfile()
{
    using SwingModel::ClosedRange;
    using SwingModel::SimFieldKind;
    const auto& fields = ZuruvEriTest::screenFields();
    return SwingModel::SimProfile(
        "Screen", *SwingModel::DisplaySize::make(frameWidth, frameHeight),
        {
            {"F-SPEED", "Ball speed", "mph", SimFieldKind::decimal({1, 3}, 1),
             ZuruvEriTest::valueRect(fields[0])},
            {"F-SPIN", "Spin", "rpm", SimFieldKind::integer({3, 5}),
             ZuruvEriTest::valueRect(fields[3])},
            {"F-OFFLINE", "Offline", "yds", SimFieldKind::sided("R", "L", {1, 3}, 0),
             ZuruvEriTest::valueRect(fields[5])},
        });
}

} // namespace AnalysisTest

#include "Persistence/LibraryDatabase.h"

#include <cmath>
#include <cstdlib>

namespace AnalysisTest {

/// A migrated library database in a temporary library folder.
struct TestLibrary {
    MediaFixtures::TempFolder root;
    Persistence::LibraryDatabase database = [this] {
        auto db = Persistence::LibraryDatabase::open(root.path() / "library.sqlite");
        db.migrate();
        return db;
    }();
};

/// The value the drawn screen shows in the field whose value box holds `rect`'s centre, for
/// one shot: a side letter R reads as positive, L as negative; nothing outside every box.
inline std::optional<double> shownValue(const SwingModel::NormalizedRect& rect,
                                        const std::vector<std::string>& shot)
{
    const double x = rect.x + rect.width / 2;
    const double y = rect.y + rect.height / 2;
    const auto& fields = ZuruvEriTest::screenFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto box = ZuruvEriTest::valueRect(fields[i]);
        if (x < box.x || x > box.x + box.width || y < box.y || y > box.y + box.height)
            continue;
        std::string text = shot[i];
        double sign = 1;
        if (text.back() == 'R' || text.back() == 'L') {
            sign = text.back() == 'L' ? -1 : 1;
            text.pop_back();
        }
        return sign * std::strtod(text.c_str(), nullptr);
    }
    return std::nullopt;
}

} // namespace AnalysisTest

namespace AnalysisTest {

/// A 64 × 48, 30 fps recording with sound: faint noise and a sharp click at each of
/// `clickSeconds`.
inline std::filesystem::path clickRecording(const std::vector<double>& clickSeconds, double seconds)
{
    std::ostringstream expression, args;
    expression << "0.002*(random(0)-0.5)";
    for (const auto at : clickSeconds)
        expression << "+if(gte(t," << at << "),0.8*sin(2*PI*3200*(t-" << at << "))*exp(-300*(t-"
                   << at << ")),0)";
    args << "-f lavfi -i color=c=gray:s=64x48:r=30:d=" << seconds << " -f lavfi -i \"aevalsrc='"
         << expression.str() << "':s=48000:d=" << seconds
         << "\" -c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le -shortest";
    return MediaFixtures::sharedFixture(
        args.str(), "mov", [&](const auto& path) { MediaFixtures::ffmpeg(args.str(), path); });
}

/// Frames `first` … `first` + `count` − 1 of a 30 fps recording, re-encoded with their sound.
inline std::filesystem::path cut(const std::filesystem::path& recording, std::int64_t first,
                                 std::int64_t count)
{
    std::ostringstream args;
    args << "-ss " << first / 30.0 << " -i " << MediaFixtures::quoted(recording) << " -frames:v "
         << count << " -t " << count / 30.0 << " -c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le";
    return MediaFixtures::sharedFixture(
        args.str(), "mov", [&](const auto& path) { MediaFixtures::ffmpeg(args.str(), path); });
}

} // namespace AnalysisTest
