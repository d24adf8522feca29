// Renders the review screen offscreen on a real proxy into PNG pictures for docs/screens/:
//   render_review_screen <folder>
// Run with QT_QPA_PLATFORM=offscreen. Needs the ffmpeg command line for the source movie.

#include "MediaFixtures.h"
#include "SummaryFixtures.h"

#include "ReviewUI/GuidePanel.h"
#include "ReviewUI/ImpactPanel.h"
#include "ReviewUI/KeyboardShortcutsOverlay.h"
#include "ReviewUI/PPositionList.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/PosePanel.h"
#include "ReviewUI/ShotDataPanel.h"
#include "ReviewUI/ShotPanel.h"
#include "ReviewUI/TempoPanel.h"
#include "ReviewUI/VideoSurface.h"

#include "Persistence/GuidePreferences.h"
#include "Persistence/UserDefaults.h"
#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>

#include <cmath>
#include <iostream>
#include <numbers>

using namespace ReviewUI;
using SwingModel::NormalizedPoint;
using SwingModel::PoseJointName;

namespace {

// Two seconds at 60 frames a second. The source movie, the proxy's range, the swing record and the
// pose track have to agree on it; the last frame is therefore 119.
constexpr std::int64_t frames = 120;

/// A stick golfer turning through a swing: the arms go up to the top at frame 50, down through
/// impact at 72 and up to the finish.
SwingModel::PoseTrack golfer()
{
    SwingModel::PoseTrack track{"swing", {}, "movenet.thunder.4", frames};
    for (std::int64_t f = 0; f < frames; ++f) {
        // The angle climbs from -1.57 at frame 0 to 1.02 at frame 50, then falls by 2.6 over 22
        // frames to -1.58 at frame 72, which is almost where it began. After 72 the extra 0.04 a
        // frame slows the fall from about 0.118 to 0.078 a frame, so the arms keep turning the
        // same way into the finish.
        const double t = static_cast<double>(f);
        const double angle = t < 50 ? -std::numbers::pi / 2 + (t / 50) * 2.6
                                    : 1.02 - ((t - 50) / 22) * 2.6 + (t > 72 ? (t - 72) * 0.04 : 0);
        const NormalizedPoint shoulder{0.5, 0.36};
        // The two minus signs cancel to y = 0.36 - 0.22 * sin(angle), with y growing downwards.
        // Frame 0 gives hands at (0.5, 0.58), frame 50 about (0.55, 0.17) and frame 72 again about
        // (0.5, 0.58).
        const NormalizedPoint hands{0.5 + 0.17 * std::cos(angle) * 0.56,
                                    0.36 - 0.22 * std::sin(-angle) * -1};
        const auto joint = [](double x, double y) {
            return SwingModel::PoseJoint{NormalizedPoint{x, y}, 0.9};
        };
        SwingModel::PoseFrame pose{f, {}};
        pose.joints[PoseJointName::nose] = joint(0.5, 0.25);
        pose.joints[PoseJointName::neck] = joint(0.5, 0.33);
        pose.joints[PoseJointName::leftShoulder] = joint(0.535, 0.35);
        pose.joints[PoseJointName::rightShoulder] = joint(0.465, 0.35);
        // Each elbow is the midpoint between its shoulder and the hands, pushed 0.01 outwards. At
        // frame 0 the left one lands at x = (0.535 + 0.5) / 2 + 0.01 = 0.5275 and y = 0.465.
        pose.joints[PoseJointName::leftElbow] =
            joint((0.535 + hands.x) / 2 + 0.01, (0.35 + hands.y) / 2);
        pose.joints[PoseJointName::rightElbow] =
            joint((0.465 + hands.x) / 2 - 0.01, (0.35 + hands.y) / 2);
        // The wrists sit 0.006 to either side of the hands, so they stay 0.012 apart and never
        // fall on one point.
        pose.joints[PoseJointName::leftWrist] = joint(hands.x + 0.006, hands.y);
        pose.joints[PoseJointName::rightWrist] = joint(hands.x - 0.006, hands.y);
        // The joints from here on have constant positions; only the elbows and wrists change from
        // frame to frame.
        pose.joints[PoseJointName::root] = joint(0.5, 0.55);
        pose.joints[PoseJointName::leftHip] = joint(0.53, 0.55);
        pose.joints[PoseJointName::rightHip] = joint(0.47, 0.55);
        pose.joints[PoseJointName::leftKnee] = joint(0.545, 0.68);
        pose.joints[PoseJointName::rightKnee] = joint(0.455, 0.68);
        pose.joints[PoseJointName::leftAnkle] = joint(0.55, 0.8);
        pose.joints[PoseJointName::rightAnkle] = joint(0.45, 0.8);
        (void)shoulder;
        track.frames.push_back(pose);
    }
    return track;
}

// The id comes from the frame alone, "M72" for frame 72, so two markers on one frame would share
// an id. The times are constants, which keeps runs alike.
SwingModel::MarkerRecord marker(std::int64_t frame, std::string label)
{
    return SwingModel::MarkerRecord("M" + std::to_string(frame), "swing", frame, std::move(label),
                                    "2026-05-01T10:00:00.000Z", "2026-05-01T10:00:00.000Z",
                                    std::nullopt);
}

} // namespace

