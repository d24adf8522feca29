// GIO first: Qt's keywords would read its "signals" member as a keyword.
#include "SessionKeyring.h"

#include "RefusedWritesFixture.h"
#include "ShellTestSupport.h"

#include "App/SettingsWindow.h"
#include "Persistence/LibsecretBackend.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/SettingsView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <fstream>

using namespace ShellTest;

namespace {

class SettingsWindowShell : public ShellFixture {};

// The window edits the settings store and follows it: the offset of new imports, the key in the
// keyring (never shown again), where the library lives.
TEST_F(SettingsWindowShell, EditsTheSettingsAndShowsTheOpenLibrary)
{
    App::SettingsWindow window(
        settings, [this](const std::vector<fs::path>& items) { shown.push_back(items); },
        [this] { return chooser.chooseFolder("Export Dataset"); });
    window.show();
    EXPECT_EQ(textOf(window, "libraryPath"), "No library is open.");
    EXPECT_FALSE(window.findChild<QPushButton*>("showLibrary")->isEnabled());
    // There is no update channel here, so no update setting either.
    EXPECT_EQ(window.findChild<QWidget*>("automaticUpdateChecks"), nullptr);

    window.findChild<QSpinBox*>("impactOffset")->setValue(-4);
    EXPECT_EQ(settings.impactOffsetFrames(), -4);

    auto* field = window.findChild<QLineEdit*>("keyField");
    field->setText("  sk-ant-example \t");
    QTest::mouseClick(window.findChild<QPushButton*>("saveKey"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
    EXPECT_TRUE(settings.hasAnthropicKey());
    EXPECT_EQ(settings.keychain().secret(Persistence::KeychainStore::coachingKeyAccount),
              std::optional<std::string>("sk-ant-example"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(textOf(window, "keyStatus"), ReviewUI::SettingsView::storedKeyText);
    QTest::mouseClick(window.findChild<QPushButton*>("removeKey"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
    EXPECT_FALSE(settings.hasAnthropicKey());

    auto main = openWindow();
    window.hide();
    window.show(); // opened again once the library is open
    EXPECT_EQ(textOf(window, "libraryPath").toStdString(), home.libraryRoot().string());
    QTest::mouseClick(window.findChild<QPushButton*>("showLibrary"), Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), std::vector<fs::path>{home.libraryRoot()});
}

// Saving waits on the keyring, which may be waiting on its unlock prompt: the window goes on
// (it repaints, its timers fire) and the Save button says it is saving. A dismissed prompt leaves
// the typed key in the field with the refusal under it; an accepted one empties the field.
TEST_F(SettingsWindowShell, TheKeyIsSavedWhileTheWindowGoesOnAndARefusalKeepsTheTypedKey)
{
    using Op = Persistence::InMemorySecretBackend::Operation;
    App::SettingsWindow window(settings, {}, {});
    window.show();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isTaskRunning(); }));
    auto* field = window.findChild<QLineEdit*>("keyField");
    auto* save = window.findChild<QPushButton*>("saveKey");

    // The prompt is up: the call is held until the person answers, which here is far longer
    // than the window takes for anything. A window that waited on the call would come back only
    // once the hold ran out (so that it still ends), with the call no longer held.
    secrets->hold(std::chrono::minutes(1));
    secrets->failNext(Op::add, Persistence::SecretStatus::serviceFailure);
    QTest::keyClicks(field, "sk-ant-typed");
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return secrets->heldCalls() == 1; }))
        << "the click waited for the keyring";
    std::optional<int> heldAtTick;
    QTimer::singleShot(0, &window, [&] { heldAtTick = secrets->heldCalls(); });
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return heldAtTick.has_value(); }));
    EXPECT_EQ(heldAtTick, 1) << "the window's turn waited for the keyring";
    EXPECT_EQ(save->text(), "Saving…");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(field->text(), "sk-ant-typed");
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(secrets->heldCalls(), 1);

    // The person dismisses it.
    secrets->release();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
    EXPECT_EQ(field->text(), "sk-ant-typed");
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_EQ(save->text(), "Save");
    EXPECT_TRUE(save->isEnabled());
    auto* refusal = window.findChild<QLabel*>("keychainError");
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), "The key was not saved: the keyring refused to store it.");
    EXPECT_FALSE(settings.hasAnthropicKey());

    // Tried again, with Return this time, and accepted.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(refusal->text(), "");
    EXPECT_EQ(textOf(window, "keyStatus"), ReviewUI::SettingsView::storedKeyText);
    EXPECT_EQ(settings.keychain().secret(Persistence::KeychainStore::coachingKeyAccount),
              std::optional<std::string>("sk-ant-typed"));
}

