#include "ShellTestSupport.h"

#include "AnalysisCore/GuideLayer.h"
#include "App/AnnotationStores.h"
#include "App/LibraryViewModel.h"
#include "Persistence/GuidePreferences.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/UserDefaults.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/SwingProgressView.h"
#include "SwingFixture.h"
#include "ZuruvEri/PoseDetector.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace ShellTest;
using App::RootView;
using SwingModel::Annotation;
using SwingModel::Club;
using SwingModel::LibrarySelection;
using SwingModel::ViewAngle;

namespace {

/// Two seconds of a moving test picture, the proxy of every swing here.
fs::path smallProxy()
{
    return MediaFixtures::sharedFixture("stored edits proxy v1", "mov", [](const fs::path& out) {
        MediaFixtures::makeMovie(out, 2, "96x64", "30");
    });
}

/// The main window over a library the test fills; swings are looked at and tagged through the
/// window's own screens.
class StoredEdits : public WindowFixture {
protected:
    SwingModel::SessionRecord addSession(const std::string& title)
    {
        const std::string now = Persistence::Timestamp::now();
        SwingModel::SessionRecord session(SwingModel::Uuid::random(), title, "", now, "/v.mov",
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, now, now, std::nullopt);
        environment()->sessions().save(session);
        return session;
    }

    /// A swing of `frames` frames at 30 per second, 1920 × 1080, with the small proxy.
    SwingModel::SwingRecord addSwing(const std::string& sessionID, std::int64_t ordinal,
                                     std::optional<Club> club = std::nullopt,
                                     std::int64_t frames = 60)
    {
        const std::string now = Persistence::Timestamp::now();
        const std::string id = SwingModel::Uuid::random();
        SwingModel::SwingRecord swing(
            id, sessionID, ordinal, ViewAngle::unknown, 1000 * ordinal, 1000 * ordinal + frames - 1,
            *SwingModel::FrameDuration::make(1, 30), *SwingModel::DisplaySize::make(1920, 1080),
            {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), false,
            "Media/" + id + "/proxy.mov", std::nullopt, SwingModel::AnnotationDocument{1, {}},
            std::nullopt, std::nullopt, std::nullopt, club, std::nullopt, std::nullopt, now, now,
            std::nullopt);
        environment()->swings().save(swing);
        fs::create_directories(environment()->mediaFolder() / id);
        fs::copy_file(smallProxy(), environment()->mediaFolder() / id / "proxy.mov");
        return *environment()->swings().fetch(id);
    }

    /// A swing of the synthetic golfer's length with its "Impact" marker and no pose yet.
    SwingModel::SwingRecord addFullSwing(const std::string& sessionID,
                                         std::optional<Club> club = std::nullopt)
    {
        const auto swing = addSwing(sessionID, 0, club, SwingFixture::Moments::frameCount);
        environment()->markers().save(SwingModel::MarkerRecord(
            SwingModel::Uuid::random(), swing.id, SwingFixture::Moments::impact, "Impact",
            swing.createdAt, swing.createdAt, std::nullopt));
        return swing;
    }

    /// Stores the synthetic golfer's pose as the swing's track, as the background analysis does.
    void storePose(const SwingModel::SwingRecord& swing)
    {
        auto track = SwingFixture::track(false);
        track.swingID = swing.id;
        track.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
        Persistence::PoseRepository(environment()->database()).save(track);
    }

    /// Selects the swing in the library and returns its review screen.
    ReviewUI::PlayerView* review(const SwingModel::SwingRecord& swing)
    {
        library().model().setSelection(LibrarySelection::forSwing(swing.id));
        return qobject_cast<ReviewUI::PlayerView*>(library().detail());
    }

    /// Draws on the swing's screen as the drawing tools hand a finished drawing over.
    void draw(const SwingModel::SwingRecord& swing, std::vector<Annotation> drawings)
    {
        auto* screen = review(swing);
        ASSERT_NE(screen, nullptr);
        screen->setLiveAnnotations(std::move(drawings), true);
    }

