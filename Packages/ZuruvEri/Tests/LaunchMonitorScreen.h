#pragma once

// A rendered launch-monitor screen: six labelled numbers, light text on a dark panel, drawn by
// ffmpeg's drawtext with a DejaVu font. Each shot's numbers stay on screen for a given time.

#include "MediaFixtures.h"

#include "ZuruvEri/PanelReader.h"

#include "SwingModel/NormalizedRect.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ZuruvEriTest {

struct ScreenField {
    std::string caption;
    std::string unit;
    int x; // top left of the value, in pixels of the full-size screen
    int y;
};

constexpr int screenWidth = 960;
constexpr int screenHeight = 540;
constexpr int valueFontSize = 40;
constexpr int captionFontSize = 18;
inline const char* screenFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* screenBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

inline const std::vector<ScreenField>& screenFields()
{
    static const std::vector<ScreenField> fields = {
        {"BALL SPEED", "mph", 80, 110},  {"CARRY", "yds", 380, 110},
        {"LAUNCH", "deg", 680, 110},     {"SPIN", "rpm", 80, 330},
        {"CLUB SPEED", "mph", 380, 330}, {"OFFLINE", "yds", 680, 330},
    };
    return fields;
}

/// Where a field's value is read: its text with a margin, as the field finder would pad it.
inline SwingModel::NormalizedRect valueRect(const ScreenField& f)
{
    return {(f.x - 14.0) / screenWidth, (f.y - 14.0) / screenHeight, 210.0 / screenWidth,
            (valueFontSize + 28.0) / screenHeight};
}

inline std::string drawText(const std::string& text, int x, int y, int size,
                            const std::string& colour, const std::string& enable = {},
                            const char* font = screenFont)
{
    std::ostringstream s;
    s << "drawtext=fontfile=" << font << ":text='" << text << "':x=" << x << ":y=" << y
      << ":fontsize=" << size << ":fontcolor=" << colour;
    if (!enable.empty())
        s << ":enable='" << enable << "'";
    return s.str();
}

/// A filter graph drawing the screen; shot k is shown from k × secondsPerShot for that long.
/// `light` swaps the colours (dark text on a light panel); `fields` name and place the values,
/// drawn in `font`.
inline std::string screenFilter(const std::vector<std::vector<std::string>>& shots,
                                double secondsPerShot, bool light = false,
                                const std::vector<ScreenField>& fields = screenFields(),
                                const char* font = screenFont)
{
    const std::string ground = light ? "0xe8ecf0" : "0x1c2430";
    const std::string captionColour = light ? "0x404850" : "0xb0b8c0";
    const std::string valueColour = light ? "0x101418" : "white";
    std::ostringstream graph;
    graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=" << ground;
    for (const auto& f : fields) {
        graph << ','
              << drawText(f.caption, f.x, f.y - 32, captionFontSize, captionColour, {}, font);
        graph << ','
              << drawText(f.unit, f.x, f.y + valueFontSize + 12, captionFontSize, captionColour, {},
                          font);
    }
    for (std::size_t k = 0; k < shots.size(); ++k) {
        std::ostringstream enable;
        if (shots.size() > 1)
            enable << "gte(t," << k * secondsPerShot << ")*lt(t," << (k + 1) * secondsPerShot
                   << ")";
        for (std::size_t i = 0; i < fields.size(); ++i)
            graph << ','
                  << drawText(shots[k][i], fields[i].x, fields[i].y, valueFontSize, valueColour,
                              enable.str(), font);
    }
    return graph.str();
}

inline const std::vector<std::vector<std::string>>& screenShots()
{
    static const std::vector<std::vector<std::string>> shots = {
        {"152.3", "245.8", "12.4", "2650", "104.1", "12R"},
        {"148.9", "231.0", "14.1", "3120", "101.7", "8L"},
        {"160.2", "262.5", "11.0", "2380", "109.6", "3R"},
    };
    return shots;
}

/// The six fields as a stored layout gives them: where each value is read, and the shape its
/// first shot's value shows.
inline std::vector<ZuruvEri::PanelReader::Field> screenReadFields()
{
    std::vector<ZuruvEri::PanelReader::Field> fields;
    for (std::size_t i = 0; i < screenFields().size(); ++i)
        fields.push_back({screenFields()[i].caption, valueRect(screenFields()[i]),
                          AnalysisCore::ShotFieldKind::inferred(screenShots()[0][i])});
    return fields;
}

/// What ffmpeg makes of `graph` (a filter graph too long for a command line) drawn over the lavfi
/// source `input`, encoded with `output` arguments; made once and shared (see sharedFixture).
inline std::filesystem::path drawnFixture(const std::string& input, const std::string& graph,
                                          const std::string& output, const std::string& extension)
{
    std::ostringstream key;
    key << input << '|' << graph << '|' << output;
    return MediaFixtures::sharedFixture(key.str(), extension, [&](const auto& path) {
        const auto script = path.string() + ".filter";
        std::ofstream(script) << graph;
        std::ostringstream args;
        args << "-f lavfi -i " << input << " -filter_script:v " << MediaFixtures::quoted(script)
             << ' ' << output;
        MediaFixtures::ffmpeg(args.str(), path);
        std::filesystem::remove(script);
    });
}