// A key the keyring did not remove is shown as stored, with what happened in a sentence and no
// code; a key it did not save leaves the one stored before. The sentence takes a line kept for
// it (the window does not grow under the pointer) and goes once the golfer empties the field.
TEST_F(SettingsWindowShell, AKeyIsShownRemovedOnlyWhenTheKeyringRemovedIt)
{
    struct Case {
        const char* name;
        std::int32_t status;
        bool removing;
        const char* said;
    };
    using Persistence::SecretStatus;
    const Case cases[] = {
        {"removal, unlock prompt cancelled", SecretStatus::locked, true,
         "The key is still stored: the keyring stayed locked."},
        {"removal, no keyring running", SecretStatus::notAvailable, true,
         "The key was not removed: no keyring is running."},
        {"removal refused", SecretStatus::serviceFailure, true,
         "The key was not removed: the keyring refused to delete it."},
        {"save, unlock prompt cancelled", SecretStatus::locked, false,
         "The key was not saved: the keyring stayed locked."},
        {"save, no keyring running", SecretStatus::notAvailable, false,
         "The key was not saved: no keyring is running."},
        {"save refused", SecretStatus::serviceFailure, false,
         "The key was not saved: the keyring refused to store it."},
    };
    App::SettingsWindow window(settings, {}, {});
    window.show();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isTaskRunning(); }));
    auto* field = window.findChild<QLineEdit*>("keyField");
    auto* remove = window.findChild<QPushButton*>("removeKey");
    auto* refusal = window.findChild<QLabel*>("keychainError");
    // The layout has run, as the golfer sees the window.
    const auto settle = [&] {
        EXPECT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    const char* account = Persistence::KeychainStore::coachingKeyAccount;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        secrets->failEvery(std::nullopt);
        field->setText("sk-ant-kept");
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        ASSERT_TRUE(settings.hasAnthropicKey());
        ASSERT_EQ(refusal->text(), "");
        const int height = window.height();

        secrets->failEvery(c.status);
        if (c.removing) {
            QTest::mouseClick(remove, Qt::LeftButton);
        } else {
            field->setText("sk-ant-new");
            QTest::keyClick(field, Qt::Key_Return);
        }
        settle();
        EXPECT_EQ(refusal->text(), c.said);
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(window.height(), height);
        EXPECT_TRUE(settings.hasAnthropicKey());
        EXPECT_TRUE(remove->isVisible());
        EXPECT_EQ(textOf(window, "keyStatus"), ReviewUI::SettingsView::storedKeyText);
        secrets->failEvery(std::nullopt);
        EXPECT_EQ(settings.keychain().secret(account), std::optional<std::string>("sk-ant-kept"));

        // The golfer empties the field: the sentence is no longer news.
        field->setFocus();
        QTest::keyClicks(field, "x");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), "");
        EXPECT_EQ(refusal->text(), "");
        EXPECT_EQ(settings.keychainError(), std::nullopt);
    }
}

