#pragma once

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include "SwingFixture.h"

#include "App/AppSettings.h"
#include "App/FileChooser.h"
#include "App/LibraryPortabilityCoordinator.h"
#include "App/LibraryView.h"
#include "App/MainWindow.h"
#include "App/ReceiveFromPhone.h"
#include "App/RootView.h"
#include "Persistence/Connection.h"
#include "Persistence/InMemorySecretBackend.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/Timestamp.h"
#include "ReviewUI/ComparisonPicker.h"
#include "ReviewUI/ComparisonView.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/PoseDetector.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace ShellTest {

namespace fs = std::filesystem;

/// 421 frames at 60 per second in `size`, each showing its number (`ExportTest::numberAt`
/// reads it), with sound.
inline fs::path numberedProxy(const std::string& size = "32x16")
{
    return MediaFixtures::sharedFixture(
        "shell numbered proxy " + size + " v1", "mov",
        [&](const fs::path& p) { ExportTest::numberedMovie(p, 421, 0, size, "60", true); });
}

/// Answers the panels from a queue; an empty queue cancels.
class QueuedChooser : public App::FileChooser {
public:
    std::deque<fs::path> answers;
    std::vector<std::string> asked;

    std::optional<fs::path> chooseVideo() override { return next("video"); }
    std::optional<fs::path> chooseArchive(const std::string& prompt) override
    {
        return next("archive:" + prompt);
    }
    std::optional<fs::path> chooseExportDestination(const std::string& name) override
    {
        return next("export:" + name);
    }
    std::optional<fs::path> chooseFolder(const std::string& prompt) override
    {
        return next("folder:" + prompt);
    }
    std::optional<fs::path> chooseMovieDestination(const std::string& name) override
    {
        return next("movie:" + name);
    }

private:
    std::optional<fs::path> next(std::string what)
    {
        asked.push_back(std::move(what));
        if (answers.empty())
            return std::nullopt;
        fs::path answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

/// A temporary home with the shell's services over it: the panels answered by `chooser`, the
/// desktop calls recorded, the settings over a temporary file and an in-memory keyring.
class ShellFixture : public ::testing::Test {
protected:
    AppTestSupport::TemporaryHome home;
    QueuedChooser chooser;
    std::vector<std::vector<fs::path>> shown;
    int quits = 0;
    /// The keyring behind `settings`.
    std::shared_ptr<Persistence::InMemorySecretBackend> secrets =
        std::make_shared<Persistence::InMemorySecretBackend>();
    App::AppSettings settings{
        std::make_shared<Persistence::UserDefaults>(home.configHome() / "defaults.json"),
        Persistence::KeychainStore(Persistence::LibraryIdentity::bundleIdentifier, secrets)};
    App::PhoneSyncCoordinator phoneSync;
    std::unique_ptr<App::LibraryPortabilityCoordinator> portability;
    /// The coaching service of the windows `services` opens; nothing for the standard one.
    std::optional<App::CoachingCoordinator::Services> coaching;

    void SetUp() override
    {
        App::LibraryPortabilityCoordinator::Platform platform;
        platform.chooseArchive = [this] { return chooser.chooseArchive("Choose"); };
        platform.chooseExportDestination = [this](const std::string& name) {
            return chooser.chooseExportDestination(name);
        };
        platform.startNewInstance = [] { return true; };
        platform.terminate = [] {};
        platform.appVersion = {"1.0", "1"};
        portability = std::make_unique<App::LibraryPortabilityCoordinator>(platform);
    }

    void TearDown() override { App::AppEnvironment::setCurrent(nullptr); }

    App::ShellServices services()
    {
        App::ShellServices s;
        s.libraryRoot = home.libraryRoot();
        s.portability = portability.get();
        s.phoneSync = &phoneSync;
        s.chooser = &chooser;
        s.settings = &settings;
        s.showInFileManager = [this](const std::vector<fs::path>& items) {
            shown.push_back(items);
        };
        s.quit = [this] { ++quits; };
        s.coaching = coaching;
        return s;
    }

    /// A session titled "Range" with one swing (and a stand-in proxy) in the open library.
    SwingModel::SwingRecord addSessionWithSwing()
    {
        auto environment = App::AppEnvironment::current();
        const std::string now = Persistence::Timestamp::now();
        SwingModel::SessionRecord session(SwingModel::Uuid::random(), "Range", "", now, "/v.mov",
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, now, now, std::nullopt);
        environment->sessions().save(session);
        const std::string id = SwingModel::Uuid::random();
        environment->swings().save(SwingModel::SwingRecord(
            id, session.id, 0, SwingModel::ViewAngle::unknown, 0, 59,
            *SwingModel::FrameDuration::make(1, 60), *SwingModel::DisplaySize::make(320, 240),
            {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), true,
            "Media/" + id + "/proxy.mov", std::nullopt, SwingModel::AnnotationDocument{1, {}},
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, now,
            now, std::nullopt));
        fs::create_directories(environment->mediaFolder() / id);
        std::ofstream(environment->mediaFolder() / id / "proxy.mov") << "p";
        return *environment->swings().fetch(id);
    }

    /// The coaching service of a window whose coach `makeProvider` makes, with a key in the
    /// keyring.
    App::CoachingCoordinator::Services
    coachingBy(App::CoachingCoordinator::ProviderFactory makeProvider)
    {
        const Persistence::KeychainStore keychain(Persistence::LibraryIdentity::bundleIdentifier,
                                                  secrets);
        keychain.set("sk-ant-test", Persistence::KeychainStore::coachingKeyAccount);
        return {keychain, std::make_shared<App::ExtractedKeyFrameStills>(),
                std::move(makeProvider)};
    }

    /// Stores `swing` (one of `addSessionWithSwing`) as a swing of 421 frames whose positions
    /// are found: its proxy `numberedProxy()`, the synthetic golfer's pose and an "Impact"
    /// marker at frame 300 (P4 near 240, P7 at 300).
    void storePosed(SwingModel::SwingRecord swing)
    {
        auto environment = App::AppEnvironment::current();
        swing.sourceEndFrame = 420;
        environment->swings().save(swing);
        fs::copy_file(numberedProxy(), home.libraryRoot() / swing.proxyPath,
                      fs::copy_options::overwrite_existing);
        auto track = SwingFixture::track(false);
        track.swingID = swing.id;
        track.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
        Persistence::PoseRepository(environment->database()).save(track);
        const std::string now = Persistence::Timestamp::now();
        environment->markers().save(SwingModel::MarkerRecord(
            SwingModel::Uuid::random(), swing.id, 300, "Impact", now, now, std::nullopt));
    }

    /// A main window shown and settled: its library opened or its recovery screen up.
    std::unique_ptr<App::MainWindow> openWindow()
    {
        auto window = std::make_unique<App::MainWindow>(services());
        window->show();
        EXPECT_TRUE(AppTestSupport::waitUntil(
            [&] { return window->root().state() != App::RootView::State::opening; }));
        return window;
    }
};

/// Every row of every table of the library, each value with its kind and its exact bytes (a
/// real number by its bits), rows sorted within their table: two dumps are equal only when the
/// rows are byte for byte the same.
inline std::map<std::string, std::vector<std::string>>
allRows(const Persistence::LibraryDatabase& database)
{
    return database.writer().read([](Persistence::Connection& c) {
        std::vector<std::string> tables;
        auto list = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        while (list.step())
            tables.push_back(list.columnText(0));
        std::map<std::string, std::vector<std::string>> rows;
        for (const auto& table : tables) {
            auto all = c.prepare("SELECT * FROM \"" + table + "\"");
            auto* statement = all.handle();
            auto& kept = rows[table];
            while (all.step()) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    row += std::string(sqlite3_column_name(statement, i)) + "=";
                    switch (sqlite3_column_type(statement, i)) {
                    case SQLITE_NULL:
                        row += "null";
                        break;
                    case SQLITE_INTEGER:
                        row += "integer " + std::to_string(sqlite3_column_int64(statement, i));
                        break;
                    case SQLITE_FLOAT: {
                        const double value = sqlite3_column_double(statement, i);
                        std::uint64_t bits = 0;
                        std::memcpy(&bits, &value, sizeof bits);
                        row += "real " + std::to_string(bits);
                        break;
                    }
                    default: {
                        const auto* bytes =
                            static_cast<const char*>(sqlite3_column_blob(statement, i));
                        const auto size = sqlite3_column_bytes(statement, i);
                        row +=
                            (sqlite3_column_type(statement, i) == SQLITE_TEXT ? "text " : "blob ") +
                            std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
                    }
                    }
                    row += "; ";
                }
                kept.push_back(std::move(row));
            }
            std::sort(kept.begin(), kept.end());
        }
        return rows;
    });
}

