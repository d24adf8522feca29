// Renders the application shell offscreen into a folder: the main window of an empty library
// (first-run screen, with a kept previous library announced), the same window reviewing a
// swing of an imported recording (made with the ffmpeg command line), another swing still
// waiting for its video and then with its movie gone (a drawing stored with it drawn nowhere),
// its pose, guide and positions sections as a swing too long to track, looping over part of the
// first, at the window's smallest size, with a text just placed on it and then with a drawing the
// library refused, the same library while an archive chosen for import is checked, the
// sidebar of a first evening while an import stores its swings under a resting pointer, the
// recovery screen of a damaged library, the toolbar once the library is exported, and the
// settings window with a key stored, with a key
// waiting on the keyring, with a key the keyring refused, with a removal the locked keyring did
// not make, with no keyring running at start, with the keyring's creation cancelled, and with
// no keyring running when a key is saved.
#include "App/AnnotationStores.h"
#include "App/AppEnvironment.h"
#include "App/AppSettings.h"
#include "App/KeptLibraries.h"
#include "App/LibraryPortabilityCoordinator.h"
#include "App/LibraryView.h"
#include "App/LibraryViewModel.h"
#include "App/MainWindow.h"
#include "App/RootView.h"
#include "App/SettingsWindow.h"
#include "LibraryArchive/LibraryExporter.h"
#include "Persistence/Connection.h"
#include "Persistence/InMemorySecretBackend.h"
#include "Persistence/UserDefaults.h"
#include "ReviewUI/AnnotationEditingLayer.h"
#include "ReviewUI/GuidePanel.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/PPositionList.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/PosePanel.h"
#include "ReviewUI/VideoSurface.h"
#include "ReviewUI/WindowStyle.h"
#include "ZuruvEri/MediaJobGate.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <cstdio>
#include <fstream>