// A key stored behind a keyring that is locked at start is a stored key: the window says the
// keyring is locked and that coaching uses the key once it is unlocked, and offers to remove or
// replace it and to send it to the phone, never to enter one.
TEST_F(SettingsWindowShell, AKeyBehindAKeyringLockedAtStartIsShownStored)
{
    using Persistence::SecretStatus;
    struct Case {
        const char* name;
        bool stored;
        std::optional<std::int32_t> keyring;
        const char* says;
        QColor colour;
    };
    QColor secondary = QApplication::palette().color(QPalette::WindowText);
    secondary.setAlphaF(static_cast<float>(ReviewUI::ScreenStyle::secondary));
    const Case cases[] = {
        {"stored, keyring locked", true, SecretStatus::locked,
         ReviewUI::SettingsView::lockedKeyText, ReviewUI::ScreenStyle::orange},
        {"stored, keyring open", true, std::nullopt, ReviewUI::SettingsView::storedKeyText,
         ReviewUI::ScreenStyle::green},
        {"none stored", false, std::nullopt, ReviewUI::SettingsView::noKeyText, secondary},
    };
    const char* account = Persistence::KeychainStore::coachingKeyAccount;
    auto main = openWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keyring = std::make_shared<Persistence::InMemorySecretBackend>();
        const Persistence::KeychainStore keychain(Persistence::LibraryIdentity::bundleIdentifier,
                                                  keyring);
        if (c.stored)
            keychain.set("sk-ant-kept", account);
        if (c.keyring)
            keyring->failEvery(*c.keyring);
        App::AppSettings started(
            std::make_shared<Persistence::UserDefaults>(home.configHome() / "started.json"),
            keychain);
        App::SettingsWindow window(started, {}, {});
        window.show();
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !started.isTaskRunning(); }));
        QApplication::processEvents();
        EXPECT_EQ(textOf(window, "keyStatus").toStdString(), c.says);
        EXPECT_EQ(window.findChild<QLabel*>("keyStatus")->palette().color(QPalette::WindowText),
                  c.colour);
        EXPECT_EQ(window.findChild<QPushButton*>("removeKey")->isVisible(), c.stored);
        EXPECT_EQ(window.findChild<QWidget*>("phoneBlock")->isVisible(), c.stored);
        EXPECT_EQ(textOf(window, "keychainError"), "");
        if (!c.keyring)
            continue;

        // Unlocked now, the key is removed: the window says there is none.
        keyring->failEvery(std::nullopt);
        QTest::mouseClick(window.findChild<QPushButton*>("removeKey"), Qt::LeftButton);
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !started.isSavingKey(); }));
        EXPECT_EQ(textOf(window, "keyStatus").toStdString(), ReviewUI::SettingsView::noKeyText);
        EXPECT_FALSE(started.isKeyringLocked());
        EXPECT_EQ(keychain.secret(account), std::nullopt);
    }
}

