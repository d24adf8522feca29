#include "Persistence/InMemorySecretBackend.h"
#include "Persistence/KeychainStore.h"
#include "Persistence/LibsecretBackend.h"
#include "PrivateSecretService.h"
#include "SessionKeyring.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace Persistence;
using Op = InMemorySecretBackend::Operation;

namespace {

constexpr const char* service = "app.velloran.Velloran";
constexpr const char* account = "anthropic.apiKey";

TEST(KeychainStore, StoresTrimmedSecretsReplacesAndDeletesOnEmpty)
{
    auto backend = std::make_shared<InMemorySecretBackend>();
    KeychainStore store(service, backend);
    EXPECT_FALSE(store.hasSecret(account));
    EXPECT_EQ(store.secret(account), std::nullopt);

    store.set("  sk-first\n", account);
    EXPECT_EQ(store.secret(account), "sk-first");
    EXPECT_TRUE(store.hasSecret(account));
    EXPECT_EQ(backend->item(service, account)->accessibility, SecretAccessibility::whenUnlocked);

    // Non-breaking and ideographic spaces and a line separator are trimmed too; inner spaces stay.
    store.set("\xC2\xA0\t sk second\xE3\x80\x80\xE2\x80\xA8", account);
    EXPECT_EQ(store.secret(account), "sk second");
    EXPECT_EQ(backend->itemCount(), 1u);
    EXPECT_EQ(backend->calls(Op::add), 1) << "the second store must update, not add";

    // Blanks only: the item goes, and with no item it is still no failure.
    store.set(" \n ", account);
    EXPECT_FALSE(store.hasSecret(account));
    EXPECT_NO_THROW(store.set("   ", account));
    EXPECT_NO_THROW(store.remove(account));

    // Other services' items with the same account are neither read nor changed.
    backend->add("other.service", account, "theirs", std::nullopt);
    store.set("mine", account);
    store.remove(account);
    EXPECT_EQ(backend->item("other.service", account)->bytes, "theirs");
    EXPECT_EQ(store.secret(account), std::nullopt);
}

TEST(KeychainStore, FailuresFollowTheStatusOfTheFailingCall)
{
    struct Case {
        const char* name;
        bool existing;
        Op failing;
        std::int32_t status;
        bool setEmpty;
        int expectedAdds;
    };
    const Case cases[] = {
        {"update fails: no add is tried", true, Op::update, -25308, false, 0},
        {"add of a new item fails", false, Op::add, -34018, false, 1},
        {"delete for an empty value fails", true, Op::remove, -25244, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<InMemorySecretBackend>();
        KeychainStore store(service, backend);
        if (c.existing)
            store.set("before", account);
        int addsBefore = backend->calls(Op::add);
        backend->failNext(c.failing, c.status);
        try {
            store.set(c.setEmpty ? "" : "after", account);
            ADD_FAILURE() << "no failure thrown";
        } catch (const KeychainStore::Failure& f) {
            EXPECT_EQ(f.status(), c.status);
            // Shown after "The keyring refused to store that: ", so it reads as the case and
            // its status alone; the store's own words stay apart.
            EXPECT_EQ(std::string(f.what()), "denied(" + std::to_string(c.status) + ")");
            EXPECT_EQ(f.detail(), "injected failure");
        }
        EXPECT_EQ(backend->calls(Op::add) - addsBefore, c.expectedAdds);
        EXPECT_EQ(store.secret(account),
                  c.existing ? std::optional<std::string>("before") : std::nullopt);
    }

    // Reads never throw: a failing look-up is simply no secret.
    auto backend = std::make_shared<InMemorySecretBackend>();
    KeychainStore store(service, backend);
    store.set("kept", account);
    backend->failNext(Op::copyData, -25308);
    EXPECT_FALSE(store.hasSecret(account));
    backend->failNext(Op::copyData, -25308);
    EXPECT_EQ(store.secret(account), std::nullopt);
    backend->failNext(Op::remove, -25308);
    EXPECT_THROW(store.remove(account), KeychainStore::Failure);
}

// The keyring's own answer tells a stored key behind a lock, or no keyring at all, from no key,
// where `hasSecret` and `secret` read every failure as none.
TEST(KeychainStore, TheLookUpTellsALockedKeyringFromNoKey)
{
    struct Case {
        const char* name;
        bool stored;
        std::optional<std::int32_t> failing;
        std::int32_t answer;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"stored", true, std::nullopt, SecretStatus::success, "kept"},
        {"none stored", false, std::nullopt, SecretStatus::itemNotFound, std::nullopt},
        {"stored, keyring stayed locked", true, SecretStatus::locked, SecretStatus::locked,
         std::nullopt},
        {"no keyring running", true, SecretStatus::notAvailable, SecretStatus::notAvailable,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<InMemorySecretBackend>();
        KeychainStore store(service, backend);
        if (c.stored)
            store.set("kept", account);
        backend->failEvery(c.failing);
        EXPECT_EQ(store.lookUp(account), c.answer);
        EXPECT_EQ(store.hasSecret(account), c.answer == SecretStatus::success);
        std::int32_t status = 1;
        EXPECT_EQ(store.secret(account, status), c.text);
        EXPECT_EQ(status, c.answer);
    }
}

TEST(SecretStore, KeepsValuesAsGivenAndRepairsInvalidText)
{
    InMemorySecretBackend backend;
    SecretStore::set("", "empty", backend);
    ASSERT_TRUE(backend.item(service, "empty"));
    EXPECT_EQ(SecretStore::get("empty", backend), "");
    EXPECT_EQ(backend.item(service, "empty")->accessibility, SecretAccessibility::afterFirstUnlock);

    SecretStore::set("  padded  ", "padded", backend);
    EXPECT_EQ(SecretStore::get("padded", backend), "  padded  ");

    // One invalid byte: the simple store reads a replacement character, the keyring store none.
    backend.add(service, "broken",
                "ab\xFF"
                "cd",
                std::nullopt);
    EXPECT_EQ(SecretStore::get("broken", backend), "ab\xEF\xBF\xBD"
                                                   "cd");
    EXPECT_EQ(KeychainStore(service, std::shared_ptr<SecretBackend>(&backend, [](auto*) {}))
                  .secret("broken"),
              std::nullopt);

    SecretStore::remove("padded", backend);
    SecretStore::remove("padded", backend);
    EXPECT_EQ(SecretStore::get("padded", backend), std::nullopt);
    backend.failNext(Op::update, -25308);
    try {
        SecretStore::set("x", "empty", backend);
        ADD_FAILURE() << "no failure thrown";
    } catch (const SecretStore::SecretError& e) {
        EXPECT_EQ(std::string(e.what()), "unexpectedStatus(-25308)");
        EXPECT_EQ(e, SecretStore::SecretError(-25308));
    }
}

// How the secret service's failures read: no keyring to ask, a keyring that stayed locked, or
// a refusal. A locked item is never "no item".
TEST(LibsecretBackend, TellsNoKeyringALockedOneAndARefusalApart)
{
    struct Case {
        const char* name;
        GQuark domain;
        gint code;
        std::int32_t status;
    };
    const Case cases[] = {
        {"no service on the bus", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN,
         SecretStatus::notAvailable},
        {"the service went away", G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
         SecretStatus::notAvailable},
        {"the service could not be started", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED,
         SecretStatus::notAvailable},
        {"no bus server", G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER, SecretStatus::notAvailable},
        {"a locked collection", SECRET_ERROR, SECRET_ERROR_IS_LOCKED, SecretStatus::locked},
        {"access denied", G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, SecretStatus::serviceFailure},
        {"a protocol error", SECRET_ERROR, SECRET_ERROR_PROTOCOL, SecretStatus::serviceFailure},
        {"an input error", G_IO_ERROR, G_IO_ERROR_FAILED, SecretStatus::serviceFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GError* error = g_error_new_literal(c.domain, c.code, "words of the service");
        EXPECT_EQ(LibsecretBackend::statusOf(error), c.status);
        EXPECT_EQ(LibsecretBackend::storeStatusOf(error, true), c.status);
        EXPECT_EQ(LibsecretBackend::storeStatusOf(error, false), c.status);
        g_error_free(error);
    }

    // Storing into a keyring the desktop was to create: its prompt cancelled, the item has no
    // collection to go to. Only a store reads that as cancelled.
    const Case cancelled[] = {
        {"no collection to store in", SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT,
         SecretStatus::cancelled},
        {"the prompt cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, SecretStatus::cancelled},
    };
    for (const auto& c : cancelled) {
        SCOPED_TRACE(c.name);
        GError* error = g_error_new_literal(c.domain, c.code, "words of the service");
        EXPECT_EQ(LibsecretBackend::storeStatusOf(error, false), c.status);
        EXPECT_EQ(LibsecretBackend::storeStatusOf(error, true), c.status);
        EXPECT_EQ(LibsecretBackend::statusOf(error), SecretStatus::serviceFailure);
        g_error_free(error);
    }

    // gnome-keyring's answer for the default keyring it does not have: cancelled only while
    // there is still none after the store, whose creation the desktop was asked for; with a
    // default keyring it is a refusal like any other.
    GError* unknown = g_error_new_literal(
        G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
        "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d");
    EXPECT_EQ(LibsecretBackend::storeStatusOf(unknown, false), SecretStatus::cancelled);
    EXPECT_EQ(LibsecretBackend::storeStatusOf(unknown, true), SecretStatus::serviceFailure);
    EXPECT_EQ(LibsecretBackend::statusOf(unknown), SecretStatus::serviceFailure);
    g_error_free(unknown);
}

// Run only by the test below, as a process of its own on the bus it is given: the bus and the
// secret service are set up once a process.
TEST(LibsecretBackend, DISABLED_EveryOperationSaysNoKeyringIsRunning)
{
    LibsecretBackend backend;
    std::string bytes;
    EXPECT_EQ(backend.copyData(service, account, bytes).status, SecretStatus::notAvailable);
    EXPECT_EQ(backend.add(service, account, "sk", std::nullopt).status, SecretStatus::notAvailable);
    EXPECT_EQ(backend.update(service, account, "sk", std::nullopt).status,
              SecretStatus::notAvailable);
    EXPECT_EQ(backend.remove(service, account).status, SecretStatus::notAvailable);
}

// With no keyring to reach, each operation says so rather than "no item" or a refusal: with no
// session bus at all, and on a bus where no secret service runs.
TEST(LibsecretBackend, WithoutAKeyringEveryOperationSaysNoneIsRunning)
{
    PersistenceTest::TemporaryFolder folder;
    // A bus of its own that can start no service: the session's standard one would start the
    // installed keyring on the first call.
    const PersistenceTest::PrivateBus bus(folder.path());
    ASSERT_EQ(bus.failure(), "");

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::pair<const char*, std::string> buses[] = {
        {"no session bus", "unix:path=" + (folder.path() / "no-bus").string()},
        {"no secret service on the bus", bus.address()},
    };
    for (const auto& [name, address] : buses) {
        SCOPED_TRACE(name);
        const auto run = PersistenceTest::runCommand(
            "DBUS_SESSION_BUS_ADDRESS='" + address + "' '" + self +
            "' --gtest_also_run_disabled_tests "
            "--gtest_filter=LibsecretBackend.DISABLED_EveryOperationSaysNoKeyringIsRunning 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    }
}

// The real keyring: a private session bus and an unlocked gnome-keyring, through libsecret.
TEST(KeychainStore, StoresReadsReplacesAndDeletesInTheRealKeyring)
{
    auto& keyring = PersistenceTest::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.isRunning()) << keyring.failure();

    auto backend = std::make_shared<LibsecretBackend>();
    KeychainStore store(service, backend);
    KeychainStore other("another.service", backend);
    store.remove(account);
    EXPECT_FALSE(store.hasSecret(account));
    EXPECT_EQ(store.secret(account), std::nullopt);

    store.set(" sk-ant-first \n", account);
    EXPECT_TRUE(store.hasSecret(account));
    EXPECT_EQ(store.secret(account), "sk-ant-first");

    other.set("someone else's", account);
    store.set("sk-ant-second", account);
    EXPECT_EQ(store.secret(account), "sk-ant-second");
    EXPECT_EQ(other.secret(account), "someone else's");

    // Replacing never leaves two items behind: one removal clears it.
    store.remove(account);
    EXPECT_FALSE(store.hasSecret(account));
    EXPECT_EQ(store.secret(account), std::nullopt);
    EXPECT_NO_THROW(store.remove(account));
    EXPECT_EQ(other.secret(account), "someone else's");

    SecretStore::set("", "empty.value", *backend);
    EXPECT_EQ(SecretStore::get("empty.value", *backend), "");
    SecretStore::remove("empty.value", *backend);
    EXPECT_EQ(SecretStore::get("empty.value", *backend), std::nullopt);
}

// Steps of the tests below, each run as a process of its own on the desktop session it is
// given (libsecret keeps one session bus a process), through the keyring store as the
// application uses it.
KeychainStore sessionStore()
{
    return KeychainStore(service, std::make_shared<LibsecretBackend>());
}

TEST(KeyringStep, DISABLED_StoreTheKey)
{
    const auto store = sessionStore();
    EXPECT_NO_THROW(store.set("sk-ant-kept", account));
    EXPECT_EQ(store.lookUp(account), SecretStatus::success);
}

TEST(KeyringStep, DISABLED_LockEveryKeyring)
{
    GError* error = nullptr;
    SecretService* keyring =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(keyring, nullptr) << error->message;
    GList* collections = secret_service_get_collections(keyring);
    EXPECT_GT(secret_service_lock_sync(keyring, collections, nullptr, nullptr, &error), 0);
    EXPECT_EQ(error, nullptr);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(keyring);
}

TEST(KeyringStep, DISABLED_TheLookUpSaysTheKeyIsBehindALockedKeyring)
{
    EXPECT_EQ(sessionStore().lookUp(account), SecretStatus::locked);
}

// Each asks the desktop to unlock, which the person declines: nothing is read, removed or
// replaced, and each says the keyring stayed locked, never that there is no key.
TEST(KeyringStep, DISABLED_UsingRemovingOrReplacingTheKeyAsksTheUnlock)
{
    const auto store = sessionStore();
    std::int32_t status = SecretStatus::success;
    EXPECT_EQ(store.secret(account, status), std::nullopt);
    EXPECT_EQ(status, SecretStatus::locked);
    for (const char* value : {"", "sk-ant-replacement"}) {
        SCOPED_TRACE(*value ? "replacing" : "removing");
        try {
            store.set(value, account);
            ADD_FAILURE() << "no failure thrown";
        } catch (const KeychainStore::Failure& failure) {
            EXPECT_EQ(failure.status(), SecretStatus::locked) << failure.detail();
        }
    }
}

/// Other programs' schemas: the generic one the desktop's own tools store under, and one of a
/// program of its own.
constexpr const char* otherSchemas[] = {"org.freedesktop.Secret.Generic",
                                        "org.example.Notes.Password"};

TEST(KeyringStep, DISABLED_OtherProgramsStoreItemsWithOurAttributes)
{
    for (const char* schema : otherSchemas) {
        SCOPED_TRACE(schema);
        EXPECT_EQ(PersistenceTest::storeAnotherProgramsItem(schema, service, account),
                  std::nullopt);
    }
}

TEST(KeyringStep, DISABLED_TheLookUpFindsNoKey)
{
    EXPECT_EQ(sessionStore().lookUp(account), SecretStatus::itemNotFound);
}

TEST(KeyringStep, DISABLED_TheKeyIsAsStored)
{
    EXPECT_EQ(sessionStore().secret(account), "sk-ant-kept");
}

TEST(KeyringStep, DISABLED_SavingIntoAKeyringNeverCreatedIsCancelled)
{
    const auto store = sessionStore();
    try {
        store.set("sk-ant-typed", account);
        ADD_FAILURE() << "no failure thrown";
    } catch (const KeychainStore::Failure& failure) {
        EXPECT_EQ(failure.status(), SecretStatus::cancelled) << failure.detail();
    }
    EXPECT_EQ(store.lookUp(account), SecretStatus::itemNotFound);
}

void runStep(const PersistenceTest::SessionKeyring& session, const std::string& step)
{
    std::string output;
    EXPECT_TRUE(session.runStep("KeyringStep.DISABLED_" + step, output)) << output;
}

/// Starts a login whose keyring the daemon unlocks, runs the steps in it, and locks the keyring:
/// at the next login on the same home (`nextLogin`), or in the same session. `session` is the
/// login left running with its keyring locked; false when no keyring daemon could start at all.
bool lockedAfter(std::optional<PersistenceTest::SessionKeyring>& session,
                 const std::filesystem::path& home, const std::vector<std::string>& steps,
                 bool nextLogin)
{
    session.emplace(home, "login-password");
    if (!session->isRunning())
        return false;
    for (const auto& step : steps)
        runStep(*session, step);
    if (nextLogin) {
        session.reset();
        session.emplace(home, std::nullopt);
        EXPECT_TRUE(session->isRunning()) << session->failure();
    } else {
        runStep(*session, "LockEveryKeyring");
    }
    return true;
}

// With no keyring made yet, saving the key asks the desktop to create one; the person cancels,
// and the save says so (not that the keyring refused), against the real gnome-keyring.
TEST(LibsecretBackend, ACancelledKeyringCreationIsToldAsCancelled)
{
    PersistenceTest::TemporaryFolder home;
    const PersistenceTest::SessionKeyring session(home.path(), std::nullopt);
    if (!session.isRunning())
        GTEST_SKIP() << session.failure();
    runStep(session, "SavingIntoAKeyringNeverCreatedIsCancelled");
    const auto prompts = session.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].type, "password");
    EXPECT_EQ(prompts[0].texts.at("message"), "Choose password for new keyring");
}

// A key in a keyring that is locked, since the next login or locked in the session, is a
// stored key: saying so asks nothing of the person; using, removing or replacing it asks the
// unlock, and declined, changes nothing.
TEST(LibsecretBackend, AKeyBehindALockedKeyringIsStoredAndTheUnlockAskedOnlyToUseIt)
{
    struct Case {
        const char* name;
        bool nextLogin;
    };
    const Case cases[] = {{"locked at the next login", true}, {"locked in the session", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PersistenceTest::TemporaryFolder home;
        std::optional<PersistenceTest::SessionKeyring> session;
        if (!lockedAfter(session, home.path(), {"StoreTheKey"}, c.nextLogin))
            GTEST_SKIP() << session->failure();
        runStep(*session, "TheLookUpSaysTheKeyIsBehindALockedKeyring");
        EXPECT_TRUE(session->prompts().empty()) << "the look-up asked to unlock";

        runStep(*session, "UsingRemovingOrReplacingTheKeyAsksTheUnlock");
        const auto prompts = session->prompts();
        EXPECT_EQ(prompts.size(), 3u);
        for (const auto& prompt : prompts)
            EXPECT_EQ(prompt.texts.at("message"), "Authentication required");

        // Declined, nothing was changed: unlocked at the next login, the key is as stored.
        session.reset();
        session.emplace(home.path(), "login-password");
        ASSERT_TRUE(session->isRunning()) << session->failure();
        runStep(*session, "TheKeyIsAsStored");
    }
}

// Another program's item with our service and account but under its own schema is not our key,
// in a keyring locked at the next login or in the session: the look-up says no key is stored, as
// the service's own search says once the keyring is unlocked, and asks nothing. Our own key
// beside it is still said to be behind the locked keyring.
TEST(LibsecretBackend, AnotherProgramsItemWithOurAttributesIsNotOurKeyWhileLocked)
{
    struct Case {
        const char* name;
        bool nextLogin;
        bool oursToo;
        const char* lookUp;
    };
    const Case cases[] = {
        {"locked at the next login", true, false, "TheLookUpFindsNoKey"},
        {"locked in the session", false, false, "TheLookUpFindsNoKey"},
        {"ours beside them, locked at the next login", true, true,
         "TheLookUpSaysTheKeyIsBehindALockedKeyring"},
        {"ours beside them, locked in the session", false, true,
         "TheLookUpSaysTheKeyIsBehindALockedKeyring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps = {"OtherProgramsStoreItemsWithOurAttributes"};
        if (c.oursToo)
            steps.emplace_back("StoreTheKey");
        PersistenceTest::TemporaryFolder home;
        std::optional<PersistenceTest::SessionKeyring> session;
        if (!lockedAfter(session, home.path(), steps, c.nextLogin))
            GTEST_SKIP() << session->failure();
        runStep(*session, c.lookUp);
        EXPECT_TRUE(session->prompts().empty()) << "the look-up asked to unlock";
    }
}

} // namespace
