// Renders the library, import and summary screens offscreen into PNG pictures for docs/screens/:
//   render_library_screens <folder>
// Run with QT_QPA_PLATFORM=offscreen; the import sheet's clip and the filmstrips are made with
// the ffmpeg command-line tool in a temporary folder.

#include "../../ZuruvEri/Tests/MediaFixtures.h"
#include "../Tests/LibraryFixtures.h"
#include "../Tests/SummaryFixtures.h"

#include "ReviewUI/ImportSheet.h"
#include "ReviewUI/KeyFrameSheet.h"
#include "ReviewUI/LibraryImportConfirmation.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/SessionSummaryView.h"
#include "ReviewUI/SwingProgressView.h"
#include "ReviewUI/ThumbnailCache.h"
#include "ReviewUI/VideoSurface.h"
#include "ZuruvEri/FilmstripGenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

namespace fs = std::filesystem;
using MediaFixtures::Sound;
using SummaryFixtures::column;
using SummaryFixtures::reading;
using SummaryFixtures::tempo;

namespace {

void settle(int milliseconds = 200)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(QWidget& widget, const fs::path& file)
{
    settle();
    if (!widget.grab().save(QString::fromStdString(file.string())))
        std::cerr << "could not write " << file << "\n";
}

/// Waits until the sheet has read the clip (or failed to) and its preview shows its frame.
void settleSheet(ReviewUI::ImportSheet& sheet)
{
    QElapsedTimer clock;
    clock.start();
    const auto* surface = sheet.findChild<ReviewUI::VideoSurface*>();
    while ((!sheet.isSettled() ||
            (sheet.properties() && surface->paintedFrame() != sheet.previewFrame())) &&
           clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

/// The import sheet of `recording`, once read, saved as `picture`.
void saveSheetOf(const fs::path& recording, const fs::path& picture)
{
    ReviewUI::ImportSheet sheet(
        recording, [](const auto&, auto) {}, [] {});
    sheet.show();
    settleSheet(sheet);
    save(sheet, picture);
}

void importSheet(const fs::path& work, const fs::path& out)
{
    const auto clip = MediaFixtures::strikeMovie(
        work / "Saturday range.mov", {{Sound::ball, 1.4}, {Sound::mat, 3.9}, {Sound::ball, 6.4}}, 8,
        "-c:a aac -b:a 128k", "testsrc2=s=640x360:r=30");
    ReviewUI::ImportSheet sheet(
        clip, [](const auto&, auto) {}, [] {});
    sheet.show();
    settleSheet(sheet); // until the preview shows the first strike's frame
    save(sheet, out / "import-sheet.png");

    // Three swings added by hand below the three heard: the list shows the last one added.
    auto* add = sheet.findChild<QPushButton*>("addSwing");
    for (int i = 0; i < 3; ++i)
        add->click();
    // The rows replaced go, and the list takes its new size and reveals the last row, as the
    // event loop runs.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    save(sheet, out / "import-sheet-added-by-hand.png");
}

void importSheetError(const fs::path& work, const fs::path& out)
{
    const auto notes = work / "Saturday notes.mov";
    std::ofstream(notes) << "Driver: aim left of the bunker.\n";
    saveSheetOf(notes, out / "import-sheet-error.png");
}

void importSheetCutShort(const fs::path& work, const fs::path& out)
{
    // A recording whose copy stopped halfway: its header, written first, still counts it whole.
    const auto whole = MediaFixtures::strikeMovie(
        work / "whole.mov", {{Sound::ball, 1.4}, {Sound::ball, 6.4}}, 8,
        "-c:a pcm_s16le -movflags +faststart", "testsrc2=s=640x360:r=30");
    saveSheetOf(MediaFixtures::firstHalfOf(whole, work / "Sunday range.mov"),
                out / "import-sheet-cut-short.png");
}

void importSheetNoStandardRate(const fs::path& work, const fs::path& out)
{
    // A screen recording of a simulator at 27.3 fps on 90000 ticks, two pictures in every 17
    // dropped.
    const auto clip = MediaFixtures::ffmpeg(
        "-f lavfi -i testsrc2=s=640x360:r=30 -vf \"trim=end_frame=300,settb=1/90000,"
        "setpts='floor(N*900000/273+0.5)',select='eq(n\\,0)+eq(n\\,299)+"
        "gt(mod(n*n*5+n*11\\,17)\\,0)'\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
        "-fps_mode passthrough -enc_time_base 1/90000 -video_track_timescale 90000",
        work / "Simulator bay.mp4");
    saveSheetOf(clip, out / "import-sheet-screen-recording.png");
}

void importSheetTwiceItsRate(const fs::path& work, const fs::path& out)
{
    // A 240 fps phone clip on 600 ticks whose stamps of pictures 1 and 2 of every hundred lie a
    // tick late and of pictures 8 to 10 a tick early: read at twice its rate.
    const auto clip = MediaFixtures::ffmpeg(
        "-f lavfi -i testsrc2=s=640x360:r=240 -vf \"trim=end_frame=1200,settb=1/600,"
        "setpts='floor(N*600/240+0.5)+eq(mod(N\\,100)\\,1)+eq(mod(N\\,100)\\,2)-"
        "between(mod(N\\,100)\\,8\\,10)'\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
        "-fps_mode passthrough -enc_time_base 1/600 -video_track_timescale 600",
        work / "Slow motion.mp4");
    saveSheetOf(clip, out / "import-sheet-twice-its-rate.png");
}

/// The import sheet of a test pattern of `rate` fps whose first `pictures` pictures are stamped as
/// the generator's camera of `seed` stamps its own, on its time scale, kept as `name`; saved as
/// `png`. The last picture lasts a frame of the pattern's rate, which FFmpeg's average rate counts.
void importSheetOfGeneratedCamera(const fs::path& work, const fs::path& out, std::uint64_t seed,
                                  int rate, int pictures, const std::string& name,
                                  const std::string& png)
{
    const std::string ticks = std::to_string(CameraGenerator::generate(seed).tickDenominator());
    const auto clip = MediaFixtures::ffmpeg(
        "-f lavfi -i testsrc2=s=640x360:r=" + std::to_string(rate) + " -vf \"trim=end_frame=" +
            std::to_string(pictures) + "," + MediaFixtures::generatedRetiming(seed) +
            "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -fps_mode passthrough "
            "-enc_time_base 1/" +
            ticks + " -video_track_timescale " + ticks,
        work / name);
    saveSheetOf(clip, out / png);
}

void libraryImportConfirmation(const fs::path& out)
{
    ReviewUI::LibraryImportConfirmation::Counts counts;
    counts.currentSwings = 212;
    counts.currentSessions = 31;
    counts.archiveSwings = 187;
    counts.archiveSessions = 26;
    counts.exportedBy = VELLORAN_VERSION;
    ReviewUI::LibraryImportConfirmation sheet(
        counts, [] {}, [] {});
    sheet.show();
    save(sheet, out / "import-library-confirmation.png");
}

void sidebar(const fs::path& work, const fs::path& out)
{
    using LibraryFixtures::session;
    using LibraryFixtures::swing;
    const char* colours[] = {"0x2E7D32", "0x1565C0", "0x6A1B9A", "0xEF6C00", "0x00838F"};
    std::map<std::string, std::vector<SwingModel::SwingRecord>> swings;
    for (int i = 0; i < 5; ++i) {
        const auto movie = MediaFixtures::ffmpeg(
            std::string("-f lavfi -i testsrc2=s=256x144:r=30:d=2 -vf \"drawbox=c=") + colours[i] +
                "@0.6:t=fill\" -c:v libx264 -pix_fmt yuv420p",
            work / ("swing" + std::to_string(i) + ".mov"));
        ZuruvEri::FilmstripGenerator().generate(movie, 60,
                                                work / ("strip" + std::to_string(i) + ".heic"));
    }
    const auto view = [](int i) {
        return i % 3 == 0   ? SwingModel::ViewAngle::faceOn
               : i % 3 == 1 ? SwingModel::ViewAngle::downTheLine
                            : SwingModel::ViewAngle::unknown;
    };
    for (int i = 0; i < 3; ++i)
        swings["today"].push_back(swing("t" + std::to_string(i), "today", i, i * 300, i * 300 + 299,
                                        view(i), 1, 240, "strip" + std::to_string(i) + ".heic"));
    for (int i = 0; i < 2; ++i)
        swings["lesson"].push_back(swing("l" + std::to_string(i), "lesson", i, i * 200,
                                         i * 200 + 119, view(i + 1), 1001, 60000,
                                         "strip" + std::to_string(i + 3) + ".heic"));
    ReviewUI::LibrarySidebar bar({[&](const std::string& id) { return &swings[id]; },
                                  [&](const std::string& relative) { return work / relative; },
                                  [](auto) {}, [](const auto&) {}, [](const auto&) {},
                                  [](const auto&) { return std::string(); }});
    bar.resize(300, 460);
    bar.setSessions({session("today", "Saturday range", "2026-05-02T10:30:00.000Z"),
                     session("lesson", "Lesson with Sam", "2026-04-28T16:05:00.000Z")});
    bar.setSelection(SwingModel::LibrarySelection::forSwing("t1"));
    bar.show();
    settle();
    bar.thumbnails()->waitForIdle();
    save(bar, out / "library-sidebar.png");
    bar.setSelection(SwingModel::LibrarySelection::forProgress());
    save(bar, out / "library-sidebar-progress.png");

    ReviewUI::LibrarySidebar empty({});
    empty.resize(300, 300);
    empty.setSessions({});
    empty.show();
    save(empty, out / "library-sidebar-empty.png");
}

void keyFrames(const fs::path& out)
{
    std::vector<ZuruvEri::KeyFrameImage> frames;
    const char* names[][2] = {
        {"P1", "Address"}, {"P4", "Top of the backswing"}, {"P7", "Impact"}, {"P10", "Finish"}};
    for (int i = 0; i < 4; ++i) {
        cv::Mat still(540, 960, CV_8UC3, cv::Scalar(60 + 30 * i, 90, 140 - 20 * i));
        cv::circle(still, {480, 200}, 40, {230, 230, 230}, -1);
        cv::line(still, {480, 240}, {480 - 60 + 40 * i, 420}, {230, 230, 230}, 18);
        frames.push_back({12 + 17 * i, names[i][1], names[i][0], still});
    }
    ReviewUI::KeyFrameSheet sheet({"Swing 3 · Saturday range", frames, false, [] {}, [] {}, false,
                                   "Saved 4 key frames to /home/golfer/Pictures/Swing 3."});
    sheet.resize(1000, 600);
    sheet.show();
    save(sheet, out / "key-frame-sheet.png");

    // At its least height: a save's line under the title leaves every caption in view.
    ReviewUI::KeyFrameSheet least(
        {"Swing 3 · Saturday range", frames, false, [] {}, [] {}, false, std::nullopt});
    least.show();
    least.resize(least.minimumSize());
    least.setSavedSummary("Saved 4 key frames to /home/golfer/Pictures/Swing 3.");
    settle();
    save(least, out / "key-frame-sheet-saved-smallest.png");

    // A swing whose body is not tracked yet says so, and how to track it.
    ReviewUI::KeyFrameSheet untracked(
        {"Swing 4 · Saturday range", {}, false, [] {}, [] {}, false, std::nullopt});
    untracked.setWhyNoPositions(
        "The body has not been tracked in this swing yet, so there are no named positions to "
        "pull frames from. Choose Detect Pose under Body pose to track it.");
    untracked.resize(1000, 600);
    untracked.show();
    save(untracked, out / "key-frame-sheet-not-tracked.png");
}

void summary(const fs::path& out)
{
    using AnalysisCore::SessionTempoRow;
    using State = SwingModel::ShotReading::State;
    ReviewUI::SessionSummaryView::Inputs inputs;
    inputs.title = "Saturday range";
    inputs.rows = {
        {"a",
         0,
         tempo(3.1, 2.8, 3.4, 0.84, 0.27),
         {reading("ball", "151.2", 151.2), reading("carry", "212", 212)},
         std::nullopt},
        {"b",
         1,
         tempo(2.9, 2.6, 3.2, 0.81, 0.28),
         {reading("ball", "148.0", 148.0, State::disagreed, 3, 5), reading("carry", "205", 205)},
         std::nullopt},
        {"c", 2, std::nullopt, {reading("ball", "153.9", 153.9)}, SessionTempoRow::Missing::noPose},
        {"d", 3, tempo(3.0, 2.7, 3.3, 0.83, 0.28), {}, std::nullopt},
    };
    inputs.spread = AnalysisCore::TempoSpread{
        3, 3.0, 2.9, 3.1, 0.83, 0.28, AnalysisCore::TempoSpread::Range{2.8, 3.2}};
    inputs.impactOffset = 2;
    inputs.undetectedImpacts = 1;
    inputs.capture = {{AnalysisCore::CaptureQuality::Finding::Severity::good,
                       "Every strike was heard clearly.", std::nullopt},
                      {AnalysisCore::CaptureQuality::Finding::Severity::fair,
                       "The launch monitor's screen is small in the frame.",
                       "Move the camera closer to the screen, or zoom in, so its numbers read "
                       "reliably."},
                      {AnalysisCore::CaptureQuality::Finding::Severity::fair,
                       "No body was found in 1 of 4 swings.",
                       "Keep the golfer fully in frame and the bay lit. Tracking is what the swing "
                       "positions and the tempo are measured from."}};
    inputs.shotColumns = {column("ball", "Ball speed", "mph", 3, 151.0, 148.0, 153.9, 1, 1),
                          column("carry", "Carry", "yd", 2, 208.5, 205, 212, 0, 2)};
    inputs.coaching = SwingModel::CoachingReport{
        1,
        "claude-opus-5",
        "The session's swings share one fault: the hips move towards the ball on the way down.",
        {{std::nullopt, "Early extension", "Seen on three of four swings from P5 to P7.",
          "Practise with a chair behind you and keep touching it until impact.", std::nullopt,
          SwingModel::CoachingSeverity::major}},
        "2026-05-02T11:02:40.120Z"};
    inputs.swingsRead = 3;
    inputs.untaggedSwings = 2;
    inputs.untaggedViews = 1;
    ReviewUI::SessionSummaryView view(inputs);
    view.resize(820, 1500);
    view.show();
    save(view, out / "session-summary.png");

    // The club menu open under its button, over the top of the summary.
    auto* clubButton = view.findChild<QPushButton*>("clubTagButton");
    auto* menu = clubButton->menu();
    menu->ensurePolished();
    menu->adjustSize();
    const QPoint below = clubButton->mapTo(&view, QPoint(0, clubButton->height()));
    QPixmap picture = view.grab(QRect(0, 0, view.width(), below.y() + menu->height() + 24));
    {
        QPainter painter(&picture);
        painter.drawPixmap(below, menu->grab());
    }
    if (!picture.save(QString::fromStdString((out / "session-summary-club-menu.png").string())))
        std::cerr << "could not write session-summary-club-menu.png\n";

    // An answer the library could not store stays on show beside the reason.
    inputs.coachError = "Could not save this answer: database or disk is full";
    inputs.isCoachingUnsaved = true;
    ReviewUI::SessionSummaryView unsaved(inputs);
    unsaved.resize(820, 1500);
    unsaved.show();
    save(unsaved, out / "session-summary-unsaved.png");
}

void trends(const fs::path& out)
{
    ReviewUI::SwingProgressView::Inputs inputs;
    inputs.metrics = {{"ball speed", "Ball speed", "mph",
                       AnalysisCore::ShotFieldKind::decimal({1, 3}, 1), std::nullopt},
                      {"tempo.ratio", "Tempo ratio", ": 1", std::nullopt, std::nullopt}};
    inputs.clubs = {SwingModel::Club::driver, SwingModel::Club::sevenIron};
    inputs.metricID = "ball speed";
    inputs.untaggedSwings = 3;
    inputs.trend = [](const std::string&, std::optional<SwingModel::Club>) {
        return AnalysisCore::MetricTrend::across(
            {{"1", "Range", "2026-04-01T10:00:00.000Z", {141, 144, 139, 146}},
             {"2", "Lesson with Sam", "2026-04-12T10:00:00.000Z", {147, 150, 145}},
             {"3", "Range", "2026-04-20T10:00:00.000Z", {149, 153, 151, 148}},
             {"4", "Saturday range", "2026-05-02T10:00:00.000Z", {152, 156, 154}},
             {"5", "Putting only", "2026-05-03T10:00:00.000Z", {}}});
    };
    ReviewUI::SwingProgressView view(inputs);
    view.resize(820, 960);
    view.show();
    save(view, out / "trends.png");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const fs::path folder = argc > 1 ? argv[1] : "docs/screens";
    fs::create_directories(folder);
    MediaFixtures::TempFolder work;
    importSheet(work.path(), folder);
    importSheetError(work.path(), folder);
    importSheetCutShort(work.path(), folder);
    importSheetNoStandardRate(work.path(), folder);
    importSheetTwiceItsRate(work.path(), folder);
    // 904 fps at 2997 ticks, each stamp moved by up to 0.44 of a frame: a frame for each of its
    // 224 pictures, on a grid the stamps cannot tell from the camera's.
    importSheetOfGeneratedCamera(work.path(), folder, 41300, 240,
                                 MediaFixtures::jitteredPastHalfPictures, "High speed.mp4",
                                 "import-sheet-jittered-past-half-a-frame.png");
    // 239.76 fps at 600 ticks, stamps jittered in steps, a quarter of the pictures dropped: read
    // at the camera's rate, not the simpler 240 fps drifting half a frame from it.
    importSheetOfGeneratedCamera(work.path(), folder, 12703, 240,
                                 MediaFixtures::jitteredInStepsPictures, "Phone slow motion.mp4",
                                 "import-sheet-jittered-in-steps.png");
    // 480 fps at 1200 ticks, stamps drifting by nearly a quarter of a frame, a quarter of the
    // pictures dropped in a pattern that repeats: read at the camera's rate, not on a grid of
    // two ticks a frame that says nothing of the stamps.
    importSheetOfGeneratedCamera(work.path(), folder, 56609, 480,
                                 MediaFixtures::driftingAt480Pictures, "Slow motion 480.mp4",
                                 "import-sheet-two-and-a-half-ticks-a-frame.png");
    libraryImportConfirmation(folder);
    sidebar(work.path(), folder);
    keyFrames(folder);
    summary(folder);
    trends(folder);
    return 0;
}