// The window shows the key as the keyring has it when the window is shown, not as it was at
// start: a keyring unlocked since (by coaching's own prompt, which read the key), a key removed
// by another program, one stored by it, and a keyring gone.
TEST_F(SettingsWindowShell, EachShowingAsksTheKeyringAgain)
{
    using Persistence::SecretStatus;
    const char* account = Persistence::KeychainStore::coachingKeyAccount;
    auto keyring = std::make_shared<Persistence::InMemorySecretBackend>();
    const Persistence::KeychainStore keychain(Persistence::LibraryIdentity::bundleIdentifier,
                                              keyring);
    keychain.set("sk-ant-kept", account);
    keyring->failEvery(SecretStatus::locked);
    App::AppSettings started(
        std::make_shared<Persistence::UserDefaults>(home.configHome() / "started.json"), keychain);
    App::SettingsWindow window(started, {}, {});
    const auto shown = [&] {
        window.show();
        EXPECT_TRUE(AppTestSupport::waitUntil([&] { return !started.isTaskRunning(); }));
        QApplication::processEvents();
        return textOf(window, "keyStatus").toStdString();
    };
    EXPECT_EQ(shown(), ReviewUI::SettingsView::lockedKeyText);
    window.close();

    struct Step {
        const char* what;
        std::function<void()> happens;
        const char* says;
        bool removable;
    };
    const Step steps[] = {
        {"the keyring unlocked by coaching's prompt, which read the key",
         [&] {
             keyring->failEvery(std::nullopt);
             EXPECT_EQ(keychain.secret(account), "sk-ant-kept");
         },
         ReviewUI::SettingsView::storedKeyText, true},
        {"the key removed by another program", [&] { keychain.remove(account); },
         ReviewUI::SettingsView::noKeyText, false},
        {"a key stored by another program", [&] { keychain.set("sk-ant-other", account); },
         ReviewUI::SettingsView::storedKeyText, true},
        {"the keyring gone", [&] { keyring->failEvery(SecretStatus::notAvailable); },
         ReviewUI::SettingsView::noKeyringText, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.happens();
        EXPECT_EQ(shown(), step.says);
        EXPECT_EQ(window.findChild<QPushButton*>("removeKey")->isVisible(), step.removable);
        EXPECT_EQ(textOf(window, "keychainError"), "");
        window.close();
    }
}

// With no keyring running at start the window says at once that a key cannot be stored until one
// runs, in orange, never that one is stored or only that coaching needs one. A keyring the desktop
// then offers to create and the golfer cancels is said to be cancelled, not to have refused; once
// a keyring runs, the key is stored and the window says so.
TEST_F(SettingsWindowShell, NoKeyringRunningAtStartIsSaidBeforeAnyTyping)
{
    using Op = Persistence::InMemorySecretBackend::Operation;
    using Persistence::SecretStatus;
    const char* account = Persistence::KeychainStore::coachingKeyAccount;
    auto keyring = std::make_shared<Persistence::InMemorySecretBackend>();
    const Persistence::KeychainStore keychain(Persistence::LibraryIdentity::bundleIdentifier,
                                              keyring);
    keyring->failEvery(SecretStatus::notAvailable);
    App::AppSettings started(
        std::make_shared<Persistence::UserDefaults>(home.configHome() / "started.json"), keychain);
    App::SettingsWindow window(started, {}, {});
    window.show();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !started.isTaskRunning(); }));
    QApplication::processEvents();
    const auto status = [&] { return textOf(window, "keyStatus").toStdString(); };
    EXPECT_EQ(status(), ReviewUI::SettingsView::noKeyringText);
    EXPECT_EQ(window.findChild<QLabel*>("keyStatus")->palette().color(QPalette::WindowText),
              ReviewUI::ScreenStyle::orange);
    EXPECT_FALSE(window.findChild<QPushButton*>("removeKey")->isVisible());
    EXPECT_FALSE(window.findChild<QWidget*>("phoneBlock")->isVisible());
    EXPECT_EQ(textOf(window, "keychainError"), "");

    auto* field = window.findChild<QLineEdit*>("keyField");
    auto* save = window.findChild<QPushButton*>("saveKey");
    keyring->failEvery(std::nullopt);
    keyring->failNext(Op::add, SecretStatus::cancelled);
    QTest::keyClicks(field, "sk-ant-typed");
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !started.isSavingKey(); }));
    QApplication::processEvents();
    EXPECT_EQ(textOf(window, "keychainError").toStdString(),
              "The key was not saved: creating a keyring was cancelled.");
    EXPECT_EQ(field->text(), "sk-ant-typed");
    EXPECT_EQ(keychain.secret(account), std::nullopt);

    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !started.isSavingKey(); }));
    QApplication::processEvents();
    EXPECT_EQ(status(), ReviewUI::SettingsView::storedKeyText);
    EXPECT_EQ(textOf(window, "keychainError"), "");
    EXPECT_EQ(keychain.secret(account), "sk-ant-typed");
}

