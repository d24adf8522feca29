#include "ShellTestSupport.h"

#include "App/AnnotationStores.h"
#include "App/ExportCoordinator.h"
#include "App/LibraryViewModel.h"
#include "App/SessionAnalysis.h"
#include "App/UndoManager.h"
#include "CameraFiles.h"
#include "FfprobeFixture.h"
#include "HostileMovie.h"
#include "NumberedPictures.h"
#include "ReviewUI/AnnotationEditingLayer.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/ComparisonPicker.h"
#include "ReviewUI/ComparisonView.h"
#include "ReviewUI/ExportSheet.h"
#include "ReviewUI/ImportSheet.h"
#include "ReviewUI/KeyFrameSheet.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/SessionSummaryView.h"
#include "ReviewUI/VideoSurface.h"
#include "SidebarRows.h"
#include "SwingModel/MediaHolds.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/NominalFrameDuration.h"

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <cmath>
#include <functional>
#include <future>
#include <numeric>
#include <set>
#include <thread>

using namespace ShellTest;
using App::RootView;

namespace {

/// Five seconds of a moving test picture with three ball strikes on the sound track.
fs::path threeStrikesMovie()
{
    using MediaFixtures::Sound;
    return MediaFixtures::sharedFixture("shell three strikes v2", "mov", [](const fs::path& out) {
        MediaFixtures::strikeMovie(out,
                                   {{Sound::ball, 1.0}, {Sound::ball, 2.5}, {Sound::ball, 4.0}}, 5,
                                   "-c:a aac -b:a 64k", "testsrc2=s=96x64:r=30");
    });
}

/// A phone's recording whose copy broke off: 240 numbered pictures at 30 fps coded with open
/// groups (a key frame every 8), strikes at 1 s and 3.5 s, its index in front. It ends inside
/// the second packet decoded after key frame 120, so pictures 117 and 119 (shown before that
/// key frame, decoded after it) are lost between pictures held, and nothing after 120 is held.
MediaFixtures::CutCopy cutPhoneClip()
{
    using MediaFixtures::Sound;
    const std::string coding = MediaFixtures::openGroups("libx264", 8);
    const auto whole = MediaFixtures::sharedFixture(
        "phone clip of 240 " + coding, "mov", [&](const fs::path& out) {
            MediaFixtures::numberedStrikeMovie(out, 240, coding, {},
                                               {{Sound::ball, 1.0}, {Sound::ball, 3.5}});
        });
    return MediaFixtures::cutAfterKeyFrame(whole, 120);
}

class ImportRoad : public ShellFixture {
protected:
    /// Chooses the recording with "Import…" and imports every swing its sheet proposes as
    /// `title`.
    static void importAll(App::MainWindow& window, const fs::path& movie, QueuedChooser& chooser,
                          const QString& title)
    {
        chooser.answers.push_back(movie);
        window.findChild<QAction*>("importAction")->trigger();
        auto* sheet = window.findChild<ReviewUI::ImportSheet*>();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return sheet->isSettled(); }));
        sheet->findChild<QLineEdit*>("titleField")->setText(title);
        QTest::mouseClick(sheet->findChild<QPushButton*>("importButton"), Qt::LeftButton);
    }

    /// Imports `movie` as `title` through a window of its own, whose one session holds one
    /// swing: that swing, in `swing`.
    void importOneSwing(App::MainWindow& window, const fs::path& movie, const QString& title,
                        std::optional<SwingModel::SwingRecord>& swing)
    {
        ASSERT_EQ(window.root().state(), RootView::State::open);
        App::LibraryView& library = *window.root().libraryView();
        importAll(window, movie, chooser, title);
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library.model().isImporting(); }));
        EXPECT_FALSE(library.model().errorMessage()) << *library.model().errorMessage();
        ASSERT_EQ(library.model().sessions().size(), 1u);
        const auto stored = library.model().swingsBySession().begin()->second;
        ASSERT_EQ(stored.size(), 1u);
        swing = stored.front();
    }

    /// Opens the swing of `window`'s first session in the player, as a click on its row does,
    /// and seeks each of its frames up to `last`: each is painted in turn. The player, in
    /// `screen`.
    static void walkEveryFrame(App::MainWindow& window, const SwingModel::SwingRecord& swing,
                               std::int64_t last, ReviewUI::PlayerView*& screen)
    {
        App::LibraryView& library = *window.root().libraryView();
        QTreeView* rows = library.sidebar().view();
        const QModelIndex row = SidebarRows::row(*library.sidebar().model(), 1, 1);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(row).center());
        ASSERT_EQ(library.model().selection(), SwingModel::LibrarySelection::forSwing(swing.id));
        screen = qobject_cast<ReviewUI::PlayerView*>(library.detail());
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(
            screen->player().waitUntilReady(std::chrono::milliseconds(AppTestSupport::hangMs)));
        for (std::int64_t frame = 0; frame <= last; ++frame) {
            screen->seek(frame);
            ASSERT_TRUE(AppTestSupport::waitUntil([&] {
                return screen->videoSurface()->paintedFrame() == frame;
            })) << frame;
        }
    }
    /// Imports `camera`'s recording copied into Matroska through the window: the swing is stored on
    /// `rate` in milliseconds, its proxy shows on each frame that frame's picture (a dropped one's
    /// frame, or where two pictures were jittered onto one stamp, the picture before), and the
    /// player reaches each frame.
    void expectCopyImportedOn(const CameraGenerator::Camera& camera,
                              ZuruvEri::NominalFrameDuration::Rate rate, const QString& place)
    {
        const auto copy =
            CameraFiles::recording(camera.stamps, camera.tickDenominator(), {"mkv", 0});
        auto window = openWindow();
        std::optional<SwingModel::SwingRecord> imported;
        ASSERT_NO_FATAL_FAILURE(importOneSwing(*window, copy, place, imported));
        const SwingModel::SwingRecord& swing = *imported;
        EXPECT_TRUE(
            swing.frameDuration.isSameDuration(*ZuruvEri::NominalFrameDuration::exact(rate, 1000)))
            << swing.frameDuration.value() << "/" << swing.frameDuration.timescale();
        const auto last = static_cast<int>(camera.numbers.back());
        EXPECT_EQ(swing.sourceStartFrame, 0);
        EXPECT_EQ(swing.sourceEndFrame, last);
        // The file's k-th picture shows the number k, and is the camera's picture numbers[k].
        std::vector<int> wanted;
        for (std::size_t k = 0; k < camera.numbers.size(); ++k) {
            const auto until = k + 1 < camera.numbers.size() ? camera.numbers[k + 1] : last + 1;
            for (auto frame = camera.numbers[k]; frame < until; ++frame)
                wanted.push_back(k % 256 == 0 ? MediaFixtures::blackPicture
                                              : static_cast<int>(k % 256));
        }
        EXPECT_EQ(MediaFixtures::picturesIn(home.libraryRoot() / swing.proxyPath), wanted);

        ReviewUI::PlayerView* screen = nullptr;
        ASSERT_NO_FATAL_FAILURE(walkEveryFrame(*window, swing, last, screen));
    }
    /// Imports `movie`, whose camera's grid, as the readers count it, leaves a picture unshown,
    /// through a window of its own: the swing is stored on twice the rate, `expected`, its proxy
    /// holds each of its `pictures` in their order, and the player reaches each frame.
    /// `movie` of `pictures` numbered pictures, imported through the window, is stored on
    /// `expected` from frame 0 to `last`, its proxy shows every picture in turn, and the player
    /// reaches each frame up to the last.
    void expectImportedWithEveryPicture(const fs::path& movie, int pictures,
                                        const SwingModel::FrameDuration& expected, int last)
    {
        expectImportedWithEveryPicture(
            movie, pictures,
            [&](const SwingModel::FrameDuration& stored) {
                return stored.isSameDuration(expected);
            },
            last);
    }
    void expectImportedWithEveryPicture(
        const fs::path& movie, int pictures,
        const std::function<bool(const SwingModel::FrameDuration&)>& expected, int last)
    {
        auto window = openWindow();
        std::optional<SwingModel::SwingRecord> imported;
        ASSERT_NO_FATAL_FAILURE(importOneSwing(*window, movie, "Slow motion", imported));
        const SwingModel::SwingRecord& swing = *imported;
        EXPECT_TRUE(expected(swing.frameDuration))
            << swing.frameDuration.value() << "/" << swing.frameDuration.timescale();
        EXPECT_EQ(swing.sourceStartFrame, 0);
        EXPECT_EQ(swing.sourceEndFrame, last);
        // A proxy frame for each of the swing's, and each picture once, as they show them in turn.
        const std::vector<int> proxy =
            MediaFixtures::picturesIn(home.libraryRoot() / swing.proxyPath);
        EXPECT_EQ(proxy.size(), static_cast<std::size_t>(last) + 1);
        std::vector<int> shown;
        for (const int picture : proxy)
            if (shown.empty() || shown.back() != picture)
                shown.push_back(picture);
        std::vector<int> every;
        for (int n = 0; n < pictures; ++n)
            every.push_back(n % 256 == 0 ? MediaFixtures::blackPicture : n % 256);
        EXPECT_EQ(shown, every);

        ReviewUI::PlayerView* screen = nullptr;
        ASSERT_NO_FATAL_FAILURE(walkEveryFrame(*window, swing, last, screen));
    }
};