/// One still of the screen showing `values` as a PNG; `scale` shrinks it.
inline std::filesystem::path screenImage(const std::vector<std::string>& values, bool light = false,
                                         double scale = 1)
{
    std::ostringstream graph, input;
    graph << screenFilter({values}, 1, light);
    if (scale != 1)
        graph << ",scale=" << static_cast<int>(screenWidth * scale) << ":-2";
    input << "color=c=black:s=" << screenWidth << "x" << screenHeight;
    return drawnFixture(input.str(), graph.str(), "-frames:v 1", "png");
}

/// A movie of the screen at 30 frames per second, each of the shots shown for one second in
/// turn (frames 0–29 the first, 30–59 the second, …), with a key frame every 15 frames.
inline std::filesystem::path screenMovie()
{
    std::ostringstream input;
    input << "color=c=black:s=" << screenWidth << "x" << screenHeight
          << ":r=30:d=" << screenShots().size();
    return drawnFixture(input.str(), screenFilter(screenShots(), 1),
                        "-c:v libx264 -crf 18 -g 15 -pix_fmt yuv420p", "mp4");
}

/// The screen movie as a camera beside the golfer sees it: shrunk to `scale` and placed at
/// (x, y) pixels of a larger, plain 1280 × 720 picture.
inline std::filesystem::path distantScreenMovie(double scale, int x, int y)
{
    std::ostringstream args;
    args << "-f lavfi -i color=c=0x6a7060:s=1280x720:r=30:d=" << screenShots().size() << " -i "
         << MediaFixtures::quoted(screenMovie())
         << " -filter_complex \"[1:v]scale=" << static_cast<int>(screenWidth * scale)
         << ":-2[s];[0:v][s]overlay=" << x << ":" << y
         << "\" -c:v libx264 -crf 20 -g 15 -pix_fmt yuv420p";
    return MediaFixtures::sharedFixture(
        args.str(), "mp4", [&](const auto& path) { MediaFixtures::ffmpeg(args.str(), path); });
}

/// A full-HD screen as real launch monitors lay theirs out: three values to a row, a value's width
/// apart, a name above each and its unit in small type (about 16 px tall) beneath it.
namespace CrowdedScreen {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int valueFontSize = 60;
constexpr int nameFontSize = 30;
constexpr int unitFontSize = 22;

inline const std::vector<ScreenField>& fields()
{
    static const std::vector<ScreenField> fields = {
        {"BALL SPEED", "mph", 300, 300}, {"CARRY", "yds", 640, 300},
        {"LAUNCH", "deg", 980, 300},     {"SPIN", "rpm", 300, 640},
        {"CLUB SPEED", "mph", 640, 640}, {"HEIGHT", "ft", 980, 640},
    };
    return fields;
}

inline const std::vector<std::string>& values()
{
    static const std::vector<std::string> values = {"150.2", "236.7", "10.7",
                                                    "2854",  "104.1", "31.5"};
    return values;
}

inline std::string filter()
{
    std::ostringstream graph;
    graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=0x1c2430";
    for (std::size_t i = 0; i < fields().size(); ++i) {
        const auto& f = fields()[i];
        graph << ',' << drawText(f.caption, f.x, f.y - 48, nameFontSize, "0xb0b8c0") << ','
              << drawText(values()[i], f.x, f.y, valueFontSize, "white") << ','
              << drawText(f.unit, f.x, f.y + valueFontSize + 14, unitFontSize, "0xb0b8c0");
    }
    return graph.str();
}

/// The screen filmed in HEVC at `rate` frames per second for `seconds`; `sideways` stores the
/// pictures turned a quarter with a display matrix that turns them back, as a phone does.
inline std::filesystem::path movie(const std::string& rate, double seconds, bool sideways = false)
{
    std::ostringstream input;
    input << "color=c=black:s=" << width << "x" << height << ":r=" << rate << ":d=" << seconds;
    const auto upright =
        drawnFixture(input.str(), filter(),
                     "-c:v libx265 -preset ultrafast -x265-params log-level=error -crf 20 "
                     "-pix_fmt yuv420p -tag:v hvc1",
                     "mp4");
    if (!sideways)
        return upright;
    const std::string turn = "-i " + MediaFixtures::quoted(upright) +
                             " -vf transpose=1 -c:v libx265 -preset ultrafast -x265-params "
                             "log-level=error -crf 20 -pix_fmt yuv420p -tag:v hvc1";
    const auto stored = MediaFixtures::sharedFixture(
        turn, "mp4", [&](const auto& path) { MediaFixtures::ffmpeg(turn, path); });
    const std::string tag =
        "-i " + MediaFixtures::quoted(stored) + " -c copy -metadata:s:v:0 rotate=90";
    return MediaFixtures::sharedFixture(
        tag, "mp4", [&](const auto& path) { MediaFixtures::ffmpeg(tag, path); });
}

} // namespace CrowdedScreen

} // namespace ZuruvEriTest