// Each caption shows its state's colour, worked out from the window's palette: green for a
// stored key and then the secondary colour once it is removed; orange while the key is to go to
// the phone and then the secondary colour again.
TEST_F(SettingsWindowShell, CaptionsTakeTheColourOfTheirState)
{
    App::SettingsWindow window(settings, {}, {});
    window.show();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isTaskRunning(); }));
    const auto colourOf = [&](const char* name) {
        return window.findChild<QLabel*>(name)->palette().color(QPalette::WindowText);
    };
    QColor secondary = window.palette().color(QPalette::WindowText);
    secondary.setAlphaF(static_cast<float>(ReviewUI::ScreenStyle::secondary));
    EXPECT_EQ(colourOf("keyStatus"), secondary);

    auto* field = window.findChild<QLineEdit*>("keyField");
    field->setText("sk-ant-example");
    QTest::keyClick(field, Qt::Key_Return);
    // The key is known stored a moment before the save's worker has ended, and Remove is
    // refused while a save is out: wait for both, or a busy machine drops the click below.
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return settings.hasAnthropicKey() && !settings.isSavingKey(); }));
    EXPECT_EQ(colourOf("keyStatus"), ReviewUI::ScreenStyle::green);

    auto* shares = window.findChild<QCheckBox*>("sharesKey");
    EXPECT_EQ(colourOf("sharesKeyCaption"), secondary);
    QTest::mouseClick(shares, Qt::LeftButton, {}, QPoint(8, shares->height() / 2));
    ASSERT_TRUE(settings.sharesKeyOnNextSync());
    EXPECT_EQ(colourOf("sharesKeyCaption"), ReviewUI::ScreenStyle::orange);
    QTest::mouseClick(shares, Qt::LeftButton, {}, QPoint(8, shares->height() / 2));
    ASSERT_FALSE(settings.sharesKeyOnNextSync());
    EXPECT_EQ(colourOf("sharesKeyCaption"), secondary);

    QTest::mouseClick(window.findChild<QPushButton*>("removeKey"), Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.hasAnthropicKey(); }));
    EXPECT_EQ(textOf(window, "keyStatus"), ReviewUI::SettingsView::noKeyText);
    EXPECT_EQ(colourOf("keyStatus"), secondary);
}

// Escape and Ctrl+W close the window, with the focus in the key field too.
TEST_F(SettingsWindowShell, EscapeAndCtrlWCloseTheWindow)
{
    const std::pair<const char*, QKeyCombination> keys[] = {
        {"Escape", QKeyCombination(Qt::Key_Escape)},
        {"Ctrl+W", QKeyCombination(Qt::ControlModifier, Qt::Key_W)},
    };
    App::SettingsWindow window(settings, {}, {});
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* field = window.findChild<QLineEdit*>("keyField");
        field->setFocus();
        QTest::keyClicks(field, "sk-ant");
        QTest::keyClick(field, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window.isVisible());
        field->clear();
    }
}

class SettingsOverTheMainWindow : public RefusedWrites {};