/// The main window importing the three-strikes recording as "Range C", held at the media gate
/// once its first swing is stored: the gate lets one swing's two steps (its proxy, then its
/// filmstrip) through at a time, so the import is surely still running while the test acts.
class HeldImport : public ImportRoad {
protected:
    std::unique_ptr<App::MainWindow> window;
    // Given back before the window goes, which waits for the import.
    ZuruvEri::MediaJobGate::Lease held;
    std::string sessionID;

    void SetUp() override
    {
        ImportRoad::SetUp();
        const fs::path movie = threeStrikesMovie();
        window = openWindow();
        ASSERT_EQ(window->root().state(), RootView::State::open);
        held = ZuruvEri::MediaJobGate::shared().acquire();
        importAll(*window, movie, chooser, "Range C");
        ASSERT_NO_FATAL_FAILURE(letOneSwingThrough());
        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
        ASSERT_TRUE(library().model().isImporting());
        sessionID = library().model().sessions().front().id;
    }

    App::LibraryView& library() { return *window->root().libraryView(); }

    void letOneSwingThrough()
    {
        auto& gate = ZuruvEri::MediaJobGate::shared();
        for (int step = 0; step < 2; ++step) {
            ASSERT_TRUE(AppTestSupport::waitUntil([&] { return gate.waitingCount() > 0; }));
            held.release();
            held = gate.acquire();
        }
    }

    /// "Delete Session…" of the session: its confirmation.
    QMessageBox* confirmation()
    {
        QMenu* menu =
            library().sidebar().openMenu(SidebarRows::row(*library().sidebar().model(), 1, 0));
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return nullptr;
        menu->actions().at(0)->trigger();
        return library().sidebar().findChild<QMessageBox*>("deleteSessionDialog");
    }

    /// Confirms the deletion, then lets the import end.
    void remove(QMessageBox& dialog)
    {
        dialog.findChild<QPushButton*>("confirmDelete")->click();
        held.release();
        library().model().waitForTasks();
    }
};

TEST_F(HeldImport, DeletingASessionWhileItImportsStopsTheImportAndLeavesNothingOfIt)
{
    auto environment = App::AppEnvironment::current();
    auto* dialog = confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->informativeText().startsWith("This removes 1 swing and"))
        << dialog->informativeText().toStdString();
    remove(*dialog);

    EXPECT_FALSE(library().model().isImporting());
    EXPECT_FALSE(library().model().errorMessage());
    EXPECT_TRUE(library().model().sessions().empty());
    EXPECT_FALSE(environment->sessions().fetch(sessionID));
    EXPECT_TRUE(environment->swings().fetchAll(sessionID).empty());
    // Neither the deleted swing's video nor that of a swing cut after it is left, once what
    // still read them (a screen's player closing on its own thread) has let go.
    std::vector<std::string> media;
    const auto left = [&] {
        media.clear();
        for (const auto& entry : fs::directory_iterator(environment->mediaFolder()))
            media.push_back(entry.path().filename().string());
        return media.empty();
    };
    EXPECT_TRUE(AppTestSupport::waitUntil(left)) << media.size() << " media folders left";
}

