#include "App/AppSettings.h"

#include "Persistence/LibraryIdentity.h"
#include "SwingModel/JsonCoding.h"

#include <QtGlobal>

#include <algorithm>
#include <cctype>

namespace App {

namespace {

std::int64_t clampedOffset(std::int64_t frames)
{
    return std::clamp(frames, AppSettings::minimumImpactOffset, AppSettings::maximumImpactOffset);
}

/// What the golfer reads when the keyring will not take the key: what became of the key (not
/// saved; for an emptied field, still stored) and why, in words rather than the keyring's code
/// (which goes to the log): no keyring running, a keyring that stayed locked (its unlock prompt
/// cancelled), a keyring the desktop offered to create and the person did not, or one that
/// refused.
std::string refusalText(const std::string& key, const Persistence::KeychainStore::Failure& failure)
{
    const bool removing =
        std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isspace(c) != 0; });
    switch (failure.status()) {
    case Persistence::SecretStatus::notAvailable:
        return removing ? "The key was not removed: no keyring is running."
                        : "The key was not saved: no keyring is running.";
    case Persistence::SecretStatus::locked:
        return removing ? "The key is still stored: the keyring stayed locked."
                        : "The key was not saved: the keyring stayed locked.";
    case Persistence::SecretStatus::cancelled:
        return removing ? "The key was not removed: creating a keyring was cancelled."
                        : "The key was not saved: creating a keyring was cancelled.";
    default:
        return removing ? "The key was not removed: the keyring refused to delete it."
                        : "The key was not saved: the keyring refused to store it.";
    }
}

} // namespace

AppSettings::AppSettings(std::shared_ptr<Persistence::UserDefaults> defaults,
                         Persistence::KeychainStore keychain, QObject* parent)
    : Coordinator(parent), defaults_(std::move(defaults)), keychain_(std::move(keychain))
{
    // True is the registered default: absent reads as true and nothing is written.
    automaticUpdateChecks_ = defaults_->boolean(automaticUpdateChecksKey).value_or(true);
    // A hand-edited file must not push every new marker off its swing.
    impactOffsetFrames_ = clampedOffset(defaults_->integer(impactOffsetFramesKey).value_or(0));
    lookUpKey();
}

void AppSettings::lookUpKey()
{
    if (isSavingKey_)
        return;
    // The look-up asks no unlock, but the keyring answers over the session bus, which may be
    // slow: never on this thread. A newer look-up replaces one still out.
    startTask([this, keychain = keychain_](TaskContext& task) {
        const auto status = keychain.lookUp(Persistence::KeychainStore::coachingKeyAccount);
        task.postIfCurrent([this, status] { keyLookedUp(status); });
    });
}

void AppSettings::keyLookedUp(std::int32_t status)
{
    // A locked keyring still holds the key: it is not offered to be typed again.
    const bool locked = status == Persistence::SecretStatus::locked;
    assign(hasAnthropicKey_, status == Persistence::SecretStatus::success || locked,
           &AppSettings::hasAnthropicKeyChanged);
    assign(keyringLocked_, locked, &AppSettings::keyringLockedChanged);
    // No keyring is not "no key": the golfer is told before typing one that it cannot be kept.
    assign(keyringMissing_, status == Persistence::SecretStatus::notAvailable,
           &AppSettings::keyringMissingChanged);
    assign(hasLookedUpKey_, true, &AppSettings::hasLookedUpKeyChanged);
}

AppSettings& AppSettings::shared()
{
    // Made once and kept for the life of the process, like the settings it stands for.
    static AppSettings* instance =
        new AppSettings(Persistence::UserDefaults::standard(),
                        Persistence::KeychainStore(Persistence::LibraryIdentity::bundleIdentifier));
    return *instance;
}

void AppSettings::written(bool stored)
{
    // The value holds for this run either way; what the next start will not find is said.
    assignObserved(this, errorMessage_,
                   stored ? std::optional<std::string>()
                          : std::optional(defaults_->notWrittenText()),
                   &AppSettings::errorMessageChanged);
}

void AppSettings::setAutomaticUpdateChecks(bool value)
{
    const bool stored = defaults_->set(automaticUpdateChecksKey, value);
    assignObserved(this, automaticUpdateChecks_, value, &AppSettings::automaticUpdateChecksChanged);
    written(stored);
}

void AppSettings::setImpactOffsetFrames(std::int64_t frames)
{
    const std::int64_t value = clampedOffset(frames);
    const bool stored = defaults_->set(impactOffsetFramesKey, value);
    assignObserved(this, impactOffsetFrames_, value, &AppSettings::impactOffsetFramesChanged);
    written(stored);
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
    if (isSavingKey_)
        return;
    assign(isSavingKey_, true, &AppSettings::isSavingKeyChanged);
    // The keyring may put up an unlock prompt and wait for the person: never on this thread.
    // The save replaces the look-up made at start, whose answer would be older.
    startTask(
        [this, keychain = keychain_, key](TaskContext& task) {
            const char* account = Persistence::KeychainStore::coachingKeyAccount;
            try {
                keychain.set(key, account);
            } catch (const Persistence::KeychainStore::Failure& failure) {
                // The secret service's own words (a bus path, a collection) and its status
                // name nothing the golfer can act on: they go to the log.
                qWarning("The keyring refused the coaching key: %s: %s", failure.what(),
                         failure.detail().c_str());
                const std::string text = refusalText(key, failure);
                task.postIfCurrent([this, text] { setKeychainError(text); });
                return;
            }
            const auto status = keychain.lookUp(account);
            task.postIfCurrent([this, status] {
                keyLookedUp(status);
                setKeychainError(std::nullopt);
            });
        },
        [this](bool wasCurrent) {
            if (wasCurrent)
                assign(isSavingKey_, false, &AppSettings::isSavingKeyChanged);
        });
}

} // namespace App