    template <class W> W* onScreen(const char* name)
    {
        return library().detail()->findChild<W*>(name);
    }

    void pick(const char* picker, const char* entry)
    {
        auto* box = onScreen<QComboBox>(picker);
        ASSERT_NE(box, nullptr) << picker;
        const int at = box->findText(entry);
        ASSERT_GE(at, 0) << entry;
        box->setCurrentIndex(at);
        emit box->activated(at);
    }

    void chooseFromMenu(const char* button, const char* entry)
    {
        auto* pushButton = onScreen<QPushButton>(button);
        ASSERT_NE(pushButton, nullptr) << button;
        for (auto* action : pushButton->menu()->actions())
            if (action->text() == entry)
                return action->trigger();
        FAIL() << entry;
    }

    std::vector<Annotation> stored(const SwingModel::SwingRecord& swing)
    {
        return environment()->swings().fetch(swing.id)->annotations.annotations;
    }
};

} // namespace

// Drawings are stored as they are made, while the library's lists keep the swings as they were
// read last; no tag given from those lists may take a drawing away.
TEST_F(StoredEdits, EveryDrawingSurvivesTheTagsAndARestart)
{
    open();
    const auto range = addSession("Range");
    const auto first = addSwing(range.id, 0, Club::driver);
    const auto a = addSwing(range.id, 1);
    const auto b = addSwing(range.id, 2);
    const auto nets = addSession("Nets");
    const auto d = addSwing(nets.id, 0);
    const auto e = addSwing(nets.id, 1);
    library().model().reload();

    // Lines on A and on B; leaving a swing stores its drawing at once.
    const auto onA = line(0.2), onB = line(0.4), againOnB = line(0.6), onD = line(0.8);
    draw(a, {onA});
    draw(b, {onB});
    ASSERT_NE(review(a), nullptr);
    ASSERT_EQ(stored(a), std::vector{onA});
    ASSERT_EQ(stored(b), std::vector{onB});

    // A's club and camera, picked on its screen.
    pick("clubPicker", "7 iron");
    pick("cameraPicker", "Down the line");
    EXPECT_EQ(stored(a), std::vector{onA});

    // Another line on B, then "Tag next" from the first swing, which tags B (A has a club).
    draw(b, {onB, againOnB});
    ASSERT_NE(review(first), nullptr);
    auto* tagNext = onScreen<QPushButton>("tagNext");
    ASSERT_NE(tagNext, nullptr);
    ASSERT_EQ(tagNext->text(), "Tag next 1");
    QTest::mouseClick(tagNext, Qt::LeftButton);
    EXPECT_EQ(stored(b), (std::vector{onB, againOnB}));

    // A line on D, then the club and camera of every untagged swing of its session, from the
    // session's summary.
    draw(d, {onD});
    library().model().setSelection(LibrarySelection::forSession(nets.id));
    ASSERT_EQ(library().detail()->objectName(), "summary");
    chooseFromMenu("clubTagButton", "7 iron");
    chooseFromMenu("viewTagButton", "Face on");
    EXPECT_EQ(stored(d), std::vector{onD});

    window.reset();
    App::AppEnvironment::setCurrent(nullptr);

    open();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
    const struct {
        SwingModel::SwingRecord swing;
        std::vector<Annotation> drawings;
        std::optional<Club> club;
        ViewAngle view;
    } expected[] = {
        {first, {}, Club::driver, ViewAngle::unknown},
        {a, {onA}, Club::sevenIron, ViewAngle::downTheLine},
        {b, {onB, againOnB}, Club::driver, ViewAngle::unknown},
        {d, {onD}, Club::sevenIron, ViewAngle::faceOn},
        {e, {}, Club::sevenIron, ViewAngle::faceOn},
    };
    for (const auto& x : expected) {
        SCOPED_TRACE(x.swing.ordinal);
        const auto now = environment()->swings().fetch(x.swing.id);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->annotations.annotations, x.drawings);
        EXPECT_EQ(now->club, x.club);
        EXPECT_EQ(now->view, x.view);
        auto* screen = review(x.swing);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->liveAnnotations(), x.drawings);
    }
}