// The session's import stores another swing while the confirmation is open: the message follows
// it, and "Delete" removes as many swings as it then says.
TEST_F(HeldImport, TheDeletionCountIsTrueWhenTheSessionGainsASwingWhileItIsConfirmed)
{
    auto environment = App::AppEnvironment::current();
    const auto loaded = [&] { return library().model().swingsBySession().at(sessionID).size(); };
    auto* dialog = confirmation();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(loaded(), 1u);
    EXPECT_TRUE(dialog->informativeText().startsWith("This removes 1 swing and"))
        << dialog->informativeText().toStdString();

    ASSERT_NO_FATAL_FAILURE(letOneSwingThrough());
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return loaded() == 2u; }));
    ASSERT_TRUE(library().model().isImporting());
    EXPECT_TRUE(dialog->informativeText().startsWith("This removes 2 swings and"))
        << dialog->informativeText().toStdString();
    EXPECT_TRUE(dialog->informativeText().endsWith(
        " of video. The original recording is left alone, so this can be undone by importing it "
        "again — as long as you still have it."))
        << dialog->informativeText().toStdString();
    remove(*dialog);

    const auto stored = environment->database().writer().read([&](Persistence::Connection& c) {
        return c.fetchInt64(R"(SELECT COUNT(*) FROM "swing" WHERE "session_id" = ?)", {sessionID});
    });
    EXPECT_EQ(stored, 2) << "swings stored, all of them now deleted";
    EXPECT_TRUE(environment->swings().fetchAll(sessionID).empty());
    EXPECT_FALSE(environment->sessions().fetch(sessionID));
}

/// A library of `sessions` older sessions of one swing each, the pointer resting on the swing of
/// the `pointed`-th session from the top.
struct PointedList {
    const char* name;
    int sessions;
    int pointed;
    /// All rows fit the sidebar, before the import and after it.
    bool fits;

    friend void PrintTo(const PointedList& list, std::ostream* out) { *out << list.name; }
};

class PointerRests : public ImportRoad, public ::testing::WithParamInterface<PointedList> {};

// The golfer rests the pointer on a swing of an older session while an import stores its
// swings one by one and adds its session above: the row under the pointer stays under it, in a
// list that fits as in one that scrolls, so a click opens the swing the golfer was pointing at.
// Once the pointer leaves, the list is in its own order and place again.
TEST_P(PointerRests, TheRowUnderThePointerStaysPutWhileAnImportAddsRowsAboveIt)
{
    const PointedList list = GetParam();
    const fs::path movie = threeStrikesMovie();
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    App::LibraryView& library = *window->root().libraryView();
    for (int i = 0; i < list.sessions; ++i)
        addSessionWithSwing();
    library.model().reload();
    QApplication::processEvents();

    QTreeView* rows = library.sidebar().view();
    const auto& model = *library.sidebar().model();
    ASSERT_EQ(rows->verticalScrollBar()->maximum() == 0, list.fits);
    const QModelIndex pointed = SidebarRows::row(model, list.pointed, 1);
    const auto pointedSwing = model.selectionAt(pointed);
    ASSERT_TRUE(pointedSwing);
    const QPoint at = rows->visualRect(pointed).center();
    ASSERT_TRUE(rows->viewport()->rect().contains(at));
    QTest::mouseMove(rows->viewport(), at);
    // The swing of the row under the pointer, once the event loop has laid the list out.
    const auto under = [&] {
        QApplication::processEvents();
        return rows->indexAt(at)
            .data(ReviewUI::LibraryTreeModel::identifierRole)
            .toString()
            .toStdString();
    };
    const std::string pointedID = pointedSwing->id;
    ASSERT_EQ(under(), pointedID);
    const int pointedTop = rows->visualRect(pointed).top();

    auto held = ZuruvEri::MediaJobGate::shared().acquire();
    importAll(*window, movie, chooser, "Range D");
    const auto importedSwings = [&]() -> std::size_t {
        for (const auto& session : library.model().sessions())
            if (session.title == "Range D") {
                const auto found = library.model().swingsBySession().find(session.id);
                return found == library.model().swingsBySession().end() ? 0 : found->second.size();
            }
        return 0;
    };
    // The gate lets the import through one step at a time until it has stored another swing.
    const auto letThroughUntil = [&](std::size_t stored) {
        auto& gate = ZuruvEri::MediaJobGate::shared();
        return AppTestSupport::waitUntil(
            [&] {
                if (importedSwings() < stored && gate.waitingCount() > 0) {
                    held.release();
                    held = gate.acquire();
                }
                return importedSwings() >= stored;
            },
            60000);
    };
    for (std::size_t stored = 1; stored <= 2; ++stored) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(letThroughUntil(stored));
        ASSERT_TRUE(library.model().isImporting());
        // The imported session is listed above the pointed row.
        ASSERT_EQ(SidebarRows::row(model, 1).data().toString(), "Range D");
        EXPECT_EQ(under(), pointedID);
    }
    held.release();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library.model().isImporting(); }));
    ASSERT_EQ(importedSwings(), 3u);
    EXPECT_EQ(under(), pointedID);

    // A click where the pointer rests opens that swing.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(library.model().selection(), pointedSwing);

    // The pointer moves on to the review: a list that fits shows all its rows from the top
    // again; one that scrolls stays where it is.
    QTest::mouseMove(window.get(), QPoint(window->width() - 20, window->height() / 2));
    QApplication::processEvents();
    const QModelIndex settled = model.indexOf(*pointedSwing);
    if (list.fits) {
        EXPECT_EQ(rows->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(rows->visualRect(model.index(0, 0)).top(), 0);
        EXPECT_EQ(rows->visualRect(settled).top(),
                  settled.row() * rows->visualRect(settled).height());
    } else {
        EXPECT_EQ(rows->visualRect(settled).top(), pointedTop);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, PointerRests,
                         ::testing::Values(PointedList{"Fits", 2, 2, true},
                                           PointedList{"Scrolls", 12, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every swing the sheet proposes over a recording cut short imports: its proxy keeps every frame
// of its range at its own time, the pictures held (also those after a lost one) and black for
// each picture lost, and the swing plays, exports and gives its stills.
TEST_F(ImportRoad, EverySwingProposedOverARecordingCutShortIsImported)
{
    const auto clip = cutPhoneClip();
    // What frame n of the recording shows: its number, or black where the copy lost it (and
    // at picture 0, which shows no stripe).
    std::set<int> lost;
    for (int frame = 0; frame <= *clip.held.rbegin(); ++frame)
        if (!clip.held.contains(frame))
            lost.insert(frame);
    ASSERT_EQ(lost, (std::set<int>{117, 119}));
    const auto shown = [&](std::int64_t frame) {
        return frame == 0 || lost.contains(static_cast<int>(frame)) ? MediaFixtures::blackPicture
                                                                    : static_cast<int>(frame);
    };

    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    App::LibraryView& library = *window->root().libraryView();
    chooser.answers.push_back(clip.cut);
    window->findChild<QAction*>("importAction")->trigger();
    auto* sheet = window->findChild<ReviewUI::ImportSheet*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return sheet->isSettled(); }));
    // Every picture held is offered, the lost ones among them, and both strikes are proposed.
    const auto proposed = sheet->candidates().swings();
    ASSERT_EQ(proposed.size(), 2u);
    EXPECT_EQ(proposed.back().range.upperBound, 120);
    EXPECT_LE(proposed.back().range.lowerBound, 117);
    ASSERT_EQ(sheet->findChild<QPushButton*>("importButton")->text(), "Import 2 Swings");
    sheet->findChild<QLineEdit*>("titleField")->setText("Cut clip");
    QTest::mouseClick(sheet->findChild<QPushButton*>("importButton"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library.model().isImporting(); }));
    EXPECT_FALSE(library.model().errorMessage()) << *library.model().errorMessage();
    ASSERT_EQ(library.model().sessions().size(), 1u);
    const auto stored = library.model().swingsBySession().begin()->second;
    ASSERT_EQ(stored.size(), 2u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto& swing = stored[i];
        SCOPED_TRACE(swing.sourceStartFrame);
        EXPECT_EQ(swing.sourceStartFrame, proposed[i].range.lowerBound);
        EXPECT_EQ(swing.sourceEndFrame, proposed[i].range.upperBound);
        std::vector<int> wanted;
        for (std::int64_t frame = swing.sourceStartFrame; frame <= swing.sourceEndFrame; ++frame)
            wanted.push_back(shown(frame));
        EXPECT_EQ(MediaFixtures::picturesIn(home.libraryRoot() / swing.proxyPath), wanted);
    }

    // The swing over the lost pictures: its stills, then the player walking every frame of it,
    // then a clip of it.
    const auto& swing = stored.back();
    const auto frames = swing.sourceEndFrame - swing.sourceStartFrame + 1;
    std::vector<std::int64_t> every(static_cast<std::size_t>(frames));
    std::iota(every.begin(), every.end(), 0);
    const auto isLost = [&](std::int64_t frame) {
        return lost.contains(static_cast<int>(swing.sourceStartFrame + frame));
    };
    std::vector<int> wanted, stills, stillsWanted;
    for (const std::int64_t frame : every) {
        wanted.push_back(shown(swing.sourceStartFrame + frame));
        if (!isLost(frame))
            stillsWanted.push_back(wanted.back());
    }
    // Stills leave out the pictures lost, as they do from the recording.
    for (const auto& still : ZuruvEri::KeyFrameExtractor::extract(
             home.libraryRoot() / swing.proxyPath, every, swing.frameDuration, 0))
        stills.push_back(MediaFixtures::pictureIn(still.image));
    EXPECT_EQ(stills, stillsWanted);

    QTreeView* rows = library.sidebar().view();
    const QModelIndex row = SidebarRows::row(*library.sidebar().model(), 1, 2);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(row).center());
    ASSERT_EQ(library.model().selection(), SwingModel::LibrarySelection::forSwing(swing.id));
    auto* screen = qobject_cast<ReviewUI::PlayerView*>(library.detail());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->player().waitUntilReady(std::chrono::milliseconds(AppTestSupport::hangMs)));
    // The player walks every frame, saying of each picture lost what it says over the
    // recording.
    for (const std::int64_t frame : every) {
        screen->seek(frame);
        ASSERT_TRUE(AppTestSupport::waitUntil([&] {
            return screen->videoSurface()->paintedFrame() == frame;
        })) << frame;
        EXPECT_EQ(screen->videoSurface()->noPictureText(),
                  isLost(frame) ? "This picture is missing from the recording." : QString())
            << frame;
    }

    const fs::path exported = home.dataHome() / "Cut swing.mov";
    chooser.answers.push_back(exported);
    screen->findChild<QAction*>("exportAction")->trigger();
    auto* exportSheet = window->findChild<ReviewUI::ExportSheet*>();
    ASSERT_NE(exportSheet, nullptr);
    // The clip is made from the recording itself, cut short as it is.
    auto* exporter = window->findChild<App::ExportCoordinator*>();
    ASSERT_NE(exporter, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return exporter->resolvedSource().has_value(); }));
    EXPECT_EQ(exporter->resolvedSource(), ReviewUI::ExportSource::original);
    QTest::mouseClick(exportSheet->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return exportSheet->findChild<QWidget*>("exportComplete")->isVisible(); }));
    EXPECT_EQ(MediaFixtures::picturesIn(exported), wanted);
}

