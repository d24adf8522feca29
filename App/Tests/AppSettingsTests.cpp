/*
 * Checks how the settings pass between AppSettings, a JSON file for the preferences and a keyring
 * for the coaching key. A Store owns the file's place and the keyring in memory, so opening it a
 * second time stands for a restart of the program. Preferences are written during the call that
 * sets them, while keyring calls run on a worker and report back later; a test therefore waits for
 * the tasks, or processes events, before it looks at the key. Signal spies are attached after the
 * first look-up, so they count only what the test itself causes.
 */
#include "AppTestSupport.h"

#include "App/AppSettings.h"
#include "Persistence/InMemorySecretBackend.h"
#include "Persistence/LibsecretBackend.h"
#include "SwingModel/JsonCoding.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

using namespace App;
using Persistence::InMemorySecretBackend;
using Persistence::KeychainStore;
using Persistence::UserDefaults;

namespace {

const char* account = KeychainStore::coachingKeyAccount;

struct Store {
    // Declared first because the default path of `file` is built from it. Nothing is written there
    // until a test stores something.
    MediaFixtures::TempFolder folder;
    std::filesystem::path file = folder / "defaults.json";
    std::shared_ptr<InMemorySecretBackend> secrets = std::make_shared<InMemorySecretBackend>();

    /// The settings with their first look into the keyring done.
    std::unique_ptr<AppSettings> open() const
    {
        // Each call makes a new UserDefaults on the same file and shares the one keyring, so the
        // new settings know only what was really stored.
        auto settings = std::make_unique<AppSettings>(
            std::make_shared<UserDefaults>(file), KeychainStore("app.velloran.Velloran", secrets));
        // The look-up of the key starts with the object and ends on a worker. Without this wait
        // hasAnthropicKey() could still be false for a key that is stored.
        settings->waitForTasks();
        return settings;
    }
};

/// Stores `key` and waits until the keyring has answered.
void save(AppSettings& settings, const std::string& key)
{
    settings.setAnthropicKey(key);
    settings.waitForTasks();
}

} // namespace

TEST(AppSettingsTest, AFirstLaunchReadsTheDefaultsAndWritesNothing)
{
    Store store;
    auto settings = store.open();
    EXPECT_TRUE(settings->automaticUpdateChecks());
    EXPECT_EQ(settings->impactOffsetFrames(), 0);
    EXPECT_FALSE(settings->hasAnthropicKey());
    EXPECT_FALSE(settings->sharesKeyOnNextSync());
    EXPECT_FALSE(settings->keychainError());
    // Reading a value that is not stored gives its default and must not create the file.
    EXPECT_FALSE(std::filesystem::exists(store.file));
}

TEST(AppSettingsTest, StoredOffsetsAreReadWithinTheOfferedRange)
{
    struct Case {
        std::int64_t stored;
        std::int64_t read;
    };
    // The range is -30 to 30, ends included: 30 stays, 45 is read as 30 and -100000 as -30.
    for (const Case& c :
         std::vector<Case>{{12, 12}, {-7, -7}, {30, 30}, {45, 30}, {-100000, -30}}) {
        Store store;
        // Written past AppSettings, whose setter limits the value itself; this way a value out of
        // range really gets into the file and the reading side has to limit it.
        UserDefaults(store.file).set("impactOffsetFrames", c.stored);
        EXPECT_EQ(store.open()->impactOffsetFrames(), c.read) << c.stored;
    }
}

TEST(AppSettingsTest, PreferencesAreStoredOnEveryAssignmentAndSurviveARestart)
{
    Store store;
    auto settings = store.open();
    QSignalSpy offsetChanged(settings.get(), &AppSettings::impactOffsetFramesChanged);
    QSignalSpy updatesChanged(settings.get(), &AppSettings::automaticUpdateChecksChanged);

    settings->setAutomaticUpdateChecks(true); // unchanged: stored, no notification
    // Read through a new UserDefaults, so the value comes from the file and not from the memory of
    // the settings.
    EXPECT_EQ(UserDefaults(store.file).boolean("automaticUpdateChecks"), true);
    EXPECT_EQ(updatesChanged.count(), 0);
    settings->setAutomaticUpdateChecks(false);
    EXPECT_EQ(updatesChanged.count(), 1);

    settings->setImpactOffsetFrames(-4);
    settings->setImpactOffsetFrames(-4);
    settings->setImpactOffsetFrames(99);
    // From 0 to -4 is one change, the second -4 is none, and 99 is limited to 30, which is the
    // other.
    EXPECT_EQ(offsetChanged.count(), 2);
    EXPECT_EQ(settings->impactOffsetFrames(), 30);

    settings->setSharesKeyOnNextSync(true);
    auto restarted = store.open();
    EXPECT_FALSE(restarted->automaticUpdateChecks());
    EXPECT_EQ(restarted->impactOffsetFrames(), 30);
    // Unlike the two preferences, this choice is not kept: it was set to true above and a restart
    // reads false.
    EXPECT_FALSE(restarted->sharesKeyOnNextSync());
}