// Ctrl+Q in the settings window, on the window or while typing a key, is the main window's quit:
// with an edit the library refuses, the same question first ("Cancel" keeps both windows); then
// the quit itself.
TEST_F(SettingsOverTheMainWindow, CtrlQInTheSettingsWindowQuitsAsTheMainWindowDoes)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto a = addSwing();
    ASSERT_NE(review(a), nullptr);
    App::SettingsWindow settingsWindow(settings, {}, {});
    auto* field = settingsWindow.findChild<QLineEdit*>("keyField");
    const auto ctrlQ = [&](QWidget* target) {
        settingsWindow.show();
        settingsWindow.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settingsWindow));
        if (target == field) {
            field->setFocus();
            QTest::keyClicks(field, "sk-ant");
        }
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    };
    refuse("swing");
    screen()->setLiveAnnotations({line(0.3)}, true);
    const std::pair<const char*, QWidget*> targets[] = {{"the window", &settingsWindow},
                                                        {"the key field", field}};
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(ctrlQ(target));
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return visibleAlert(*window, "unsavedAlert") != nullptr; }));
        auto* ask = visibleAlert(*window, "unsavedAlert");
        EXPECT_EQ(ask->text(), "Quit without your changes?");
        EXPECT_EQ(quits, 0);
        QTest::keyClick(ask, Qt::Key_Return);
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return visibleAlert(*window, "unsavedAlert") == nullptr; }));
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(settingsWindow.isVisible());
        // The answered question goes, as the window's event loop lets it go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        field->clear();
    }

    // Stored meanwhile: Ctrl+Q quits without asking.
    allow("swing");
    ASSERT_NO_FATAL_FAILURE(ctrlQ(field));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(visibleAlert(*window, "unsavedAlert"), nullptr);
    EXPECT_EQ(stored(a), std::vector{screen()->liveAnnotations()});
}

// An offset the settings file does not take is kept for this run, and the window says it was
// not saved, under the offset, until one is saved.
TEST_F(SettingsWindowShell, AnOffsetThatCannotBeSavedIsSaidToBeUnsaved)
{
    std::ofstream(home.configHome() / "blocked") << "a file where the settings folder belongs";
    const auto file = home.configHome() / "blocked" / "defaults.json";
    App::AppSettings blocked(std::make_shared<Persistence::UserDefaults>(file),
                             Persistence::KeychainStore("app.velloran.Velloran", secrets));
    App::SettingsWindow window(blocked, {}, {});
    window.show();
    auto* refusal = window.findChild<QLabel*>("settingsError");
    ASSERT_NE(refusal, nullptr);
    EXPECT_FALSE(refusal->isVisible());

    window.findChild<QSpinBox*>("impactOffset")->setValue(-4);
    EXPECT_EQ(blocked.impactOffsetFrames(), -4);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text().toStdString(), "Could not save that setting: " + file.string() +
                                                 " could not be written. It holds until "
                                                 "Velloran quits.");

    fs::remove(home.configHome() / "blocked");
    window.findChild<QSpinBox*>("impactOffset")->setValue(-3);
    EXPECT_FALSE(refusal->isVisible());
    EXPECT_EQ(Persistence::UserDefaults(file).integer("impactOffsetFrames"), -3);
    blocked.waitForTasks();
}

// Only the shafts the user drew count as labels; they are counted each time the window opens,
// off the GUI thread.
TEST_F(SettingsWindowShell, CountsTheDrawnShaftLabelsAndOffersTheirExport)
{
    auto main = openWindow();
    const auto swing = addSessionWithSwing();
    App::SettingsWindow window(settings, {},
                               [this] { return chooser.chooseFolder("Export Dataset"); });
    window.show();
    auto* exportButton = window.findChild<QPushButton*>("exportDataset");
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return textOf(window, "labelCount") == "0"; }));
    EXPECT_FALSE(exportButton->isEnabled());

    const Persistence::ShaftPlacementRepository placements(
        App::AppEnvironment::current()->database());
    placements.save({12, {0.4, 0.3}, {0.6, 0.9}, false}, swing.id);
    placements.save({20, {0.4, 0.3}, {0.6, 0.9}, true}, swing.id);
    window.hide();
    window.show();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return textOf(window, "labelCount") == "1"; }));
    EXPECT_TRUE(exportButton->isEnabled());

    // A cancelled folder dialog exports nothing.
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_EQ(chooser.asked.back(), "folder:Export Dataset");
    EXPECT_TRUE(exportButton->isVisible());
}