// A recording whose index claims 100,000 pictures of 5 KB that it does not hold: the import
// sheet's reading of it, on its own thread, stops when the golfer closes the sheet, and the
// program's end (which waits for every thread left, as after Quit) comes; nothing read more than
// the file holds, and the movie is let go.
TEST_F(ImportRoad, AClosedSheetsReadingOfAHostileRecordingLetsTheProgramEnd)
{
    const fs::path movie = MediaFixtures::hostileMovie(MediaFixtures::hostileMovies().front());
    const auto size = static_cast<std::int64_t>(fs::file_size(movie));
    const auto before = ZuruvEri::MediaInput::workSoFar();
    {
        auto window = openWindow();
        ASSERT_EQ(window->root().state(), RootView::State::open);
        chooser.answers.push_back(movie);
        window->findChild<QAction*>("importAction")->trigger();
        auto* sheet = window->findChild<ReviewUI::ImportSheet*>();
        ASSERT_NE(sheet, nullptr);
        // Closed once its reading has begun.
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return ZuruvEri::MediaInput::workSoFar().bytes > before.bytes; }));
        QTest::mouseClick(sheet->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        EXPECT_FALSE(window->root().libraryView()->importURL());
    }
    const auto atClose = ZuruvEri::MediaInput::workSoFar();
    auto end = std::async(std::launch::async, [] { App::Coordinator::waitForLeftTasks(); });
    ASSERT_EQ(end.wait_for(std::chrono::milliseconds(AppTestSupport::hangMs)),
              std::future_status::ready)
        << "the program's end still waits for the sheet's reading";
    const auto after = ZuruvEri::MediaInput::workSoFar();
    // The promise that bounds the end: each of the sheet's readers (its thread probing the
    // recording and hearing its strikes, its player) stops at its next packet or opening, not
    // after the 100,000 pictures the index lists.
    EXPECT_LE(after.packets - atClose.packets, 3);
    EXPECT_LE(after.openings - atClose.openings, 3);
    EXPECT_LE(after.bytes - before.bytes, 32 * size);
    EXPECT_LE(after.zeros - before.zeros, size);
    EXPECT_FALSE(SwingModel::MediaHolds::shared().isHeld({movie}));
}