// A preference the settings file does not take holds for this run, and is said to be unsaved
// until a later one is written.
TEST(AppSettingsTest, APreferenceThatCannotBeWrittenIsSaidToBeUnsaved)
{
    Store store;
    store.file = store.folder / "config" / "defaults.json";
    // A plain file takes the name of the parent folder, so the settings file cannot be created
    // below it, whatever rights the test runs with.
    std::ofstream(store.folder / "config") << "a file where the settings folder belongs";
    auto settings = store.open();
    QSignalSpy told(settings.get(), &AppSettings::errorMessageChanged);

    const auto expected = "Could not save that setting: " + store.file.string() +
                          " could not be written. It holds until Velloran quits.";
    settings->setImpactOffsetFrames(-4);
    EXPECT_EQ(settings->impactOffsetFrames(), -4);
    EXPECT_EQ(settings->errorMessage(), expected);
    EXPECT_EQ(told.count(), 1);
    settings->setAutomaticUpdateChecks(false);
    // The second failure has the same text. The new value still holds in memory, as the next check
    // shows.
    EXPECT_EQ(settings->errorMessage(), expected);
    EXPECT_FALSE(settings->automaticUpdateChecks());

    // With the blocking file gone the folder can be made, so the next write succeeds and takes the
    // message away.
    std::filesystem::remove(store.folder / "config");
    settings->setImpactOffsetFrames(3);
    EXPECT_EQ(settings->errorMessage(), std::nullopt);
    EXPECT_EQ(store.open()->impactOffsetFrames(), 3);
}

TEST(AppSettingsTest, TheCoachingKeyIsStoredTrimmedAndRemovedByAnEmptyOne)
{
    Store store;
    auto settings = store.open();
    QSignalSpy hasKeyChanged(settings.get(), &AppSettings::hasAnthropicKeyChanged);

    save(*settings, "   \n"); // nothing stored, nothing to remove
    EXPECT_FALSE(settings->hasAnthropicKey());
    EXPECT_FALSE(settings->keychainError());

    save(*settings, "  sk-test-123 \n");
    EXPECT_TRUE(settings->hasAnthropicKey());
    EXPECT_EQ(settings->keychain().secret(account), "sk-test-123");
    EXPECT_EQ(store.open()->hasAnthropicKey(), true);

    // Only spaces are left of the entry, so it is empty once trimmed and removes the stored key.
    save(*settings, "  ");
    EXPECT_FALSE(settings->hasAnthropicKey());
    EXPECT_FALSE(settings->keychain().secret(account));
    // One change when the key was stored and one when it was removed; the blank entry at the start
    // changed nothing.
    EXPECT_EQ(hasKeyChanged.count(), 2);
}

TEST(AppSettingsTest, AKeyringRefusalIsShownUntilTheNextSuccess)
{
    Store store;
    auto settings = store.open();
    save(*settings, "first");
    QSignalSpy errorChanged(settings.get(), &AppSettings::keychainErrorChanged);

    // A key is stored already, so the save replaces it through the update operation; that one call
    // is made to fail and the old key has to survive.
    store.secrets->failNext(InMemorySecretBackend::Operation::update, -25293);
    save(*settings, "second");
    EXPECT_EQ(settings->keychainError(), "The key was not saved: the keyring refused to store it.");
    EXPECT_TRUE(settings->hasAnthropicKey());
    EXPECT_EQ(settings->keychain().secret(account), "first");

    store.secrets->failNext(InMemorySecretBackend::Operation::remove, -25244);
    save(*settings, "");
    EXPECT_EQ(settings->keychainError(),
              "The key was not removed: the keyring refused to delete it.");
    EXPECT_TRUE(settings->hasAnthropicKey());

    save(*settings, "third");
    EXPECT_FALSE(settings->keychainError());
    EXPECT_EQ(settings->keychain().secret(account), "third");
    // The refused save sets a message, the refused removal replaces it with another text and the
    // third save clears it.
    EXPECT_EQ(errorChanged.count(), 3);
}