// The background analysis stores a pose track, which changes no session or swing row: an open
// trends screen still shows what the track measures.
TEST_F(StoredEdits, AnOpenTrendsScreenShowsAPoseTrackStoredMeanwhile)
{
    open();
    const auto range = addSession("Range");
    const auto swing = addFullSwing(range.id);
    library().model().reload();
    library().model().setSelection(LibrarySelection::forProgress());
    auto* trends = qobject_cast<ReviewUI::SwingProgressView*>(library().detail());
    ASSERT_NE(trends, nullptr);
    const auto show = [&](const char* metric) {
        auto* picker = trends->findChild<QComboBox*>("metricPicker");
        picker->setCurrentIndex(picker->findText(metric));
        ASSERT_EQ(trends->shownMetric()->name, metric);
    };
    // Both looked at before the track is there: nothing to read yet.
    for (const char* metric : {"Posture lost", "Tempo ratio"}) {
        show(metric);
        EXPECT_NE(trends->findChild<QLabel*>("nothingRead"), nullptr) << metric;
    }

    storePose(swing);
    // What the analysis does after each stored result.
    library().model().reload();

    ASSERT_EQ(library().detail(), trends); // the same screen, updated in place
    for (const char* metric : {"Tempo ratio", "Posture lost"}) {
        SCOPED_TRACE(metric);
        show(metric);
        EXPECT_EQ(trends->findChild<QLabel*>("nothingRead"), nullptr);
        auto* table = trends->findChild<QWidget*>("trendTable");
        ASSERT_NE(table, nullptr);
        const auto cells = table->findChildren<QLabel*>("trendCell");
        ASSERT_EQ(cells.size(), 4);
        EXPECT_EQ(cells[0]->text(), "Range");
        EXPECT_EQ(cells[1]->text(), "1");
    }
}