TEST_F(ImportRoad, AChosenRecordingIsImportedWithProgressAndIsThereAfterARestart)
{
    const fs::path movie = threeStrikesMovie();

    {
        auto window = openWindow();
        ASSERT_EQ(window->root().state(), RootView::State::open);
        App::LibraryView& library = *window->root().libraryView();
        std::vector<std::string> activities;
        QObject::connect(&library.analysis(), &App::SessionAnalysis::activityChanged, [&] {
            if (library.analysis().activity())
                activities.push_back(*library.analysis().activity());
        });

        // "Import…" (Ctrl+I), the chooser, then the import sheet hears the three strikes.
        chooser.answers.push_back(movie);
        QAction* import = window->findChild<QAction*>("importAction");
        ASSERT_TRUE(import->isEnabled());
        EXPECT_EQ(import->shortcut(), QKeySequence("Ctrl+I"));
        import->trigger();
        auto* sheet = window->findChild<ReviewUI::ImportSheet*>();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return sheet->isSettled(); }));
        auto* importButton = sheet->findChild<QPushButton*>("importButton");
        ASSERT_EQ(importButton->text(), "Import 3 Swings");
        sheet->findChild<QLineEdit*>("titleField")->setText("Tuesday range");
        QTest::mouseClick(importButton, Qt::LeftButton);

        // The sheet has closed and the toolbar shows the import at once.
        EXPECT_FALSE(library.importURL());
        EXPECT_FALSE(import->isEnabled());
        QApplication::processEvents(); // the toolbar lays out its items
        EXPECT_TRUE(window->findChild<QWidget*>("importStatus")->isVisible());
        EXPECT_EQ(textOf(*window, "importText"), "Preparing…");
        EXPECT_TRUE(window->findChild<QPushButton*>("cancelImport")->isVisible());
        // A second video is refused while the import runs.
        EXPECT_FALSE(library.offerVideo(QUrl::fromLocalFile(QString::fromStdString(movie))));

        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library.model().isImporting(); }));
        EXPECT_FALSE(library.model().errorMessage());
        ASSERT_EQ(library.model().sessions().size(), 1u);
        EXPECT_EQ(library.model().sessions().front().title, "Tuesday range");
        EXPECT_EQ(library.model().swingsBySession().begin()->second.size(), 3u);
        EXPECT_TRUE(import->isEnabled());
        QApplication::processEvents();
        EXPECT_FALSE(window->findChild<QWidget*>("importStatus")->isVisible());
        // The new session went on to the background analysis.
        EXPECT_TRUE(AppTestSupport::waitUntil([&] { return !activities.empty(); }));

        // The session's summary: its swings measured, and tagging every untagged swing at once.
        QTreeView* rows = library.sidebar().view();
        const QModelIndex summaryRow = SidebarRows::row(*library.sidebar().model(), 1, 0);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          rows->visualRect(summaryRow).center());
        auto* summary = qobject_cast<ReviewUI::SessionSummaryView*>(library.detail());
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->inputs().title, "Tuesday range");
        EXPECT_EQ(summary->inputs().untaggedSwings, 3);
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return summary->inputs().rows.size() == 3; }));
        summary->inputs().onTagSession(SwingModel::Club::sevenIron);
        EXPECT_EQ(summary->inputs().untaggedSwings, 0);

        // Review the second swing: its screen comes up on its proxy, frames step by key.
        const auto swing = library.model().swingsBySession().begin()->second.at(1);
        const QModelIndex secondSwingRow = SidebarRows::row(*library.sidebar().model(), 1, 2);
        ASSERT_TRUE(secondSwingRow.isValid());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          rows->visualRect(secondSwingRow).center());
        ASSERT_EQ(library.model().selection(), SwingModel::LibrarySelection::forSwing(swing.id));
        auto* screen = qobject_cast<ReviewUI::PlayerView*>(library.detail());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->swing().id, swing.id);
        EXPECT_EQ(screen->inputs().proxyURL, home.libraryRoot() / swing.proxyPath);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(
            screen->player().waitUntilReady(std::chrono::milliseconds(AppTestSupport::hangMs)));
        screen->setFocus();
        const auto before = screen->playhead().frame();
        QTest::keyClick(screen, Qt::Key_Right);
        QTest::keyClick(screen, Qt::Key_Right);
        EXPECT_EQ(screen->playhead().frame(), before + 2);
        QTest::keyClick(screen, Qt::Key_Left);
        EXPECT_EQ(screen->playhead().frame(), before + 1);

        // Draw a line with the mouse across the picture at 40 % of its height ("n" is the line
        // tool), then undo and redo it through the Edit menu.
        auto* layer = screen->findChild<ReviewUI::AnnotationEditingLayer*>();
        ASSERT_NE(layer, nullptr);
        QTest::keyClick(screen, Qt::Key_N);
        const auto on = [&](double x, double y) {
            // The picture fitted into the layer, as the video is.
            double w = layer->width(), h = layer->height();
            if (w / h > screen->aspectRatio())
                w = h * screen->aspectRatio();
            else
                h = w / screen->aspectRatio();
            return QPointF((layer->width() - w) / 2 + x * w, (layer->height() - h) / 2 + y * h)
                .toPoint();
        };
        QTest::mousePress(layer, Qt::LeftButton, {}, on(0.1, 0.4));
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(layer, on(0.1 + 0.8 * i / 6, 0.4));
        QTest::mouseRelease(layer, Qt::LeftButton, {}, on(0.9, 0.4));
        auto& store = library.annotationStores().storeFor(swing);
        ASSERT_EQ(store.annotations().size(), 1u);
        const auto drawn = store.annotations().front();
        EXPECT_EQ(drawn.kind, SwingModel::Annotation::Kind::line);
        EXPECT_NEAR(drawn.points.at(0).y, 0.4, 0.02);
        QAction* undo = window->findChild<QAction*>("undo");
        QAction* redo = window->findChild<QAction*>("redo");
        ASSERT_TRUE(undo->isEnabled());
        EXPECT_EQ(undo->text(), "Undo Edit Annotation");
        undo->trigger();
        EXPECT_TRUE(store.annotations().empty());
        EXPECT_TRUE(screen->liveAnnotations().empty());
        ASSERT_TRUE(redo->isEnabled());
        redo->trigger();
        EXPECT_EQ(screen->liveAnnotations(), std::vector{drawn});
        // The coaching sheet opens on the swing under review and closes with Escape.
        screen->findChild<QAction*>("askCoachAction")->trigger();
        auto* coachingSheet = window->findChild<ReviewUI::CoachingSheet*>();
        ASSERT_NE(coachingSheet, nullptr);
        EXPECT_TRUE(coachingSheet->isVisible());
        EXPECT_EQ(textOf(*coachingSheet, "coachingTitle"), "Swing 2 · Tuesday range");
        QTest::keyClick(coachingSheet, Qt::Key_Escape);
        EXPECT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->findChild<ReviewUI::CoachingSheet*>() == nullptr; }));
        // The key-frame sheet likewise; closing it forgets its stills.
        screen->findChild<QAction*>("keyFramesAction")->trigger();
        auto* keyFrames = window->findChild<ReviewUI::KeyFrameSheet*>();
        ASSERT_NE(keyFrames, nullptr);
        EXPECT_TRUE(keyFrames->isVisible());
        QTest::keyClick(keyFrames, Qt::Key_Escape);
        EXPECT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->findChild<ReviewUI::KeyFrameSheet*>() == nullptr; }));
        // Export a clip through the export sheet, with the drawing burned in.
        const fs::path clip = home.dataHome() / "Swing 2.mov";
        chooser.answers.push_back(clip);
        screen->findChild<QAction*>("exportAction")->trigger();
        auto* exportSheet = window->findChild<ReviewUI::ExportSheet*>();
        ASSERT_NE(exportSheet, nullptr);
        QTest::mouseClick(exportSheet->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
        EXPECT_EQ(chooser.asked.back(), "movie:Swing 2.mov");
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return exportSheet->findChild<QWidget*>("exportComplete")->isVisible(); },
            60000));
        const auto probed =
            MediaFixtures::probe(clip, "stream=codec_type,width,height", "-select_streams v");
        ASSERT_EQ(probed["streams"].size(), 1u);
        const int width = probed["streams"][0]["width"];
        const int height = probed["streams"][0]["height"];
        // The line drawn at 40 % of the height is in the picture.
        const std::string rgb = MediaFixtures::rawFrame(clip, "rgb24");
        ASSERT_EQ(rgb.size(), static_cast<std::size_t>(width * height * 3));
        const auto at = [&](int x, int y, int c) {
            return static_cast<unsigned char>(
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]);
        };
        const int y = static_cast<int>(0.4 * height);
        EXPECT_GT(at(width / 2, y, 0), 200);
        EXPECT_GT(at(width / 2, y, 1), 180);
        EXPECT_LT(at(width / 2, y, 2), 100);
        QTest::mouseClick(exportSheet->findChild<QPushButton*>("doneButton"), Qt::LeftButton);
        EXPECT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->findChild<ReviewUI::ExportSheet*>() == nullptr; }));

        // Compare it with another swing: the picker hands over to the comparison.
        screen->findChild<QAction*>("compareAction")->trigger();
        auto* picker = window->findChild<ReviewUI::ComparisonPicker*>();
        ASSERT_NE(picker, nullptr);
        auto* comparison = compareWithFirstOffered(*window, *picker);
        ASSERT_NE(comparison, nullptr);
        EXPECT_TRUE(comparison->isVisible());
        EXPECT_FALSE(picker->isVisible());
        comparison->close();
        EXPECT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->findChild<ReviewUI::ComparisonView*>() == nullptr; }));

        // A second line; leaving the swing within the save delay saves it at once.
        const auto second = line(0.6);
        screen->setLiveAnnotations({drawn, second}, true);
        ASSERT_TRUE(store.hasUnsavedEdits());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          rows->visualRect(summaryRow).center());
        EXPECT_FALSE(store.hasUnsavedEdits());

        // Back on the swing, a third line; quitting within the delay saves it all the same.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          rows->visualRect(secondSwingRow).center());
        screen = qobject_cast<ReviewUI::PlayerView*>(library.detail());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->liveAnnotations(), (std::vector{drawn, second}));
        screen->setLiveAnnotations({drawn, second, line(0.8)}, true);
        EXPECT_TRUE(store.hasUnsavedEdits());
    }
    App::AppEnvironment::setCurrent(nullptr);

    auto again = openWindow();
    ASSERT_EQ(again->root().state(), RootView::State::open);
    App::LibraryView& library = *again->root().libraryView();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library.model().sessions().empty(); }));
    ASSERT_EQ(library.model().sessions().size(), 1u);
    const auto& stored = library.model().swingsBySession().begin()->second;
    ASSERT_EQ(stored.size(), 3u);
    for (const auto& swing : stored)
        EXPECT_TRUE(fs::is_regular_file(home.libraryRoot() / swing.proxyPath)) << swing.proxyPath;
    EXPECT_EQ(stored.at(1).annotations.annotations.size(), 3u);
    EXPECT_TRUE(fs::is_regular_file(home.dataHome() / "Swing 2.mov"));
    EXPECT_TRUE(stored.at(0).annotations.annotations.empty());
    for (const auto& swing : stored)
        EXPECT_EQ(swing.club, SwingModel::Club::sevenIron);
}

} // namespace

