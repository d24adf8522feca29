// The review screen's commands (the coach, Compare, Key frames, Export) driven through the main
// window after the golfer changed the swing on that screen, or the library changed it under the
// screen: each acts on the swing as stored when it runs, not as the screen was built.
#include "ShellTestSupport.h"
#include "SmallDisk.h"

#include "App/CoachingCoordinator.h"
#include "App/LibraryViewModel.h"
#include "Coaching/AnthropicProvider.h"
#include "Coaching/CoachingProvider.h"
#include "Coaching/CurlTransport.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/ExportSheet.h"
#include "ReviewUI/KeyFrameSheet.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/ShotDataPanel.h"
#include "ReviewUI/ShotValueField.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <mutex>

using namespace ShellTest;
using Coaching::CoachingContract::Facts;
using SwingModel::LibrarySelection;

namespace {

/// Answers at once and keeps the facts of every question it was asked (on the request's worker).
class ListeningCoach : public Coaching::CoachingProvider {
public:
    struct Heard {
        std::mutex lock;
        std::vector<Facts> facts;
    };
    explicit ListeningCoach(std::shared_ptr<Heard> heard) : heard_(std::move(heard)) {}

    SwingModel::CoachingReport report(const std::vector<Coaching::CoachingContract::Frame>&,
                                      const Facts& facts, const std::string& askedAt,
                                      std::stop_token) const override
    {
        const std::scoped_lock hold(heard_->lock);
        heard_->facts.push_back(facts);
        return {1, "model", "Hips stay back.", {}, askedAt};
    }
    SwingModel::CoachingReport sessionReport(const Coaching::CoachingContract::SessionBrief&,
                                             const std::string& askedAt,
                                             std::stop_token) const override
    {
        return {1, "model", "The session.", {}, askedAt};
    }

private:
    std::shared_ptr<Heard> heard_;
};

/// A session "Range" whose screen layout names the ball speed, with two swings: the first
/// (tagged "3 wood", its ball speed read as 150.0) has a pose that finds its positions and a
/// proxy of 421 numbered frames, and is under review in the main window; the second is there to
/// compare with. The window's coach listens.
class StoredSwingCommands : public ShellFixture {
protected:
    std::unique_ptr<App::MainWindow> window;
    std::shared_ptr<ListeningCoach::Heard> heard = std::make_shared<ListeningCoach::Heard>();
    /// The swing under review, as the fixture stored it.
    std::optional<SwingModel::SwingRecord> reviewed;

    void SetUp() override
    {
        ShellFixture::SetUp();
        coaching = coachingBy([heard = heard](const std::string&, Coaching::FaultLibrary) {
            return std::make_unique<ListeningCoach>(heard);
        });
        window = openWindow();
        ASSERT_EQ(window->root().state(), App::RootView::State::open);

        auto environment = App::AppEnvironment::current();
        auto swing = addSessionWithSwing();
        auto session = *environment->sessions().fetch(swing.sessionID);
        session.simProfile = SwingModel::SimProfile(
            "Range", *SwingModel::DisplaySize::make(320, 240),
            {{"ball", "Ball speed", "mph", SwingModel::SimFieldKind::decimal({2, 3}, 1),
              *SwingModel::NormalizedRect::make(0.1, 0.1, 0.2, 0.1)}});
        environment->sessions().save(session);
        SwingModel::ShotReading ball;
        ball.fieldID = "ball";
        ball.fieldName = "Ball speed";
        ball.rawString = "150.0";
        ball.value = 150.0;
        ball.confidence = 0.9;
        ball.state = SwingModel::ShotReading::State::read;
        swing.club = SwingModel::Club::threeWood;
        swing.shotData = SwingModel::ShotData{
            {ball}, std::nullopt, std::nullopt, SwingModel::ShotData::Attribution::manual()};
        storePosed(swing);

        auto other = swing;
        other.id = SwingModel::Uuid::random();
        other.ordinal = 1;
        other.club = std::nullopt;
        other.shotData = std::nullopt;
        other.proxyPath = "Media/" + other.id + "/proxy.mov";
        environment->swings().save(other);
        fs::create_directories((home.libraryRoot() / other.proxyPath).parent_path());
        fs::copy_file(numberedProxy(), home.libraryRoot() / other.proxyPath);

        reviewed = swing;
        library().model().reload();
        library().model().setSelection(LibrarySelection::forSwing(swing.id));
        ASSERT_NE(screen(), nullptr);
    }