// The keyring may hold every call while its unlock prompt waits for the person: the settings
// never wait with it. The look-up at start and each save run on a worker and report back.
TEST(AppSettingsTest, TheKeyringIsAskedOnAWorkerWhileItsPromptWaits)
{
    using Op = InMemorySecretBackend::Operation;
    Store store;
    KeychainStore("app.velloran.Velloran", store.secrets).set("sk-stored", account);
    store.secrets->hold();
    // Built here and not through Store::open(), which waits for the look-up and would not return
    // while the keyring holds its calls.
    AppSettings settings(std::make_shared<UserDefaults>(store.file),
                         KeychainStore("app.velloran.Velloran", store.secrets));
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return store.secrets->heldCalls() == 1; }));
    EXPECT_FALSE(settings.hasAnthropicKey()) << "not known until the keyring answers";
    store.secrets->release();
    // The answer comes back through the event loop of this thread, which waitUntil keeps running.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return settings.hasAnthropicKey(); }));

    QSignalSpy saving(&settings, &AppSettings::isSavingKeyChanged);
    // Taken as a base because the key stored at the start of the test may have counted as a call.
    const int updates = store.secrets->calls(Op::update);
    store.secrets->hold();
    settings.setAnthropicKey("sk-new");
    EXPECT_TRUE(settings.isSavingKey());
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return store.secrets->heldCalls() == 1; }));
    // A second save while the first waits is not taken: the field still shows the first.
    settings.setAnthropicKey("sk-other");
    EXPECT_EQ(store.secrets->calls(Op::update), updates + 1);
    store.secrets->release();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
    settings.waitForTasks();
    // One signal when the save began and one when it ended; a second save that was taken would
    // have added more.
    EXPECT_EQ(saving.count(), 2);
    EXPECT_EQ(settings.keychain().secret(account), "sk-new");
    EXPECT_TRUE(settings.hasAnthropicKey());
    EXPECT_FALSE(settings.keychainError());

    // A prompt that is dismissed leaves the keyring locked and the stored key as it was.
    store.secrets->failNext(Op::update, Persistence::SecretStatus::locked);
    settings.setAnthropicKey("sk-third");
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !settings.isSavingKey(); }));
    // A locked keyring has a sentence of its own, different from the one for a refusal.
    EXPECT_EQ(settings.keychainError(), "The key was not saved: the keyring stayed locked.");
    EXPECT_EQ(settings.keychain().secret(account), "sk-new");
}

TEST(AppSettingsTest, AnUnreachableKeyringIsSaidToBeNotRunning)
{
    // No session bus: libsecret's own words name a socket path, which tells the golfer nothing;
    // the sentence says what became of the key and that no keyring runs.
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The text is copied because setenv below may invalidate the pointer that getenv returned.
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    MediaFixtures::TempFolder folder;
    // Nothing listens at this path inside the fresh folder, so the connection to the bus fails
    // even on a machine with a running keyring.
    const std::string address = "unix:path=" + (folder / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    AppSettings settings(std::make_shared<UserDefaults>(folder / "defaults.json"),
                         KeychainStore("app.velloran.Velloran.test",
                                       std::make_shared<Persistence::LibsecretBackend>()));
    settings.waitForTasks();
    EXPECT_FALSE(settings.hasAnthropicKey());
    // Known before any key is typed: no keyring is not "no key".
    EXPECT_TRUE(settings.isKeyringMissing());
    save(settings, "sk-test");
    // The address is put back only after the save has been answered, since the worker needs the
    // dead one until then. It comes before the checks so that later tests find the old
    // environment.
    if (previous)
        setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(settings.keychainError(), "The key was not saved: no keyring is running.");
    EXPECT_FALSE(settings.hasAnthropicKey());
}