// A screen recording at 27.3 fps whose pictures are dropped in a repeating pattern, imported
// through the window: the swing keeps the recording's own rate and every frame, its proxy holds
// each frame's picture (a dropped one's frame the one before), and the player reaches each frame
// up to the last.
TEST_F(ImportRoad, ARecordingOfNoStandardRateIsImportedOnItsOwnGrid)
{
    auto window = openWindow();
    std::optional<SwingModel::SwingRecord> imported;
    ASSERT_NO_FATAL_FAILURE(importOneSwing(*window, MediaFixtures::repeatingDropsNumberedMovie(),
                                           "Simulator bay", imported));
    const SwingModel::SwingRecord& swing = *imported;
    EXPECT_TRUE(swing.frameDuration.isSameDuration(
        *ZuruvEri::NominalFrameDuration::exact({273, 10}, 90000)))
        << swing.frameDuration.value() << "/" << swing.frameDuration.timescale();
    EXPECT_EQ(swing.sourceStartFrame, 0);
    EXPECT_EQ(swing.sourceEndFrame, MediaFixtures::repeatingDropsPictures - 1);
    std::vector<int> wanted;
    for (int frame = 0; frame < MediaFixtures::repeatingDropsPictures; ++frame) {
        int picture = frame;
        while (!MediaFixtures::keptOfRepeatingDrops(picture))
            --picture;
        // Numbers go round every 256 pictures; a picture numbered 0 shows no stripe.
        wanted.push_back(picture % 256 == 0 ? MediaFixtures::blackPicture : picture % 256);
    }
    EXPECT_EQ(MediaFixtures::picturesIn(home.libraryRoot() / swing.proxyPath), wanted);

    ReviewUI::PlayerView* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        walkEveryFrame(*window, swing, MediaFixtures::repeatingDropsPictures - 1, screen));
    screen->seek(MediaFixtures::repeatingDropsPictures + 10);
    EXPECT_TRUE(AppTestSupport::waitUntil([&] {
        return screen->videoSurface()->paintedFrame() == MediaFixtures::repeatingDropsPictures - 1;
    }));
}