    App::LibraryView& library() { return *window->root().libraryView(); }
    ReviewUI::PlayerView* screen()
    {
        return qobject_cast<ReviewUI::PlayerView*>(library().detail());
    }
    void command(const char* action) { screen()->findChild<QAction*>(action)->trigger(); }

    void pick(const char* picker, const char* entry)
    {
        auto* box = library().detail()->findChild<QComboBox*>(picker);
        ASSERT_NE(box, nullptr) << picker;
        const int at = box->findText(entry);
        ASSERT_GE(at, 0) << entry;
        box->setCurrentIndex(at);
        emit box->activated(at);
    }

    /// Types `text` into the value field of `fieldID` and presses Return.
    void correct(const std::string& fieldID, const QString& text)
    {
        auto* field = screen()->findChild<ReviewUI::ShotDataPanel*>()->valueField(fieldID);
        ASSERT_NE(field, nullptr) << fieldID;
        screen()->inspector()->reveal(field);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    template <class Sheet> bool closes()
    {
        return AppTestSupport::waitUntil([&] { return window->findChild<Sheet*>() == nullptr; });
    }
};

// The golfer tags the swing "Driver" and face on and corrects its ball speed on its review
// screen; the screen is not built again for that, and the coach and the comparison then take
// the swing as it is stored.
TEST_F(StoredSwingCommands, TheCoachAndTheComparisonTakeTheTagsAndCorrectionsMadeOnScreen)
{
    pick("clubPicker", "Driver");
    pick("cameraPicker", "Face on");
    ASSERT_NO_FATAL_FAILURE(correct("ball", "152.3"));
    const auto stored = *App::AppEnvironment::current()->swings().fetch(reviewed->id);
    ASSERT_EQ(stored.club, SwingModel::Club::driver);
    ASSERT_EQ(stored.view, SwingModel::ViewAngle::faceOn);
    ASSERT_EQ(stored.shotData->readings.at(0).value, 152.3);

    command("askCoachAction");
    auto* sheet = window->findChild<ReviewUI::CoachingSheet*>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>("askButton"), Qt::LeftButton);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return textOf(*sheet, "summary") == "Hips stay back."; }));
    library().coaching().waitForTasks();
    {
        const std::scoped_lock hold(heard->lock);
        ASSERT_EQ(heard->facts.size(), 1u);
        const Facts& facts = heard->facts.front();
        EXPECT_EQ(facts.club, "Driver");
        EXPECT_EQ(facts.view, "face on");
        EXPECT_EQ(facts.viewToken, "faceOn");
        EXPECT_EQ(facts.framesPerSecond, 60);
        std::vector<Coaching::CoachingContract::Measurement> shot;
        std::ranges::copy_if(facts.measurements, std::back_inserter(shot),
                             [](const auto& m) { return m.name == "Ball speed"; });
        EXPECT_EQ(shot, (std::vector<Coaching::CoachingContract::Measurement>{
                            {"Ball speed", "152.3 mph"}}));
    }
    sheet->findChild<QPushButton*>("doneButton")->click();
    ASSERT_TRUE(closes<ReviewUI::CoachingSheet>());

    command("compareAction");
    auto* picker = window->findChild<ReviewUI::ComparisonPicker*>();
    ASSERT_NE(picker, nullptr);
    auto* comparison = compareWithFirstOffered(*window, *picker);
    ASSERT_NE(comparison, nullptr);
    EXPECT_EQ(textOf(*comparison, "leftTitle").toStdString(), "Swing 1");
    EXPECT_EQ(textOf(*comparison, "leftSubtitle").toStdString(), "Range · Driver");
    EXPECT_EQ(textOf(*comparison, "rightTitle").toStdString(), "Swing 2");
    EXPECT_EQ(textOf(*comparison, "rightSubtitle").toStdString(), "Range");
    comparison->close();
    ASSERT_TRUE(closes<ReviewUI::ComparisonView>());
}