// Builds the media in a temporary folder, then takes the pictures in turn: the full review screen,
// the same swing on a cut proxy, and the shortcuts sheet at its top and at its end. Returns 2
// without a folder argument and 1 when a player is not ready within 20 seconds. A frame painted
// too late only prints a message, and the picture is still taken.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (argc < 2) {
        std::cerr << "usage: render_review_screen <folder>\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // The proxies, the filmstrip and the preference files are placed in here. It is declared
    // before the views, so it is destroyed after them.
    MediaFixtures::TempFolder work;

    // A real proxy and filmstrip, made the way an import makes them.
    const auto source = MediaFixtures::makeMovie(work / "source.mp4", 2.0, "1280x720", "60");
    const auto proxy =
        ZuruvEri::ProxyGenerator().generate(source, {0, frames - 1}, work / "proxy.mov");
    ZuruvEri::FilmstripGenerator().generate(proxy.url, 60, work / "filmstrip.heic");

    // The frame numbers are repeated by hand in several places: 72 here must match the "Impact"
    // marker, P7, the impact panel and the moment golfer() brings the hands back down. The display
    // size is taken from the proxy, so the record describes the movie that is really shown.
    SwingModel::SwingRecord swing(
        "swing", "session", 0, SwingModel::ViewAngle::faceOn, 0, frames - 1,
        *SwingModel::FrameDuration::make(1, 60), proxy.displaySize, {1, 0, 0, 1, 0, 0}, {}, false,
        "Media/swing/proxy.mov", "Media/swing/filmstrip.heic", {}, 72, true, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, "2026-05-01T10:00:00.000Z",
        "2026-05-01T10:00:00.000Z", std::nullopt);
    SwingModel::Annotation line;
    line.id = "A";
    line.kind = SwingModel::Annotation::Kind::line;
    // Both points have y = 0.82, just below the ankles at 0.8, which gives a level line under the
    // feet. A line needs exactly two points.
    line.points = {{0.3, 0.82}, {0.7, 0.82}};
    line.style = SwingModel::Annotation::Style::defaultStyle();
    line.binding = SwingModel::Annotation::Binding::all();
    line.opacity = 1;
    swing.annotations.annotations = {line};

    using AnalysisCore::PPosition;
    using AnalysisCore::PPositionName;
    PlayerInputs inputs{
        swing,
        proxy.url,
        work / "filmstrip.heic",
        {marker(30, "Takeaway"), marker(72, "Impact")},
        golfer(),
        {{50, {0.5, 0.2}, {0.36, 0.12}, false}},
        {PPosition::found(PPositionName::p1, 4), PPosition::found(PPositionName::p4, 50),
         PPosition::found(PPositionName::p7, 72), PPosition::found(PPositionName::p10, 110)}};
    PlaybackEnvironment environment;
    // The preferences get a file of their own in the temporary folder, and the cut view below gets
    // another, so the two views do not share one.
    environment.guides = std::make_shared<Persistence::GuidePreferences>(
        std::make_shared<Persistence::UserDefaults>(work / "defaults.json"));
    // Copied before `inputs` is moved into the view, because the panels and the second view still
    // need them afterwards.
    const auto positions = inputs.pPositions;
    const auto track = inputs.poseTrack;
    PlayerView view(std::move(inputs), {}, std::move(environment));
    // The inspector's analysis sections with this swing's values.
    auto* shot = new ShotPanel;
    shot->setTagging({SwingModel::Club::sevenIron, SwingModel::ViewAngle::faceOn, 0});
    auto* shotData = new ShotDataPanel;
    {
        // The fields differ only in id, name, unit and the first of the last four numbers, so
        // "ball" starts at 0.05 and "carry" at 0.4.
        const auto field = [](const char* id, const char* name, const char* unit, double x) {
            return SwingModel::SimField{id,
                                        name,
                                        std::string(unit),
                                        SwingModel::SimFieldKind::decimal({1, 3}, 1),
                                        {x, 0.1, 0.15, 0.08}};
        };
        ShotDataInput data;
        data.profile = SwingModel::SimProfile(
            "Bay 3", proxy.displaySize,
            {field("ball", "Ball speed", "mph", 0.05), field("carry", "Carry", "yds", 0.4)});
        // The readings carry the same ids as the profile's fields, "ball" and "carry". One is
        // given the disagreed state so that the picture shows it beside an ordinary reading.
        data.data = SwingModel::ShotData{
            {SummaryFixtures::reading("ball", "152.3", 152.3,
                                      SwingModel::ShotReading::State::disagreed, 4),
             SummaryFixtures::reading("carry", "245.8", 245.8)},
            std::nullopt,
            std::nullopt,
            SwingModel::ShotData::Attribution::fromNextSwing()};
        shotData->setInput(data);
    }
    auto* pose = new PosePanel({});
    pose->setInputs({track, {}, true, 0, {}, {}});
    auto* guides = new GuidePanel({});
    guides->setInputs(AnalysisCore::presetLayers(AnalysisCore::GuideLayerPreset::faceOn), true);
    auto* list = new PPositionList({});
    // The 50 here and in the impact panel's inputs is the frame the view is left on for the
    // picture. These values are set by hand, so change them together with the last seek below.
    list->setInputs(positions, AnalysisCore::Handedness::right, 50);
    auto* impact = new ImpactPanel({});
    impact->setInputs({72, 72, 0, 50, swing.frameDuration, true, 1});
    auto* tempo = new TempoPanel;
    tempo->setInputs(positions, swing.frameDuration, 2);
    // The list's type is spelled out because the pointers have different classes, from which no
    // common element type could be deduced.
    for (QWidget* section :
         std::initializer_list<QWidget*>{shot, shotData, pose, guides, list, impact, tempo})
        view.inspector()->addSection(section);
    view.resize(1280, 760);
    view.show();
    if (!view.player().waitUntilReady(std::chrono::seconds(20))) {
        std::cerr << "the proxy did not open\n";
        return 1;
    }
    // The loop calls take no frame and work from the current position, so each must directly
    // follow its seek: in at 20, out at 96. The last seek goes to 50, the top of the swing, which
    // lies inside that loop.
    view.seek(20);
    view.setLoopIn();
    view.seek(96);
    view.setLoopOut();
    view.toggleLooping();
    view.seek(50);
    // A seek does not mean the frame is on screen yet. This keeps handling events until the
    // surface reports frame 50, for at most 10 seconds; grabbing at once could catch an earlier
    // picture.
    if (!QTest::qWaitFor([&] { return view.videoSurface()->paintedFrame() == 50; }, 10000))
        std::cerr << "frame 50 was not painted in time\n";
    QTest::qWait(300); // the filmstrip's picture
    // Has to come before the first save, which does not create missing folders.
    std::filesystem::create_directories(out);
    view.grab().save(QString::fromStdString((out / "review-screen.png").string()));

    // The same swing on a copy of its proxy cut short at 62 % of its bytes, its index at the
    // front still listing every frame: a frame the copy lost is said to be missing.
    {
        // The streams are copied without encoding them again, and faststart moves the index ahead
        // of the picture data. With the index at the end, cutting the file would remove it and the
        // movie could not be opened.
        const auto whole = MediaFixtures::ffmpeg("-i " + MediaFixtures::quoted(proxy.url) +
                                                     " -c copy -movflags +faststart",
                                                 work / "whole.mov");
        std::filesystem::copy_file(whole, work / "cut.mov");
        // Multiplied before dividing, since 62 / 100 on its own is 0 in whole numbers. A file of
        // 1,000,000 bytes keeps 620,000. Only the copy is shortened; whole.mov keeps its length.
        std::filesystem::resize_file(work / "cut.mov",
                                     std::filesystem::file_size(whole) * 62 / 100);
        PlaybackEnvironment cutEnvironment;
        cutEnvironment.guides = std::make_shared<Persistence::GuidePreferences>(
            std::make_shared<Persistence::UserDefaults>(work / "cut-defaults.json"));
        PlayerView cut({swing, work / "cut.mov", work / "filmstrip.heic", {}, {}, {}, positions},
                       {}, std::move(cutEnvironment));
        cut.resize(1280, 760);
        cut.show();
        if (!cut.player().waitUntilReady(std::chrono::seconds(20))) {
            std::cerr << "the cut proxy did not open\n";
            return 1;
        }
        // Frame 100 comes after more than four fifths of the 120 frames, well beyond the 62 % of
        // the bytes that were kept.
        cut.seek(100);
        if (!QTest::qWaitFor([&] { return cut.videoSurface()->paintedFrame() == 100; }, 10000))
            std::cerr << "frame 100 was not painted in time\n";
        QTest::qWait(300);
        cut.grab().save(
            QString::fromStdString((out / "review-screen-missing-picture.png").string()));
    }

    KeyboardShortcutsOverlay sheet([] {});
    sheet.show();
    QTest::qWait(50);
    sheet.grab().save(QString::fromStdString((out / "keyboard-shortcuts.png").string()));
    // Scrolled to its end: "Backspace" as wide a cap as "V", its title in line with the others.
    auto* shortcuts = sheet.findChild<QScrollArea*>("shortcutList")->verticalScrollBar();
    // The maximum is read only after the sheet has been shown and given time to lay out, as it
    // depends on the height of the contents. The scroll area is found by its object name, so
    // renaming "shortcutList" in the sheet breaks this step.
    shortcuts->setValue(shortcuts->maximum());
    QTest::qWait(50);
    sheet.grab().save(QString::fromStdString((out / "keyboard-shortcuts-end.png").string()));
    return 0;
}