// A 240 fps phone clip whose stamps, a tick late and early, leave one picture in every hundred
// unshown on the grid of 240 fps, imported through the window on twice its rate.
TEST_F(ImportRoad, ARecordingWhoseRateLeavesAPictureUnshownIsImportedOnTwiceItsRate)
{
    expectImportedWithEveryPicture(MediaFixtures::ticksOffNumberedMovie(),
                                   MediaFixtures::ticksOffPictures,
                                   *ZuruvEri::NominalFrameDuration::exact({480, 1}, 600),
                                   2 * MediaFixtures::ticksOffPictures - 2);
}

// A slow-motion clip cut from a longer recording with its stamps kept, its first picture stamped
// 15 ms: counted from there on 480 fps with its stamps taken as rounded, 100 pictures were never
// shown, and it was imported on twice its rate. Taken as cut down from there, imported through
// the window on its own rate, each frame its picture.
TEST_F(ImportRoad, ARecordingCutWithItsStampsKeptIsImportedWithEveryPicture)
{
    expectImportedWithEveryPicture(
        MediaFixtures::cutKeptNumberedMovie(), MediaFixtures::cutKeptPictures,
        *ZuruvEri::NominalFrameDuration::exact({480, 1}, 1000), MediaFixtures::cutKeptPictures - 1);
}

// A phone's 100 fps recording on 600 ticks, jittered by up to 0.44 of a frame, copied into
// Matroska: its milliseconds lie within half a frame of 200 fps whatever the camera's rate, and
// rounded twice they were read on 99.97 fps. Imported through the window, the swing is stored on
// the phone's own rate, as its MPEG-4 original is.
TEST_F(ImportRoad, APhonesRecordingCopiedIntoMillisecondsIsImportedOnItsOwnRate)
{
    expectCopyImportedOn(CameraFiles::jitteredPhoneAt100(), {100, 1}, "Range");
}

// A clean 240 fps recording on 819319 ticks copied into Matroska: rounded twice, its stamps lie
// within a millisecond exactly of 240 fps and within a little less of 239.92, on which it was
// stored. Imported through the window, the swing is stored on 240 fps, as its MPEG-4 original is.
TEST_F(ImportRoad, ACleanRecordingAt240CopiedIntoMillisecondsIsImportedOn240)
{
    const auto camera = CameraFiles::writable(CameraGenerator::generate(687), 240);
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->rate, (ZuruvEri::NominalFrameDuration::Rate{240, 1}));
    expectCopyImportedOn(*camera, {240, 1}, "Slow motion");
}

// A 59.94 fps recording jittered at random, copied into Matroska: over its 240 frames 60 fps
// drifts from it by a quarter of a frame, which a millisecond's rounding hides from the stamps'
// spread, and it was stored on 60 fps where its MPEG-4 original is stored on 59.94. Imported
// through the window, the swing is stored on 59.94 fps.
TEST_F(ImportRoad, AJitteredTwinRatesRecordingCopiedIntoMillisecondsIsImportedOnTheTwin)
{
    const auto camera = CameraFiles::writable(CameraGenerator::generate(45), 240);
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->rate, (ZuruvEri::NominalFrameDuration::Rate{60000, 1001}));
    expectCopyImportedOn(*camera, {60000, 1001}, "Range");
}

// A phone's 239.76 fps on 600 ticks, its stamps jittered in steps and a quarter of its pictures
// dropped: read on 240 fps, a rate drifting half a frame from the camera's over its 506 frames,
// it was stored so. Imported through the window, the swing is stored on the camera's rate, its
// proxy shows on each frame the picture the camera took for it (a dropped one's frame, the one
// before), and the player reaches each frame up to the last.
TEST_F(ImportRoad, AJitteredRecordingIsImportedOnTheRateItsStampsHoldToMostClosely)
{
    const auto& frames = MediaFixtures::jitteredInStepsFrames();
    auto window = openWindow();
    std::optional<SwingModel::SwingRecord> imported;
    ASSERT_NO_FATAL_FAILURE(importOneSwing(*window, MediaFixtures::jitteredInStepsNumberedMovie(),
                                           "Slow motion", imported));
    const SwingModel::SwingRecord& swing = *imported;
    EXPECT_TRUE(swing.frameDuration.isSameDuration(
        *ZuruvEri::NominalFrameDuration::exact({240000, 1001}, 600)))
        << swing.frameDuration.value() << "/" << swing.frameDuration.timescale();
    EXPECT_EQ(swing.sourceStartFrame, 0);
    EXPECT_EQ(swing.sourceEndFrame, frames.back());
    std::vector<int> taken;
    for (std::size_t picture = 0, n = 0; static_cast<std::int64_t>(n) <= frames.back(); ++n) {
        while (picture + 1 < frames.size() && frames[picture + 1] <= static_cast<std::int64_t>(n))
            ++picture;
        taken.push_back(picture % 256 == 0 ? MediaFixtures::blackPicture
                                           : static_cast<int>(picture % 256));
    }
    EXPECT_EQ(MediaFixtures::picturesIn(home.libraryRoot() / swing.proxyPath), taken);

    ReviewUI::PlayerView* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        walkEveryFrame(*window, swing, static_cast<int>(frames.back()), screen));
}