// Without a key stored, the coaching sheet says a key is needed before anything is asked and
// offers the way to Settings, never Ask or Try again, which cannot work until one is saved; a key
// saved meanwhile turns the sheet back to asking. A key gone behind the window's back fails the
// question with the same way to Settings, and the window's settings learn it is gone.
TEST_F(StoredSwingCommands, WithoutAKeyTheCoachingSheetOffersTheWayToSettings)
{
    const char* account = Persistence::KeychainStore::coachingKeyAccount;
    const Persistence::KeychainStore keychain(Persistence::LibraryIdentity::bundleIdentifier,
                                              secrets);
    keychain.remove(account);
    QSignalSpy settingsAsked(window.get(), &App::MainWindow::settingsRequested);
    command("askCoachAction");
    auto* sheet = window->findChild<ReviewUI::CoachingSheet*>();
    ASSERT_NE(sheet, nullptr);
    const auto shows = [&](const char* name) {
        auto* widget = sheet->findChild<QWidget*>(name);
        return widget && widget->isVisible();
    };
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isTaskRunning(); }));
    QApplication::processEvents();
    EXPECT_TRUE(shows("emptyFace"));
    EXPECT_TRUE(shows("needsKeyText"));
    EXPECT_EQ(textOf(*sheet, "needsKeyText"),
              "No Anthropic API key is stored. Add one in Settings.");
    EXPECT_FALSE(shows("askButton"));
    ASSERT_TRUE(shows("emptySettingsButton"));
    auto* openSettings = sheet->findChild<QPushButton*>("emptySettingsButton");
    EXPECT_EQ(openSettings->text(), "Open Settings…");
    QTest::mouseClick(openSettings, Qt::LeftButton);
    EXPECT_EQ(settingsAsked.count(), 1);
    EXPECT_TRUE(sheet->isVisible()) << "the sheet waits for the key";

    // The key is saved in Settings: the sheet asks again.
    settings.setAnthropicKey("sk-ant-saved");
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
    QApplication::processEvents();
    EXPECT_TRUE(shows("askButton"));
    EXPECT_FALSE(shows("emptySettingsButton"));
    EXPECT_FALSE(shows("needsKeyText"));

    // Removed behind the window's back (by another program), the question fails for want of
    // it, with the way to Settings and no Try again, and Settings is told.
    keychain.remove(account);
    QTest::mouseClick(sheet->findChild<QPushButton*>("askButton"), Qt::LeftButton);
    library().coaching().waitForTasks();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isTaskRunning(); }));
    QApplication::processEvents();
    EXPECT_TRUE(shows("failedFace"));
    EXPECT_EQ(textOf(*sheet, "failedText"), "No Anthropic API key is stored. Add one in Settings.");
    EXPECT_FALSE(shows("tryAgainButton"));
    ASSERT_TRUE(shows("failedSettingsButton"));
    QTest::mouseClick(sheet->findChild<QPushButton*>("failedSettingsButton"), Qt::LeftButton);
    EXPECT_EQ(settingsAsked.count(), 2);
    EXPECT_FALSE(settings.hasAnthropicKey());

    // Saved again, the failure for want of it is old news: the sheet offers to ask.
    settings.setAnthropicKey("sk-ant-again");
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
    QApplication::processEvents();
    EXPECT_TRUE(shows("emptyFace"));
    EXPECT_TRUE(shows("askButton"));
    QTest::mouseClick(sheet->findChild<QPushButton*>("askButton"), Qt::LeftButton);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return textOf(*sheet, "summary") == "Hips stay back."; }));
}

