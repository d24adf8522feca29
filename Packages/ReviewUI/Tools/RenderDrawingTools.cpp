// Renders the review screen with drawings on it, the tool palette and the inspector's shape,
// annotations, markers and club sections, offscreen on a real proxy, for docs/screens/:
//   render_drawing_tools <folder>
// Run with QT_QPA_PLATFORM=offscreen. Needs the ffmpeg command line for the source movie.

#include "MediaFixtures.h"

#include "ReviewUI/AnnotationListSection.h"
#include "ReviewUI/AnnotationShapeSection.h"
#include "ReviewUI/AnnotationToolPalette.h"
#include "ReviewUI/MarkerListSection.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/ShaftPanel.h"
#include "ReviewUI/VideoSurface.h"
#include "ReviewUI/WindowStyle.h"

#include "Persistence/GuidePreferences.h"
#include "Persistence/UserDefaults.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <QApplication>
#include <QTest>

#include <iostream>

using namespace ReviewUI;
using SwingModel::Annotation;

namespace {

// Equals the 2.0 s at 60 fps of the source movie made in main: 2 × 60 = 120. The proxy and the
// swing both take their last frame as frames - 1, that is 119, so a change here needs a movie of
// matching length.
constexpr std::int64_t frames = 120;

// Leaving out the binding ties the drawing to all frames. Points are fractions of the picture, so
// {0.25, 0.86} lies a quarter of the way across whatever the movie's size.
Annotation drawing(std::string id, Annotation::Kind kind,
                   std::vector<SwingModel::NormalizedPoint> points, std::string colour,
                   Annotation::Binding binding = Annotation::Binding::all())
{
    Annotation a;
    a.id = std::move(id);
    a.kind = kind;
    a.points = std::move(points);
    a.style = {std::move(colour), 3, std::nullopt};
    a.binding = binding;
    a.opacity = 1;
    return a;
}

} // namespace

// Makes a movie and its proxy, builds a swing with drawings around it, opens that in a PlayerView,
// then feeds the palette and inspector sections by hand before grabbing the view. Returns 2
// without a folder and 1 if the proxy does not open.
int main(int argc, char** argv)
{
    // Comes before the argument check because QApplication takes Qt's own options, such as
    // -platform, out of argc and argv. What is left to count is the program's own.
    QApplication app(argc, argv);
    QApplication::setStyle(new ReviewUI::WindowStyle);
    if (argc < 2) {
        std::cerr << "usage: render_drawing_tools <folder>\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    MediaFixtures::TempFolder work;
    const auto source = MediaFixtures::makeMovie(work / "source.mp4", 2.0, "1280x720", "60");
    // The range includes both ends: 0 to 119 is 120 pictures.
    const auto proxy =
        ZuruvEri::ProxyGenerator().generate(source, {0, frames - 1}, work / "proxy.mov");

    SwingModel::SwingRecord swing(
        "swing", "session", 0, SwingModel::ViewAngle::downTheLine, 0, frames - 1,
        *SwingModel::FrameDuration::make(1, 60), proxy.displaySize, {1, 0, 0, 1, 0, 0}, {}, false,
        "Media/swing/proxy.mov", std::nullopt, {}, 72, true, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, "2026-05-01T10:00:00.000Z", "2026-05-01T10:00:00.000Z",
        std::nullopt);
    using K = Annotation::Kind;
    // Bound to frame 48 alone, the frame sought below. Seek elsewhere and the label's frame is no
    // longer the one on show.
    auto label =
        drawing("T", K::text, {{0.62, 0.16}}, "#FFFFFFFF", Annotation::Binding::single(48));
    label.text = "Hips stay back";
    // The circle's range of 30 to 60 also takes in frame 48; the other shapes keep the default
    // binding to all frames.
    swing.annotations.annotations = {
        drawing("L", K::line, {{0.25, 0.86}, {0.75, 0.86}}, "#FFD400FF"),
        drawing("A", K::angle, {{0.36, 0.30}, {0.45, 0.55}, {0.58, 0.36}}, "#FF3B30FF"),
        drawing("C", K::circle, {{0.47, 0.24}, {0.53, 0.24}}, "#34C759FF",
                Annotation::Binding::range(30, 60)),
        drawing("P", K::planeLine, {{0.2, 0.75}, {0.5, 0.35}}, "#0A84FFFF"),
        drawing("R", K::rect, {{0.08, 0.1}, {0.22, 0.3}}, "#FFD400FF"),
        label,
    };
    // One placement sits on frame 48 itself, so the club panel is shown at a frame that has one.
    const std::vector<SwingModel::ShaftPlacement> shafts = {
        {20, {0.48, 0.55}, {0.3, 0.8}, false},  {35, {0.45, 0.5}, {0.25, 0.6}, true},
        {40, {0.44, 0.45}, {0.27, 0.45}, true}, {48, {0.43, 0.42}, {0.3, 0.3}, false},
        {72, {0.5, 0.58}, {0.56, 0.86}, false},
    };
    const std::string stamp = "2026-05-01T10:00:00.000Z";
    const std::vector<SwingModel::MarkerRecord> markers = {
        {"M48", "swing", 48, "Top", stamp, stamp, std::nullopt},
        {"M72", "swing", 72, "Impact", stamp, stamp, std::nullopt}};

    PlaybackEnvironment environment;
    // Preferences are kept in the temporary folder, so a run neither reads nor changes the user's
    // own. The folder is declared before the view and so outlives it.
    environment.guides = std::make_shared<Persistence::GuidePreferences>(
        std::make_shared<Persistence::UserDefaults>(work / "defaults.json"));
    PlayerView view({swing, proxy.url, std::nullopt, markers, std::nullopt, shafts, {}}, {},
                    std::move(environment));
    view.setVisibleGuides({});

    auto* palette = new AnnotationToolPalette([&](AnnotationTool tool) { view.setTool(tool); });
    view.setToolPalette(palette);
    auto* shape = new AnnotationShapeSection({});
    auto* list = new AnnotationListSection({});
    auto* markerList = new MarkerListSection({});
    auto* club = new ShaftPanel({});
    view.inspector()->addSection(shape);
    view.inspector()->addSection(list);
    view.inspector()->addSection(markerList);
    view.inspector()->addSection(club);

    view.resize(1280, 860);
    view.show();
    if (!view.player().waitUntilReady(std::chrono::seconds(20))) {
        std::cerr << "the proxy did not open\n";
        return 1;
    }
    view.seek(48);
    view.setSelectedAnnotationID("A");
    view.setTool(AnnotationTool::angle);
    // The palette's callback carries a choice from palette to view only; a tool set on the view
    // has to be handed back to the palette here.
    palette->setTool(view.tool());
    const auto& live = view.liveAnnotations();
    shape->show(live, view.selectedAnnotationID(), 48);
    list->show(live, view.selectedAnnotationID(), 48);
    markerList->show(markers);
    club->show({.placements = shafts,
                .frame = 48,
                .aspectRatio = view.aspectRatio(),
                .isPlacing = false,
                .showsShaft = true,
                .hasPoseTrack = true});
    // Being ready does not mean that the sought frame is on screen, so this runs the event loop
    // until the surface reports frame 48. After 10 s it only warns, and the picture is still
    // saved.
    if (!QTest::qWaitFor([&] { return view.videoSurface()->paintedFrame() == 48; }, 10000))
        std::cerr << "frame 48 was not painted in time\n";
    QTest::qWait(100);
    std::filesystem::create_directories(out);
    view.grab().save(QString::fromStdString((out / "drawing-tools.png").string()));
    return 0;
}
