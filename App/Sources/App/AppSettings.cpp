#include "App/AppSettings.h"

#include "Persistence/LibraryIdentity.h"

#include <algorithm>

namespace App {

namespace {

std::int64_t clampedOffset(std::int64_t frames)
{
    return std::clamp(frames, AppSettings::minimumImpactOffset, AppSettings::maximumImpactOffset);
}

} // namespace

AppSettings::AppSettings(std::shared_ptr<Persistence::UserDefaults> defaults,
                         Persistence::KeychainStore keychain, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), keychain_(std::move(keychain))
{
    // True is the registered default: absent reads as true and nothing is written.
    automaticUpdateChecks_ = defaults_->boolean(automaticUpdateChecksKey).value_or(true);
    // A hand-edited file must not push every new marker off its swing.
    impactOffsetFrames_ = clampedOffset(defaults_->integer(impactOffsetFramesKey).value_or(0));
    hasAnthropicKey_ = keychain_.hasSecret(Persistence::KeychainStore::coachingKeyAccount);
}

AppSettings& AppSettings::shared()
{
    // Made once and kept for the life of the process, like the settings it stands for.
    static AppSettings* instance =
        new AppSettings(Persistence::UserDefaults::standard(),
                        Persistence::KeychainStore(Persistence::LibraryIdentity::bundleIdentifier));
    return *instance;
}

void AppSettings::setAutomaticUpdateChecks(bool value)
{
    defaults_->set(automaticUpdateChecksKey, value);
    assignObserved(this, automaticUpdateChecks_, value, &AppSettings::automaticUpdateChecksChanged);
}

void AppSettings::setImpactOffsetFrames(std::int64_t frames)
{
    const std::int64_t value = clampedOffset(frames);
    defaults_->set(impactOffsetFramesKey, value);
    assignObserved(this, impactOffsetFrames_, value, &AppSettings::impactOffsetFramesChanged);
}

void AppSettings::setSharesKeyOnNextSync(bool value)
{
    assignObserved(this, sharesKeyOnNextSync_, value, &AppSettings::sharesKeyOnNextSyncChanged);
}

void AppSettings::setKeychainError(std::optional<std::string> text)
{
    assignObserved(this, keychainError_, std::move(text), &AppSettings::keychainErrorChanged);
}

void AppSettings::setAnthropicKey(const std::string& key)
{
    const char* account = Persistence::KeychainStore::coachingKeyAccount;
    try {
        keychain_.set(key, account);
    } catch (const Persistence::KeychainStore::Failure& failure) {
        std::string text = std::string("The keyring refused to store that: ") + failure.what();
        // The keyring's own words say why (a locked keyring, no secret service running).
        if (!failure.detail().empty())
            text += ": " + failure.detail();
        setKeychainError(std::move(text));
        return;
    }
    assignObserved(this, hasAnthropicKey_, keychain_.hasSecret(account),
                   &AppSettings::hasAnthropicKeyChanged);
    setKeychainError(std::nullopt);
}

} // namespace App