// With no connection to the coaching service the sheet says so in the program's words, never
// the transport's, and offers to try again.
TEST_F(StoredSwingCommands, WithNoConnectionTheCoachingSheetSaysSoInItsOwnWords)
{
    // Nothing listens on port 1 of this computer, as nothing answers with the network down.
    auto offline = coachingBy([](const std::string& key, Coaching::FaultLibrary faults) {
        return std::make_unique<Coaching::AnthropicProvider>(
            key, std::make_shared<Coaching::CurlTransport>(), std::move(faults),
            Coaching::AnthropicService{"https://127.0.0.1:1/v1/messages"});
    });
    window.reset();
    App::AppEnvironment::setCurrent(nullptr);
    coaching = offline;
    window = openWindow();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
    library().model().setSelection(LibrarySelection::forSwing(reviewed->id));
    QApplication::processEvents();
    ASSERT_NE(screen(), nullptr);
    command("askCoachAction");
    auto* sheet = window->findChild<ReviewUI::CoachingSheet*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isTaskRunning(); }));
    QApplication::processEvents();
    QTest::mouseClick(sheet->findChild<QPushButton*>("askButton"), Qt::LeftButton);
    library().coaching().waitForTasks();
    QApplication::processEvents();
    auto* failed = sheet->findChild<QWidget*>("failedFace");
    ASSERT_TRUE(failed && failed->isVisible());
    EXPECT_EQ(textOf(*sheet, "failedText"),
              "The coaching service could not be reached. Check the network connection.");
    EXPECT_TRUE(sheet->findChild<QWidget*>("tryAgainButton")->isVisible());
}

// The swing's media re-rendered while it is on screen (as a received swing filmed sideways is
// turned upright at start-up): its stored row names another proxy of another shape, and the old
// one is gone. Key frames and Export read the new one.
TEST_F(StoredSwingCommands, KeyFramesAndExportReadTheMediaTheSwingHasNow)
{
    auto environment = App::AppEnvironment::current();
    const std::string moved = "Media/" + reviewed->id + "/upright/proxy.mov";
    fs::create_directories((home.libraryRoot() / moved).parent_path());
    fs::copy_file(numberedProxy("64x16"), home.libraryRoot() / moved);
    environment->swings().update(reviewed->id, [&](SwingModel::SwingRecord& s) {
        s.proxyPath = moved;
        s.displaySize = *SwingModel::DisplaySize::make(64, 16);
    });
    fs::remove(home.libraryRoot() / reviewed->proxyPath);
    library().model().reload();
    ASSERT_NE(screen(), nullptr);

    command("keyFramesAction");
    auto* stills = window->findChild<ReviewUI::KeyFrameSheet*>();
    ASSERT_NE(stills, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return !stills->findChild<QWidget*>("loadingFace")->isVisible(); }));
    EXPECT_FALSE(stills->findChildren<QWidget*>("still").isEmpty());
    for (auto* still : stills->findChildren<QWidget*>("still"))
        EXPECT_NEAR(double(still->width()) / still->height(), 4.0, 0.02);
    // Saved, the sheet says where the stills went, as a clip export does.
    const fs::path folder = home.dataHome() / "Key frames";
    fs::create_directories(folder);
    chooser.answers.push_back(folder);
    QTest::mouseClick(stills->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    EXPECT_EQ(chooser.asked.back(), "folder:Save Key Frames");
    const auto count = static_cast<std::size_t>(stills->findChildren<QWidget*>("still").size());
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})), count);
    auto* saved = stills->findChild<QLabel*>("savedSummary");
    ASSERT_NE(saved, nullptr) << "saving the key frames said nothing";
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(saved->text().toStdString(),
              "Saved " + std::to_string(count) + " key frames to " + folder.string() + ".");
    stills->findChild<QPushButton*>("doneButton")->click();
    ASSERT_TRUE(closes<ReviewUI::KeyFrameSheet>());

    const fs::path clip = home.dataHome() / "Swing 1.mov";
    chooser.answers.push_back(clip);
    command("exportAction");
    auto* exporting = window->findChild<ReviewUI::ExportSheet*>();
    ASSERT_NE(exporting, nullptr);
    QTest::mouseClick(exporting->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] {
            return exporting->findChild<QWidget*>("exportComplete")->isVisible() ||
                   !textOf(*exporting, "exportError").isEmpty();
        },
        60000));
    ASSERT_EQ(textOf(*exporting, "exportError").toStdString(), "");
    const auto probed =
        MediaFixtures::probe(clip, "stream=codec_type,width,height", "-select_streams v");
    ASSERT_EQ(probed["streams"].size(), 1u);
    EXPECT_EQ(int(probed["streams"][0]["width"]), 64);
    EXPECT_EQ(int(probed["streams"][0]["height"]), 16);
    // The clip begins at the swing's first frame, numbered 0 in both proxies.
    EXPECT_EQ(ExportTest::numberAt(clip), 0);
}

