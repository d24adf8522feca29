#pragma once

#include "App/Coordinator.h"
#include "Persistence/KeychainStore.h"
#include "Persistence/UserDefaults.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace App {

/// The process-wide settings: the two preferences that survive a restart (in the user
/// defaults), whether a coaching key is in the keyring, storing and removing it, the last
/// keyring failure, and the one-shot request to hand the key to the phone at its next sync.
/// The key itself is never held here. GUI thread only; the keyring is asked on a worker (its
/// task), because the desktop may ask the person to unlock it first.
class AppSettings : public Coordinator {
    Q_OBJECT
public:
    static constexpr const char* automaticUpdateChecksKey = "automaticUpdateChecks";
    static constexpr const char* impactOffsetFramesKey = "impactOffsetFrames";
    /// The impact offsets the settings offer; a stored value outside is read as the nearest end.
    static constexpr std::int64_t minimumImpactOffset = -30;
    static constexpr std::int64_t maximumImpactOffset = 30;

    /// Reads the preferences from `defaults` and starts asking `keychain` whether a key is stored
    /// (`hasAnthropicKey` is false until it answers: `hasLookedUpKey`).
    AppSettings(std::shared_ptr<Persistence::UserDefaults> defaults,
                Persistence::KeychainStore keychain, QObject* parent = nullptr);

    /// The one instance, made on first use over the standard defaults and the user's keyring.
    static AppSettings& shared();

    bool automaticUpdateChecks() const { return automaticUpdateChecks_; }
    /// Stores the value on every call; notifies only when it changed.
    void setAutomaticUpdateChecks(bool value);
    std::int64_t impactOffsetFrames() const { return impactOffsetFrames_; }
    /// Clamped to the offered range, stored on every call; notifies only when it changed.
    void setImpactOffsetFrames(std::int64_t frames);

    const Persistence::KeychainStore& keychain() const { return keychain_; }
    bool hasAnthropicKey() const { return hasAnthropicKey_; }
    /// The key is stored, but behind a keyring that was locked when it was last asked (the
    /// look-up asks no unlock; a save's unlock prompt was dismissed): `hasAnthropicKey` is true,
    /// and the key is used once the keyring is unlocked.
    bool isKeyringLocked() const { return keyringLocked_; }
    /// No keyring was running when it was last asked whether a key is stored: none can be
    /// stored until one runs. `hasAnthropicKey` is false.
    bool isKeyringMissing() const { return keyringMissing_; }
    bool sharesKeyOnNextSync() const { return sharesKeyOnNextSync_; }
    void setSharesKeyOnNextSync(bool value);
    const std::optional<std::string>& keychainError() const { return keychainError_; }
    /// Why the last preference assigned could not be written to the user defaults (it then
    /// holds only until the program ends); nothing once one is written.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setKeychainError(std::optional<std::string> text);

    /// Whether the keyring is storing or removing the key right now (it may be waiting for the
    /// person to answer an unlock prompt).
    bool isSavingKey() const { return isSavingKey_; }

    /// Asks the keyring again, on a worker, whether a key is stored and whether it can be read
    /// now: the keyring may have been unlocked (by coaching's own prompt, say) or the key
    /// changed by another program since it was last asked. Nothing while a save runs, whose
    /// end asks it anyway.
    void lookUpKey();
    /// The keyring has answered whether a key is stored at least once.
    bool hasLookedUpKey() const { return hasLookedUpKey_; }

    /// Hands the coaching key to the keyring on a worker, trimmed (an empty key removes it);
    /// ignored while a save runs. A refusal becomes `keychainError`, a sentence of what became of
    /// the key and why ("The key is still stored: the keyring stayed locked.") and changes
    /// nothing else: a removal the keyring did not make leaves `hasAnthropicKey` true. A success
    /// asks the keyring again whether a key is stored and clears the error. `isSavingKey` goes
    /// back to false after either.
    void setAnthropicKey(const std::string& key);

signals:
    void automaticUpdateChecksChanged();
    void impactOffsetFramesChanged();
    void hasAnthropicKeyChanged();
    void keyringLockedChanged();
    void keyringMissingChanged();
    void hasLookedUpKeyChanged();
    void sharesKeyOnNextSyncChanged();
    void keychainErrorChanged();
    void isSavingKeyChanged();
    void errorMessageChanged();

private:
    /// Says, or stops saying, that the preference just assigned could not be written.
    void written(bool stored);
    /// Takes the keyring's answer to whether a key is stored (`KeychainStore::lookUp`).
    void keyLookedUp(std::int32_t status);

    std::shared_ptr<Persistence::UserDefaults> defaults_;
    Persistence::KeychainStore keychain_;
    bool automaticUpdateChecks_ = true;
    std::int64_t impactOffsetFrames_ = 0;
    bool hasAnthropicKey_ = false;
    bool hasLookedUpKey_ = false;
    bool keyringLocked_ = false;
    bool keyringMissing_ = false;
    bool sharesKeyOnNextSync_ = false;
    std::optional<std::string> keychainError_;
    bool isSavingKey_ = false;
    std::optional<std::string> errorMessage_;
};

} // namespace App