// A recording whose stamps, with their ticks' rounding, lie up to past half a frame from the
// camera's grid (904 fps at 2997 ticks): imported through the window, the swing keeps a frame for
// each picture on a grid the stamps cannot tell from the camera's (within half a frame of it over
// the pictures), its proxy shows picture n on frame n, and the player reaches each frame up to
// the last. Read on a grid of chance, it had 369 frames for 224 pictures.
TEST_F(ImportRoad, ARecordingJitteredPastHalfAFrameIsImportedWithAFrameForEachPicture)
{
    constexpr int pictures = MediaFixtures::jitteredPastHalfPictures;
    const auto withinHalfAFrame = [](const SwingModel::FrameDuration& stored) {
        const double seconds = static_cast<double>(stored.value()) / stored.timescale();
        return std::fabs(seconds - 1.0 / 904) * (pictures - 1) < 0.5 / 904;
    };
    // As many frames as pictures, each shown once: picture n on frame n.
    expectImportedWithEveryPicture(MediaFixtures::jitteredPastHalfNumberedMovie(), pictures,
                                   withinHalfAFrame, pictures - 1);
}

// A 480 fps camera on 1200 ticks (two and a half a frame), its stamps drifting by nearly a
// quarter of a frame and a quarter of its 2400 pictures dropped in a pattern that repeats: read
// on 600 fps, a grid of two ticks a frame that says nothing of the stamps, it was stored on
// 3000 frames. Imported through the window, the swing is stored on the camera's rate over its
// 2400 frames, its proxy shows every picture in turn, and the player reaches each frame.
TEST_F(ImportRoad, ARecordingOfTwoAndAHalfTicksAFrameIsImportedOnTheRateItsStampsGatherOn)
{
    expectImportedWithEveryPicture(MediaFixtures::driftingAt480NumberedMovie(),
                                   MediaFixtures::driftingAt480Pictures,
                                   *ZuruvEri::NominalFrameDuration::exact({480, 1}, 1200), 2399);
}

// A swing's export started while an import holds the video work waits its turn and says what
// for, not an empty bar under "Exporting…"; once the import has finished the export runs and
// completes.
TEST_F(ImportRoad, AnExportWaitingForAnImportSaysSo)
{
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    App::LibraryView& library = *window->root().libraryView();
    const auto swing = addSessionWithSwing();
    fs::copy_file(swingMovie(), home.libraryRoot() / swing.proxyPath,
                  fs::copy_options::overwrite_existing);
    library.model().reload();
    library.model().setSelection(SwingModel::LibrarySelection::forSwing(swing.id));
    auto* screen = qobject_cast<ReviewUI::PlayerView*>(library.detail());
    ASSERT_NE(screen, nullptr);

    chooser.answers.push_back(threeStrikesMovie());
    window->findChild<QAction*>("importAction")->trigger();
    auto* sheet = window->findChild<ReviewUI::ImportSheet*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return sheet->isSettled(); }));
    // Other video work holds the gate, so the import is still at work when the export asks.
    std::promise<void> held, release;
    std::thread holder([&] {
        auto lease = ZuruvEri::MediaJobGate::shared().acquire();
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    QTest::mouseClick(sheet->findChild<QPushButton*>("importButton"), Qt::LeftButton);
    ASSERT_TRUE(library.model().isImporting());

    const fs::path exported = home.dataHome() / "Swing 1.mov";
    chooser.answers.push_back(exported);
    screen->findChild<QAction*>("exportAction")->trigger();
    auto* exportSheet = window->findChild<ReviewUI::ExportSheet*>();
    ASSERT_NE(exportSheet, nullptr);
    QTest::mouseClick(exportSheet->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    const auto said = [&] { return textOf(*exportSheet, "exportingLabel").toStdString(); };
    const bool waits = AppTestSupport::waitUntil([&] {
        return said() == "Waiting for the import to finish. The export starts as soon as it has.";
    });
    EXPECT_TRUE(waits) << said();
    EXPECT_TRUE(exportSheet->findChild<QWidget*>("exportingLabel")->isVisible());
    release.set_value();
    holder.join();

    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return exportSheet->findChild<QWidget*>("exportComplete")->isVisible(); }));
    EXPECT_TRUE(fs::exists(exported));
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library.model().isImporting(); }));
    EXPECT_EQ(library.model().errorMessage(), std::nullopt);
}

// A recording at 59.94 frames a second is called so by the import sheet and, once imported, by
// its swing's row in the sidebar: one rate, written alike in both.
TEST_F(ImportRoad, TheSidebarGivesTheRateTheImportSheetGave)
{
    const fs::path movie =
        MediaFixtures::sharedFixture("shell two seconds 59.94", "mov", [](const fs::path& out) {
            MediaFixtures::makeMovie(out, 2, "96x64", "60000/1001");
        });
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    App::LibraryView& library = *window->root().libraryView();
    chooser.answers.push_back(movie);
    window->findChild<QAction*>("importAction")->trigger();
    auto* sheet = window->findChild<ReviewUI::ImportSheet*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return sheet->isSettled(); }));
    EXPECT_EQ(textOf(*sheet, "sourceLine"), "96×64 · 59.94 fps · SDR · 120 frames · no audio");
    QTest::mouseClick(sheet->findChild<QPushButton*>("importButton"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library.model().isImporting(); }));
    EXPECT_EQ(library.model().errorMessage(), std::nullopt);
    EXPECT_EQ(SidebarRows::row(*library.sidebar().model(), 1, 1)
                  .data(ReviewUI::LibraryTreeModel::detailRole)
                  .toString()
                  .toStdString(),
              "120 frames · 59.94 fps · camera not set");
}

// The import sheet stays within the window it hangs over, however much taller the screen: a
// window shorter than the screen (here the screen of the tests is, so the window is made shorter
// still) keeps the sheet's buttons inside it, its strikes' list scrolling instead.
TEST_F(ImportRoad, TheImportSheetStaysWithinItsWindow)
{
    auto window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    const QRect room = window->screen()->availableGeometry();
    window->setMinimumSize(0, 0);
    window->setGeometry(room.left(), room.top(), 900, room.height() * 9 / 10);
    QApplication::processEvents();
    chooser.answers.push_back(threeStrikesMovie());
    window->findChild<QAction*>("importAction")->trigger();
    auto* sheet = window->findChild<ReviewUI::ImportSheet*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return sheet->isSettled(); }));
    QApplication::processEvents();
    const QRect over = window->frameGeometry();
    const auto* import = sheet->findChild<QPushButton*>("importButton");
    const QRect button(import->mapToGlobal(QPoint(0, 0)), import->size());
    EXPECT_LE(sheet->frameGeometry().height(), over.height())
        << "the sheet wants " << sheet->sizeHint().height();
    EXPECT_TRUE(over.contains(button)) << "the import button lies outside the window";
    QTest::mouseClick(sheet->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
}