// Steps of the tests below, each run as a process of its own on the desktop session it is
// given: the settings window over that session's real keyring, as the application starts it.
class KeyringSessionStep : public SettingsWindowShell {
protected:
    App::AppSettings real{
        std::make_shared<Persistence::UserDefaults>(home.configHome() / "real.json"),
        Persistence::KeychainStore(Persistence::LibraryIdentity::bundleIdentifier,
                                   std::make_shared<Persistence::LibsecretBackend>())};
    App::SettingsWindow window{real, {}, {}};

    void SetUp() override
    {
        SettingsWindowShell::SetUp();
        window.show();
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !real.isTaskRunning(); }));
        QApplication::processEvents();
    }

    /// Waits for the keyring to answer the save or removal, and for the window to show it.
    void settle()
    {
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !real.isSavingKey(); }));
        QApplication::processEvents();
    }

    void save(const char* key)
    {
        QTest::keyClicks(window.findChild<QLineEdit*>("keyField"), key);
        QTest::mouseClick(window.findChild<QPushButton*>("saveKey"), Qt::LeftButton);
        settle();
    }

    std::string said(const char* name) { return textOf(window, name).toStdString(); }
};

TEST_F(KeyringSessionStep, DISABLED_SaveAKey)
{
    save("sk-ant-kept");
    EXPECT_EQ(said("keychainError"), "");
    EXPECT_EQ(said("keyStatus"), ReviewUI::SettingsView::storedKeyText);
}

TEST_F(KeyringSessionStep, DISABLED_SaveIntoAKeyringNeverCreated)
{
    EXPECT_EQ(said("keyStatus"), ReviewUI::SettingsView::noKeyText);
    save("sk-ant-typed");
    EXPECT_EQ(said("keychainError"), "The key was not saved: creating a keyring was cancelled.");
    EXPECT_EQ(window.findChild<QLineEdit*>("keyField")->text(), "sk-ant-typed");
    EXPECT_EQ(said("keyStatus"), ReviewUI::SettingsView::noKeyText);
}

TEST_F(KeyringSessionStep, DISABLED_SeeAKeyBehindALockedKeyring)
{
    EXPECT_EQ(said("keyStatus"), ReviewUI::SettingsView::lockedKeyText);
    EXPECT_TRUE(window.findChild<QPushButton*>("removeKey")->isVisible());
    EXPECT_TRUE(window.findChild<QWidget*>("phoneBlock")->isVisible());
    EXPECT_EQ(said("keychainError"), "");
}

TEST_F(KeyringSessionStep, DISABLED_RemoveItAndDeclineTheUnlock)
{
    QTest::mouseClick(window.findChild<QPushButton*>("removeKey"), Qt::LeftButton);
    settle();
    EXPECT_EQ(said("keychainError"), "The key is still stored: the keyring stayed locked.");
    EXPECT_EQ(said("keyStatus"), ReviewUI::SettingsView::lockedKeyText);
    EXPECT_TRUE(window.findChild<QPushButton*>("removeKey")->isVisible());
}

TEST_F(KeyringSessionStep, DISABLED_UnlockThroughCoachingAndOpenTheSettingsAgain)
{
    EXPECT_EQ(said("keyStatus"), ReviewUI::SettingsView::lockedKeyText);
    window.close();
    // The golfer answers coaching's unlock prompt with the login password, and coaching reads
    // the key.
    EXPECT_EQ(PersistenceTest::unlockLoginKeyring("login-password"), std::nullopt);
    EXPECT_EQ(real.keychain().secret(Persistence::KeychainStore::coachingKeyAccount),
              "sk-ant-kept");
    window.show();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !real.isTaskRunning(); }));
    QApplication::processEvents();
    EXPECT_EQ(said("keyStatus"), ReviewUI::SettingsView::storedKeyText);
    EXPECT_FALSE(real.isKeyringLocked());
    EXPECT_TRUE(window.findChild<QPushButton*>("removeKey")->isVisible());
    EXPECT_EQ(said("keychainError"), "");
}