// Scrolling the inspector passes the wheel over its pickers, sliders and number fields. One the
// golfer has not clicked lets the inspector scroll on and changes nothing, shown or stored; one
// clicked or reached by Tab takes the wheel as its own.
TEST_F(StoredEdits, AWheelOverTheInspectorScrollsItAndChangesNothing)
{
    open();
    const auto range = addSession("Range");
    const auto swing = addFullSwing(range.id, Club::driver);
    storePose(swing);
    library().model().reload();
    const Annotation still{SwingModel::Uuid::random(),
                           Annotation::Kind::pinnedStill,
                           {},
                           Annotation::Style::defaultStyle(),
                           Annotation::Binding::all(),
                           std::nullopt,
                           std::nullopt,
                           10,
                           0.5};
    draw(swing, {line(0.3), still});
    // Leaving the swing stores its drawings at once; then back to it.
    library().model().setSelection(LibrarySelection::forProgress());
    auto* screen = review(swing);
    ASSERT_NE(screen, nullptr);
    pick("cameraPicker", "Down the line");
    screen->setSelectedAnnotationID(still.id);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
    const auto before = *environment()->swings().fetch(swing.id);
    ASSERT_EQ(before.club, Club::driver);
    ASSERT_EQ(before.view, ViewAngle::downTheLine);
    ASSERT_EQ(before.annotations.annotations.size(), 2u);

    auto* inspector = screen->inspector();
    auto* bar = inspector->verticalScrollBar();
    const auto shownValue = [](QWidget* control) {
        if (auto* box = qobject_cast<QComboBox*>(control))
            return box->currentText().toStdString();
        return std::to_string(qobject_cast<QAbstractSlider*>(control)->value());
    };
    const auto wheelDownOver = [](QWidget* control) {
        const QPointF centre(control->width() / 2.0, control->height() / 2.0);
        QWheelEvent notch(centre, control->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &notch);
    };
    // Every one of these would step to its next entry or value under a notch down.
    const std::vector<std::pair<const char*, const char*>> controls = {
        {"clubPicker", "Driver"},
        {"cameraPicker", "Down the line"},
        {"colour", "Yellow"},
        {"width", "4"},
        {"visibleOn", "Every frame"},
        {"ghostOpacity", "50"},
        {"golferPicker", "Right-handed"},
    };
    for (const auto& [name, shown] : controls) {
        SCOPED_TRACE(name);
        auto* control = inspector->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible());
        // A real wheel first gives the focus to a control that takes it by wheel.
        EXPECT_NE(control->focusPolicy(), Qt::WheelFocus);
        inspector->ensureWidgetVisible(control);
        ASSERT_EQ(shownValue(control), shown);
        const int scrolled = bar->value();
        ASSERT_LT(scrolled, bar->maximum());

        wheelDownOver(control);
        QApplication::processEvents();
        EXPECT_GT(bar->value(), scrolled) << "the inspector scrolls on";
        EXPECT_EQ(shownValue(control), shown);
        EXPECT_EQ(screen->liveAnnotations(), before.annotations.annotations);
        EXPECT_EQ(*environment()->swings().fetch(swing.id), before);
    }
    // Nothing waits to be stored either: leaving the swing stores its drawings at once.
    library().model().setSelection(LibrarySelection::forProgress());
    EXPECT_EQ(*environment()->swings().fetch(swing.id), before);

    // The club picker reached by Tab takes the wheel: a notch down is the next club, stored.
    screen = review(swing);
    auto* club = onScreen<QComboBox>("clubPicker");
    club->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(club->hasFocus());
    wheelDownOver(club);
    EXPECT_EQ(club->currentText(), "3 wood");
    EXPECT_EQ(environment()->swings().fetch(swing.id)->club, Club::threeWood);
}

// Retagging the camera on the screen moves the guides to the new view's, and a guide turned on
// afterwards is kept for the new view: the face-on choice stays as it was.
TEST_F(StoredEdits, TheGuidesFollowTheCameraViewAsStored)
{
    using AnalysisCore::GuideLayer;
    using AnalysisCore::GuideLayerPreset;
    using AnalysisCore::presetLayers;
    open();
    const auto range = addSession("Range");
    const auto swing = addFullSwing(range.id);
    environment()->swings().update(swing.id,
                                   [](SwingModel::SwingRecord& s) { s.view = ViewAngle::faceOn; });
    storePose(swing);
    library().model().reload();
    auto* screen = review(swing);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->visibleGuides(), presetLayers(GuideLayerPreset::faceOn));

    pick("cameraPicker", "Down the line");
    ASSERT_EQ(environment()->swings().fetch(swing.id)->view, ViewAngle::downTheLine);
    EXPECT_EQ(screen->visibleGuides(), presetLayers(GuideLayerPreset::downTheLine));
    auto* spine = onScreen<QCheckBox>("guide.spine");
    auto* knees = onScreen<QCheckBox>("guide.knees");
    ASSERT_NE(spine, nullptr);
    ASSERT_NE(knees, nullptr);
    EXPECT_TRUE(spine->isChecked());
    EXPECT_FALSE(knees->isChecked());

    knees->click();
    auto chosen = presetLayers(GuideLayerPreset::downTheLine);
    chosen.insert(GuideLayer::knees);
    EXPECT_EQ(screen->visibleGuides(), chosen);
    const Persistence::GuidePreferences kept(Persistence::UserDefaults::standard());
    EXPECT_EQ(kept.chosen(ViewAngle::downTheLine), chosen);
    EXPECT_EQ(kept.chosen(ViewAngle::faceOn), std::nullopt);
}