/// What changed between two `allRows` dumps: each row gone ("-") or come ("+"), by table.
inline std::vector<std::string>
rowChanges(const std::map<std::string, std::vector<std::string>>& before,
           const std::map<std::string, std::vector<std::string>>& after)
{
    std::vector<std::string> changes;
    const auto missing = [&](const auto& from, const auto& in, const char* sign) {
        for (const auto& [table, rows] : from) {
            const auto other = in.find(table);
            for (const auto& row : rows)
                if (other == in.end() ||
                    !std::binary_search(other->second.begin(), other->second.end(), row))
                    changes.push_back(table + " " + sign + " " + row);
        }
    };
    missing(before, after, "-");
    missing(after, before, "+");
    return changes;
}

/// A second of test picture in the size and rate of `addSessionWithSwing`'s swing.
inline fs::path swingMovie()
{
    return MediaFixtures::sharedFixture(
        "shell review swing 320x240 60", "mov",
        [](const fs::path& out) { MediaFixtures::makeMovie(out, 1, "320x240", "60"); });
}

/// The main window of one library, opened by the test and opened again as a restart would.
class WindowFixture : public ShellFixture {
protected:
    std::unique_ptr<App::MainWindow> window;

    App::LibraryView& library() { return *window->root().libraryView(); }
    std::shared_ptr<App::AppEnvironment> environment() { return App::AppEnvironment::current(); }