namespace {

void settle(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

bool save(QWidget& widget, const QString& folder, const char* name)
{
    const QString path = QDir(folder).filePath(name);
    if (!widget.grab().toImage().save(path)) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

/// The two swings of the recording the import sheet would hand over: its first and second
/// two seconds.
std::vector<SwingModel::SwingToImport> twoSwings()
{
    std::vector<SwingModel::SwingToImport> swings(2);
    swings[0].range = {0, 59};
    swings[0].impactFrame = 40;
    swings[1].id = 1;
    swings[1].range = {60, 119};
    swings[1].impactFrame = 100;
    return swings;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_shell <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QApplication application(argc, argv);
    QApplication::setStyle(new ReviewUI::WindowStyle);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = true;

    const std::filesystem::path data = home.filePath("data").toStdString();
    std::filesystem::create_directories(data / "app.velloran.Velloran.previous-20261101T101500Z" /
                                        "Media");
    std::ofstream(data / "app.velloran.Velloran.previous-20261101T101500Z" / "library.sqlite")
        << std::string(3'400'000, 'x');
    {
        App::ShellServices services;
        services.libraryRoot = data / "app.velloran.Velloran";
        App::MainWindow window(services);
        window.resize(1180, 760);
        window.show();
        settle([&] {
            auto* library = window.root().libraryView();
            return library && !library->keptLibraries().libraries().empty();
        });
        ok &= save(window, folder, "main-window-first-run.png");

        // A recording of two swings, imported as the import sheet would hand it over.
        const QString movie = home.filePath("range.mov");
        const int made = QProcess::execute(
            "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=4", "-f",
                       "lavfi", "-i", "sine=frequency=800:d=4", "-c:v", "libx264", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-shortest", movie});
        if (made != 0) {
            std::fprintf(stderr, "ffmpeg could not make the recording\n");
            return 1;
        }
        App::LibraryView& library = *window.root().libraryView();
        library.model().importVideo(movie.toStdString(), twoSwings(), "Saturday at the range");
        settle([&] { return !library.model().isImporting(); });
        library.model().reload();
        const auto first = library.model().swingsBySession().begin()->second.front();
        library.model().setSelection(SwingModel::LibrarySelection::forSwing(first.id));
        // A line drawn along the shaft plane, as a golfer would.
        library.annotationStores().storeFor(first).commit(
            {{"8E0B7C52-1D1A-4C57-9B0E-6A54C4F1D2A3",
              SwingModel::Annotation::Kind::line,
              {{0.18, 0.78}, {0.74, 0.22}},
              SwingModel::Annotation::Style::defaultStyle(),
              SwingModel::Annotation::Binding::all(),
              std::nullopt,
              std::nullopt,
              std::nullopt,
              1.0}},
            nullptr, "Edit Annotation");
        auto* screen = qobject_cast<ReviewUI::PlayerView*>(library.detail());
        settle([&] { return screen && screen->videoSurface()->paintedFrame() == 0; });
        screen->seek(40);
        settle([&] { return screen->videoSurface()->paintedFrame() == 40; });
        // The filmstrip is decoded off the GUI thread; give it a moment to arrive.
        QDeadlineTimer strip(1500);
        while (!strip.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ok &= save(window, folder, "main-window-review.png");
        // The pose section of the first of two untracked swings: one other swing to detect.
        if (auto* pose = screen->inspector()->findChild<ReviewUI::PosePanel*>())
            ok &= save(*pose, folder, "pose-panel-other-swing.png");

        // The second swing without its movie: as a sync from the phone leaves it before its
        // video comes, and as imported here with its movie gone since. Each screen says so where
        // the picture would be.
        {
            const auto second = library.model().swingsBySession().begin()->second.at(1);
            const auto proxy = library.model().environment().libraryRoot() / second.proxyPath;
            const auto away = std::filesystem::path(proxy).concat(".away");
            const auto stamp = [&](const std::string& device) {
                library.model().environment().database().writer().write(
                    [&](Persistence::Connection& connection) {
                        connection.execute("UPDATE swing SET revision_device = ? WHERE id = ?",
                                           {device, second.id});
                    });
                library.model().reload();
            };
            const auto shows = [&](const char* notice, const char* picture) {
                library.model().setSelection(SwingModel::LibrarySelection::forSwing(second.id));
                settle([&] {
                    auto* shown = library.detail()->findChild<QWidget*>(notice);
                    return shown && shown->isVisible();
                });
                return save(window, folder, picture);
            };
            // A drawing stored with it, which is drawn on its picture only.
            library.model().environment().swings().update(
                second.id, [](SwingModel::SwingRecord& s) {
                    s.annotations.annotations = {{"3C5F9E21-7B4D-4A8E-9F10-2D6B8C4E1A57",
                                                  SwingModel::Annotation::Kind::line,
                                                  {{0.18, 0.5}, {0.82, 0.5}},
                                                  SwingModel::Annotation::Style::defaultStyle(),
                                                  SwingModel::Annotation::Binding::all(),
                                                  std::nullopt,
                                                  std::nullopt,
                                                  std::nullopt,
                                                  1.0}};
                });
            std::filesystem::rename(proxy, away);
            stamp("5B1D6C2E-9A47-4F0B-8E3D-2C6A1F9B7E40");
            ok &= shows("videoWaiting", "main-window-waiting-for-video.png");
            stamp(second.revision->device);
            ok &= shows("videoMissing", "main-window-video-missing.png");
            std::filesystem::rename(away, proxy);
            // The same swing as a whole recording of 70 s at 240 frames a second cut as one:
            // longer than a library keeps the body of, its pose section says so.
            const auto& swings = library.model().environment().swings();
            swings.update(second.id, [](SwingModel::SwingRecord& s) {
                s.sourceEndFrame = s.sourceStartFrame + 16800 - 1;
            });
            library.model().reload();
            library.model().setSelection(SwingModel::LibrarySelection::forSwing(second.id));
            settle([&] {
                auto* summary = library.detail()->findChild<QLabel*>("poseSummary");
                return summary && summary->text().startsWith("The swing is too long to track");
            });
            if (auto* pose = library.detail()->findChild<ReviewUI::PosePanel*>())
                ok &= save(*pose, folder, "pose-panel-too-long.png");
            // What is drawn from the pose says why there is none.
            if (auto* guides = library.detail()->findChild<ReviewUI::GuidePanel*>())
                ok &= save(*guides, folder, "guide-panel-too-long.png");
            if (auto* positions = library.detail()->findChild<ReviewUI::PPositionList*>())
                ok &= save(*positions, folder, "positions-too-long.png");
            swings.update(second.id, [&](SwingModel::SwingRecord& s) {
                s.sourceEndFrame = second.sourceEndFrame;
            });
            library.model().reload();
            library.model().setSelection(SwingModel::LibrarySelection::forSwing(first.id));
            screen = qobject_cast<ReviewUI::PlayerView*>(library.detail());
            settle([&] { return screen && screen->videoSurface()->paintedFrame() == 0; });
        }

        // Looping over frames 10 to 30: the filmstrip shows those frames across its width, and
        // the impact marker at 40, beyond the loop, has no line on it.
        screen->seek(10);
        screen->setLoopIn();
        screen->seek(30);
        screen->setLoopOut();
        screen->toggleLooping();
        screen->seek(20);
        settle([&] { return screen->videoSurface()->paintedFrame() == 20; });
        ok &= save(window, folder, "main-window-review-loop.png");
        screen->clearLoop();
        // At the window's smallest size the transport bar takes two rows.
        window.resize(window.minimumSize());
        QApplication::processEvents();
        ok &= save(window, folder, "main-window-smallest.png");
        window.resize(1180, 760);
        QApplication::processEvents();

        // The text tool: "T", then a press and release on the video places a text, and the
        // inspector's label field takes what is typed next.
        window.activateWindow();
        screen->setTool(ReviewUI::AnnotationTool::text);
        auto* layer = screen->findChild<ReviewUI::AnnotationEditingLayer*>();
        const QPointF at(layer->width() * 0.62, layer->height() * 0.3);
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, layer->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(layer, &event);
        }
        settle([&] {
            const auto* label = window.findChild<QLineEdit*>("label");
            return label && label->hasFocus() && label->selectedText() == "Label";
        });
        ok &= save(window, folder, "main-window-text-label.png");

        // The library refuses writes as a full disk does: a second line stays on the swing,
        // marked as not saved under the video, once the alert saying why is closed.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(window.findChild<QLineEdit*>("label"), &enter);
        screen->setTool(ReviewUI::AnnotationTool::select);
        App::AppEnvironment::current()->database().writer().write(
            [](Persistence::Connection& connection) {
                connection.execute("CREATE TRIGGER refuse_swing BEFORE UPDATE ON swing"
                                   " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
            });
        App::AnnotationStore& store = library.annotationStores().storeFor(first);
        auto drawings = store.annotations();
        auto second = drawings.front();
        second.id = "3C1F9A47-52B8-4E0D-8F6A-1B2C3D4E5F60";
        second.points = {{0.22, 0.84}, {0.80, 0.30}};
        drawings.push_back(second);
        store.commit(drawings, nullptr, "Edit Annotation");
        store.flush();
        settle([&] { return window.findChild<QMessageBox*>("errorAlert") != nullptr; });
        if (auto* alert = window.findChild<QMessageBox*>("errorAlert"))
            alert->done(0);
        settle([&] { return window.findChild<QLabel*>("notSaved")->isVisible(); });
        ok &= save(window, folder, "main-window-not-saved.png");

        // Quitting then asks first, naming what waits as the mark does.
        window.findChild<QAction*>("quit")->trigger();
        settle([&] { return window.findChild<QMessageBox*>("unsavedAlert") != nullptr; });
        if (auto* question = window.findChild<QMessageBox*>("unsavedAlert")) {
            ok &= save(*question, folder, "main-window-quit-question.png");
            question->done(0);
        }
    }
    {
        // An archive of the library chosen with "Import Library…", caught while it is checked.
        const std::filesystem::path archive = data / "Swing Library.zip";
        std::atomic<bool> entered = false;
        std::atomic<bool> released = false;
        App::LibraryPortabilityCoordinator::Platform platform;
        platform.chooseArchive = [&] { return std::optional(archive); };
        platform.chooseExportDestination = [&](const std::string&) {
            return data / "Exported Swing Library.zip";
        };
        platform.reveal = [](const std::filesystem::path&) {};
        platform.appVersion = {"1.0", "1"};
        platform.importer.reached = [&](LibraryArchive::LibraryImporter::Step step) {
            if (step != LibraryArchive::LibraryImporter::Step::entryExtracted)
                return;
            entered = true;
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        App::LibraryPortabilityCoordinator portability(platform);
        App::ShellServices services;
        services.libraryRoot = data / "app.velloran.Velloran";
        services.portability = &portability;
        App::MainWindow window(services);
        window.resize(1180, 760);
        window.show();
        settle([&] { return window.root().state() == App::RootView::State::open; });
        LibraryArchive::LibraryExporter().exportLibrary(services.libraryRoot,
                                                        App::AppEnvironment::current()->database(),
                                                        archive, {"1.0", "1"});
        window.findChild<QAction*>("importLibrary")->trigger();
        settle([&] { return entered.load(); });
        ok &= save(window, folder, "main-window-checking-archive.png");
        portability.cancelArchiveCheck();
        released = true;
        // "Export Library…" finished: the toolbar says what the archive holds.
        window.findChild<QAction*>("exportLibrary")->trigger();
        settle([&] { return !portability.progress() && portability.hasExported(); });
        ok &= save(window, folder, "main-window-exported-library.png");
    }
    {
        // A first evening: one session in a sidebar that fits its rows, the pointer resting on
        // its second swing while the next recording's import has stored one swing above it.
        App::ShellServices services;
        services.libraryRoot = data / "evening";
        App::MainWindow window(services);
        window.resize(1180, 760);
        window.show();
        settle([&] { return window.root().state() == App::RootView::State::open; });
        App::LibraryView& library = *window.root().libraryView();
        const std::string movie = home.filePath("range.mov").toStdString();
        library.model().importVideo(movie, twoSwings(), "Bay 133");
        settle([&] { return !library.model().isImporting(); });
        QTreeView* rows = library.sidebar().view();
        const QModelIndex pointed = rows->model()->index(4, 0);
        QCursor::setPos(rows->viewport()->mapToGlobal(rows->visualRect(pointed).center()));
        settle([] { return true; });

        auto& gate = ZuruvEri::MediaJobGate::shared();
        auto held = gate.acquire();
        library.model().importVideo(movie, twoSwings(), "Bay 134");
        // Its steps let through one at a time until it has stored its first swing.
        const auto stored = [&] { return library.model().sessions().size() == 2; };
        settle([&] {
            if (!stored() && gate.waitingCount() > 0) {
                held.release();
                held = gate.acquire();
            }
            return stored();
        });
        settle([&] { return gate.waitingCount() > 0; });
        // The new swing's picture is decoded off the GUI thread.
        QDeadlineTimer pictures(1500);
        while (!pictures.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ok &= save(library.sidebar(), folder, "library-sidebar-importing.png");
        held.release();
        settle([&] { return !library.model().isImporting(); });
        QCursor::setPos(0, 0);
    }
    {
        // A damaged page behind an intact header, as a disk failure leaves it.
        const std::filesystem::path damaged = data / "damaged";
        {
            App::AppEnvironment made(damaged);
        }
        {
            std::fstream file(damaged / "library.sqlite",
                              std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(100);
            file << std::string(200, '\xff');
        }
        App::ShellServices services;
        services.libraryRoot = damaged;
        App::MainWindow window(services);
        window.resize(1000, 640);
        window.show();
        settle([&] { return window.root().state() == App::RootView::State::failed; });
        ok &= save(window, folder, "recovery-screen.png");
    }
    {
        auto defaults = std::make_shared<Persistence::UserDefaults>(
            std::filesystem::path(home.filePath("config/defaults.json").toStdString()));
        App::AppSettings settings(
            defaults,
            Persistence::KeychainStore("app.velloran.Velloran",
                                       std::make_shared<Persistence::InMemorySecretBackend>()));
        settings.setImpactOffsetFrames(-2);
        settings.setAnthropicKey("sk-ant-example");
        App::SettingsWindow window(settings, {}, {});
        window.show();
        settle([&] { return !settings.isTaskRunning(); });
        ok &= save(window, folder, "settings-window.png");
    }
    {
        // A new key while the keyring waits on its unlock prompt, and then refused.
        auto secrets = std::make_shared<Persistence::InMemorySecretBackend>();
        App::AppSettings settings(std::make_shared<Persistence::UserDefaults>(std::filesystem::path(
                                      home.filePath("config/waiting.json").toStdString())),
                                  Persistence::KeychainStore("app.velloran.Velloran", secrets));
        // One frame, in the singular.
        settings.setImpactOffsetFrames(1);
        App::SettingsWindow window(settings, {}, {});
        window.show();
        settle([&] { return !settings.isTaskRunning(); });
        secrets->hold();
        // A prompt dismissed: the secret service gives no words of its own then.
        secrets->failNext(Persistence::InMemorySecretBackend::Operation::add,
                          Persistence::SecretStatus::serviceFailure, "the secret service failed");
        window.findChild<QLineEdit*>("keyField")->setText("sk-ant-api03-new-key");
        window.findChild<QPushButton*>("saveKey")->click();
        settle([&] { return secrets->heldCalls() == 1; });
        ok &= save(window, folder, "settings-window-saving.png");
        secrets->release();
        settle([&] { return !settings.isSavingKey(); });
        ok &= save(window, folder, "settings-window-refused.png");
    }
    {
        // A stored key, Remove pressed while the keyring is locked and its unlock prompt
        // cancelled.
        auto secrets = std::make_shared<Persistence::InMemorySecretBackend>();
        App::AppSettings settings(std::make_shared<Persistence::UserDefaults>(std::filesystem::path(
                                      home.filePath("config/locked.json").toStdString())),
                                  Persistence::KeychainStore("app.velloran.Velloran", secrets));
        settings.setAnthropicKey("sk-ant-example");
        App::SettingsWindow window(settings, {}, {});
        window.show();
        settle([&] { return !settings.isTaskRunning(); });
        secrets->failEvery(Persistence::SecretStatus::locked);
        window.findChild<QPushButton*>("removeKey")->click();
        settle([&] { return !settings.isSavingKey(); });
        ok &= save(window, folder, "settings-window-removal-refused.png");
    }
    {
        // A key stored before, and the keyring left locked at this start (its unlock prompt
        // dismissed).
        auto secrets = std::make_shared<Persistence::InMemorySecretBackend>();
        Persistence::KeychainStore("app.velloran.Velloran", secrets)
            .set("sk-ant-example", Persistence::KeychainStore::coachingKeyAccount);
        secrets->failEvery(Persistence::SecretStatus::locked);
        App::AppSettings settings(std::make_shared<Persistence::UserDefaults>(std::filesystem::path(
                                      home.filePath("config/locked-at-start.json").toStdString())),
                                  Persistence::KeychainStore("app.velloran.Velloran", secrets));
        App::SettingsWindow window(settings, {}, {});
        window.show();
        settle([&] { return !settings.isTaskRunning(); });
        ok &= save(window, folder, "settings-window-locked-at-start.png");
    }
    {
        // No keyring running at start: said before anything is typed.
        auto secrets = std::make_shared<Persistence::InMemorySecretBackend>();
        secrets->failEvery(Persistence::SecretStatus::notAvailable);
        App::AppSettings settings(
            std::make_shared<Persistence::UserDefaults>(std::filesystem::path(
                home.filePath("config/no-keyring-at-start.json").toStdString())),
            Persistence::KeychainStore("app.velloran.Velloran", secrets));
        App::SettingsWindow window(settings, {}, {});
        window.show();
        settle([&] { return !settings.isTaskRunning(); });
        ok &= save(window, folder, "settings-window-no-keyring-at-start.png");

        // The desktop offers to create a keyring for the key typed, and the golfer cancels.
        secrets->failEvery(std::nullopt);
        secrets->failNext(Persistence::InMemorySecretBackend::Operation::add,
                          Persistence::SecretStatus::cancelled);
        window.findChild<QLineEdit*>("keyField")->setText("sk-ant-api03-new-key");
        window.findChild<QPushButton*>("saveKey")->click();
        settle([&] { return !settings.isSavingKey(); });
        ok &= save(window, folder, "settings-window-keyring-not-created.png");
    }
    {
        // No keyring running at all: a key typed and saved.
        auto secrets = std::make_shared<Persistence::InMemorySecretBackend>();
        secrets->failEvery(Persistence::SecretStatus::notAvailable);
        App::AppSettings settings(std::make_shared<Persistence::UserDefaults>(std::filesystem::path(
                                      home.filePath("config/no-keyring.json").toStdString())),
                                  Persistence::KeychainStore("app.velloran.Velloran", secrets));
        App::SettingsWindow window(settings, {}, {});
        window.show();
        settle([&] { return !settings.isTaskRunning(); });
        window.findChild<QLineEdit*>("keyField")->setText("sk-ant-api03-new-key");
        window.findChild<QPushButton*>("saveKey")->click();
        settle([&] { return !settings.isSavingKey(); });
        ok &= save(window, folder, "settings-window-no-keyring.png");
    }
    {
        // An offset the settings file did not take: a file stands where its folder belongs.
        const auto blocked = std::filesystem::path(home.filePath("blocked").toStdString());
        std::ofstream(blocked) << "not a folder";
        App::AppSettings settings(
            std::make_shared<Persistence::UserDefaults>(blocked / "defaults.json"),
            Persistence::KeychainStore("app.velloran.Velloran",
                                       std::make_shared<Persistence::InMemorySecretBackend>()));
        App::SettingsWindow window(settings, {}, {});
        window.show();
        settle([&] { return !settings.isTaskRunning(); });
        window.findChild<QSpinBox*>("impactOffset")->setValue(-3);
        settle([&] { return settings.errorMessage().has_value(); });
        ok &= save(window, folder, "settings-window-unsaved.png");
    }
    return ok ? 0 : 1;
}