TEST_F(KeyringSessionStep, DISABLED_AnotherProgramStoresAnItemWithOurAttributes)
{
    EXPECT_EQ(PersistenceTest::storeAnotherProgramsItem(
                  "org.freedesktop.Secret.Generic", Persistence::LibraryIdentity::bundleIdentifier,
                  Persistence::KeychainStore::coachingKeyAccount),
              std::nullopt);
}

TEST_F(KeyringSessionStep, DISABLED_SeeNoKey)
{
    EXPECT_EQ(said("keyStatus"), ReviewUI::SettingsView::noKeyText);
    EXPECT_FALSE(window.findChild<QPushButton*>("removeKey")->isVisible());
    EXPECT_EQ(said("keychainError"), "");
}

void runStep(const PersistenceTest::SessionKeyring& session, const std::string& step)
{
    std::string output;
    EXPECT_TRUE(session.runStep("KeyringSessionStep.DISABLED_" + step, output)) << output;
}

// The desktop's own keyring (gnome-keyring on a session bus of its own, the person declining
// every prompt): with no keyring made yet, saving asks to create one, and cancelled, the window
// says so, not that the keyring refused.
TEST(SettingsWindowOnTheDesktopKeyring, ACancelledKeyringCreationIsSaidToBeCancelled)
{
    PersistenceTest::TemporaryFolder home;
    const PersistenceTest::SessionKeyring session(home.path(), std::nullopt);
    if (!session.isRunning())
        GTEST_SKIP() << session.failure();
    runStep(session, "SaveIntoAKeyringNeverCreated");
    const auto prompts = session.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].texts.at("message"), "Choose password for new keyring");
}

// A key stored in one login and locked at the next is shown as a stored key behind a locked
// keyring, with nothing asked of the person to show it; removing it asks the unlock, and
// declined, the key is said to be still stored. Unlocked since, as the golfer answers coaching's
// prompt, the window opened again shows the key stored and readable, and asks nothing to say so.
TEST(SettingsWindowOnTheDesktopKeyring, AKeyLockedAtTheNextLoginIsShownStored)
{
    PersistenceTest::TemporaryFolder home;
    {
        const PersistenceTest::SessionKeyring login(home.path(), "login-password");
        if (!login.isRunning())
            GTEST_SKIP() << login.failure();
        runStep(login, "SaveAKey");
    }
    const PersistenceTest::SessionKeyring next(home.path(), std::nullopt);
    ASSERT_TRUE(next.isRunning()) << next.failure();
    runStep(next, "SeeAKeyBehindALockedKeyring");
    EXPECT_TRUE(next.prompts().empty()) << "showing the settings asked to unlock";
    runStep(next, "RemoveItAndDeclineTheUnlock");
    const auto prompts = next.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].texts.at("message"), "Authentication required");
    runStep(next, "UnlockThroughCoachingAndOpenTheSettingsAgain");
    EXPECT_EQ(next.prompts().size(), 1u) << "showing the settings asked to unlock";
}

// Another program's item in the login keyring, with our service and account but under its own
// schema, is not our key: locked at the next login, the window says no key is stored, as it
// does once the keyring is unlocked, and asks nothing to say so.
TEST(SettingsWindowOnTheDesktopKeyring, AnotherProgramsItemIsNotShownAsOurKeyWhileLocked)
{
    PersistenceTest::TemporaryFolder home;
    {
        const PersistenceTest::SessionKeyring login(home.path(), "login-password");
        if (!login.isRunning())
            GTEST_SKIP() << login.failure();
        runStep(login, "AnotherProgramStoresAnItemWithOurAttributes");
        runStep(login, "SeeNoKey");
    }
    const PersistenceTest::SessionKeyring next(home.path(), std::nullopt);
    ASSERT_TRUE(next.isRunning()) << next.failure();
    runStep(next, "SeeNoKey");
    EXPECT_TRUE(next.prompts().empty()) << "showing the settings asked to unlock";
}

} // namespace