// On a disk with no byte free, the stills and the clip the golfer saves are refused in one
// sentence that says the disk is full, once, and nothing half-written is left on it.
TEST_F(StoredSwingCommands, OnAFullDiskStillsAndTheClipSayTheDiskIsFullOnceAndLeaveNothing)
{
    SmallDisk disk(home.dataHome() / "disk");
    if (!disk.ready())
        GTEST_SKIP() << disk.why;
    const fs::path folder = disk.path() / "Stills";
    fs::create_directories(folder);
    disk.fill();

    command("keyFramesAction");
    auto* stills = window->findChild<ReviewUI::KeyFrameSheet*>();
    ASSERT_NE(stills, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return !stills->findChild<QWidget*>("loadingFace")->isVisible(); }));
    const auto count = stills->findChildren<QWidget*>("still").size();
    ASSERT_GE(count, 2);
    chooser.answers.push_back(folder);
    QTest::mouseClick(stills->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert"); }));
    EXPECT_EQ(visibleAlert(*window, "errorAlert")->informativeText().toStdString(),
              "Could not save " + std::to_string(count) + " of " + std::to_string(count) +
                  " key frames to " + folder.string() + ": The disk is full.");
    EXPECT_EQ(MediaFixtures::namesIn(folder), std::vector<std::string>{});
    visibleAlert(*window, "errorAlert")->buttons().front()->click();
    stills->findChild<QPushButton*>("doneButton")->click();
    ASSERT_TRUE(closes<ReviewUI::KeyFrameSheet>());

    chooser.answers.push_back(disk.path() / "Swing 1.mov");
    command("exportAction");
    auto* exporting = window->findChild<ReviewUI::ExportSheet*>();
    ASSERT_NE(exporting, nullptr);
    QTest::mouseClick(exporting->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return !textOf(*exporting, "exportError").isEmpty(); }));
    EXPECT_EQ(textOf(*exporting, "exportError").toStdString(),
              "Could not export that swing: The disk is full.");
    EXPECT_EQ(MediaFixtures::namesIn(disk.path()), (std::vector<std::string>{"Stills", "filler"}));
}

// A swing deleted behind the screen's back (a phone sync's merge, before the library is read
// again): its commands open nothing, and the screen gives way to the placeholder.
TEST_F(StoredSwingCommands, ACommandOnASwingDeletedMeanwhileOpensNothing)
{
    const char* commands[] = {"askCoachAction", "keyFramesAction", "exportAction", "compareAction"};
    auto environment = App::AppEnvironment::current();
    for (const char* action : commands) {
        SCOPED_TRACE(action);
        environment->swings().restore(reviewed->id);
        library().model().reload();
        library().model().setSelection(LibrarySelection::forSwing(reviewed->id));
        ASSERT_NE(screen(), nullptr);
        environment->swings().softDelete(reviewed->id);

        command(action);
        for (auto* dialog : window->findChildren<QDialog*>())
            EXPECT_FALSE(dialog->isVisible()) << dialog->objectName().toStdString();
        EXPECT_EQ(library().detail()->objectName(), "selectSwing");
        EXPECT_FALSE(library().model().errorMessage());
    }
}

} // namespace