    void open()
    {
        window = openWindow();
        ASSERT_EQ(window->root().state(), App::RootView::State::open);
    }
    void restart()
    {
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        open();
    }
};

/// A straight line across the frame at height `y`, shown on every frame.
inline SwingModel::Annotation line(double y)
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

inline QString textOf(QObject& root, const char* name)
{
    auto* label = root.findChild<QLabel*>(name);
    return label ? label->text() : QString("<missing %1>").arg(name);
}

/// Where a point of the picture (fractions of it) lies on a layer over the whole video, the
/// picture of `aspectRatio` fitted into it.
inline QPoint pictureAt(const QWidget& layer, double aspectRatio, QPointF p)
{
    double w = layer.width(), h = layer.height();
    if (w / h > aspectRatio)
        w = h * aspectRatio;
    else
        h = w / aspectRatio;
    return QPointF((layer.width() - w) / 2 + p.x() * w, (layer.height() - h) / 2 + p.y() * h)
        .toPoint();
}

/// Clicks the comparison picker's rows from the top until one opens the comparison, which it
/// returns (nothing when none did).
inline ReviewUI::ComparisonView* compareWithFirstOffered(QWidget& window,
                                                         ReviewUI::ComparisonPicker& picker)
{
    auto* list = picker.findChild<QListView*>("pickerList");
    for (int r = 0;
         list && r < list->model()->rowCount() && !window.findChild<ReviewUI::ComparisonView*>();
         ++r)
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(r, 0)).center());
    return window.findChild<ReviewUI::ComparisonView*>();
}

/// The visible alert of the window, if any.
inline QMessageBox* visibleAlert(QWidget& window, const char* name)
{
    auto* box = window.findChild<QMessageBox*>(name);
    return box && box->isVisible() ? box : nullptr;
}

} // namespace ShellTest
