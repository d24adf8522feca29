#include "Persistence/InMemorySecretBackend.h"
#include "Persistence/KeychainStore.h"
#include "Persistence/LibsecretBackend.h"
#include "PrivateSecretService.h"

#include <gtest/gtest.h>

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

} // namespace
