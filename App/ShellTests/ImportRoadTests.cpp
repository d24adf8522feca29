#include "ShellTestSupport.h"

#include "AnalysisCore/ImpactDetection.h"
#include "AnalysisCore/SwingSegmentation.h"
#include "App/AnnotationStores.h"
#include "App/LibraryViewModel.h"
#include "App/SessionAnalysis.h"
#include "App/UndoManager.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/PlayerView.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/ImpactAnalyzer.h"

#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <sstream>

using namespace ShellTest;
using App::RootView;

namespace {

/// Five seconds of picture with three sharp strikes on the sound track.
fs::path threeStrikesMovie()
{
    const std::string recipe = "three-strikes-v1 96x64 30fps 5s clicks 1.0 2.5 4.0";
    return MediaFixtures::sharedFixture(recipe, "mov", [](const fs::path& out) {
        std::ostringstream sound;
        sound << "0.002*(random(0)-0.5)";
        for (double at : {1.0, 2.5, 4.0})
            sound << "+if(gte(t," << at << "),0.8*sin(2*PI*6000*(t-" << at << "))*exp(-300*(t-"
                  << at << ")),0)";
        MediaFixtures::ffmpeg("-f lavfi -i testsrc2=s=96x64:r=30:d=5 -f lavfi -i \"aevalsrc='" +
                                  sound.str() +
                                  "':s=48000:d=5\" -c:v libx264 -pix_fmt yuv420p -c:a aac "
                                  "-b:a 64k -shortest -f mov",
                              out);
    });
}

/// What the import sheet hands back for a clip: one selected swing per strike heard.
std::vector<SwingModel::SwingToImport> proposedSwings(const fs::path& movie)
{
    const auto proposals =
        ZuruvEri::ImpactAnalyzer::analyse(movie, AnalysisCore::ImpactDetection::recordingSettings,
                                          AnalysisCore::SwingSegmentation::importWindow)
            .swings;
    std::vector<SwingModel::SwingToImport> swings;
    for (const auto& p : proposals) {
        SwingModel::SwingToImport swing;
        swing.id = static_cast<std::int64_t>(swings.size());
        swing.range = p.range;
        swing.impactFrame = p.impactFrame;
        swing.strength = p.strength;
        swing.soundsLikeContact = p.soundsLikeContact;
        swings.push_back(swing);
    }
    return swings;
}

class ImportRoad : public ShellFixture {};

SwingModel::Annotation line(double y)
{
    return {SwingModel::Uuid::random(),
            SwingModel::Annotation::Kind::line,
            {{0.1, y}, {0.9, y}},
            SwingModel::Annotation::Style::defaultStyle(),
            SwingModel::Annotation::Binding::all(),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            1.0};
}

TEST_F(ImportRoad, AChosenRecordingIsImportedWithProgressAndIsThereAfterARestart)
{
    const fs::path movie = threeStrikesMovie();
    const auto swings = proposedSwings(movie);
    ASSERT_EQ(swings.size(), 3u);

    std::function<void(const std::string&, std::vector<SwingModel::SwingToImport>)> onImport;
    {
        auto window = openWindow();
        ASSERT_EQ(window->root().state(), RootView::State::open);
        App::LibraryView& library = *window->root().libraryView();
        library.setImportSheetFactory(
            [&](const fs::path&, auto importAction, auto, QWidget* parent) {
                onImport = std::move(importAction);
                return new QDialog(parent);
            });
        std::vector<std::string> activities;
        QObject::connect(&library.analysis(), &App::SessionAnalysis::activityChanged, [&] {
            if (library.analysis().activity())
                activities.push_back(*library.analysis().activity());
        });
        chooser.answers.push_back(movie);
        QAction* import = window->findChild<QAction*>("importAction");
        ASSERT_TRUE(import->isEnabled());
        import->trigger();
        ASSERT_TRUE(onImport);
        onImport("Tuesday range", swings);

        // The sheet has closed and the toolbar shows the import at once.
        EXPECT_FALSE(library.importURL());
        EXPECT_FALSE(import->isEnabled());
        QApplication::processEvents(); // the toolbar lays out its items
        EXPECT_TRUE(window->findChild<QWidget*>("importStatus")->isVisible());
        EXPECT_EQ(textOf(*window, "importText"), "Preparing…");
        EXPECT_TRUE(window->findChild<QPushButton*>("cancelImport")->isVisible());
        // A second video is refused while the import runs.
        EXPECT_FALSE(library.offerVideo(QUrl::fromLocalFile(QString::fromStdString(movie))));

        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return !library.model().isImporting(); }, 60000));
        EXPECT_FALSE(library.model().errorMessage());
        ASSERT_EQ(library.model().sessions().size(), 1u);
        EXPECT_EQ(library.model().sessions().front().title, "Tuesday range");
        EXPECT_EQ(library.model().swingsBySession().begin()->second.size(), 3u);
        EXPECT_TRUE(import->isEnabled());
        QApplication::processEvents();
        EXPECT_FALSE(window->findChild<QWidget*>("importStatus")->isVisible());
        // The new session went on to the background analysis.
        EXPECT_TRUE(AppTestSupport::waitUntil([&] { return !activities.empty(); }));

        // Review the second swing: its screen comes up on its proxy, frames step by key.
        const auto swing = library.model().swingsBySession().begin()->second.at(1);
        library.model().setSelection(SwingModel::LibrarySelection::forSwing(swing.id));
        auto* screen = qobject_cast<ReviewUI::PlayerView*>(library.detail());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->swing().id, swing.id);
        EXPECT_EQ(screen->inputs().proxyURL, home.libraryRoot() / swing.proxyPath);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(screen->player().waitUntilReady(std::chrono::seconds(10)));
        screen->setFocus();
        const auto before = screen->playhead().frame();
        QTest::keyClick(screen, Qt::Key_Right);
        QTest::keyClick(screen, Qt::Key_Right);
        EXPECT_EQ(screen->playhead().frame(), before + 2);
        QTest::keyClick(screen, Qt::Key_Left);
        EXPECT_EQ(screen->playhead().frame(), before + 1);

        // Draw a line, undo it and redo it through the Edit menu.
        const auto drawn = line(0.4);
        screen->setLiveAnnotations({drawn}, true);
        auto& store = library.annotationStores().storeFor(swing);
        EXPECT_EQ(store.annotations(), std::vector{drawn});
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
        // Commands whose sheets are not part of the program are not offered.
        EXPECT_FALSE(screen->findChild<QAction*>("exportAction")->isVisible());

        // Quitting within the save delay: the edit is saved all the same.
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
    EXPECT_EQ(stored.at(1).annotations.annotations.size(), 1u);
    EXPECT_TRUE(stored.at(0).annotations.annotations.empty());
}

} // namespace
