#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;

namespace ReviewUI {

/// The settings window's content: the impact offset of new imports, the coaching key and its
/// one-shot trip to the phone, where the library lives, and the drawn shaft labels with their
/// dataset export. It stores nothing: `setState` shows the values, the actions change them.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    struct DatasetProgress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const DatasetProgress&) const = default;
    };

    struct State {
        std::int64_t impactOffsetFrames = 0;
        /// Why the offset just set could not be saved for the next start.
        std::optional<std::string> settingsError;
        bool hasKey = false;
        /// The stored key sits behind a locked keyring.
        bool keyringLocked = false;
        /// No keyring runs to store a key in.
        bool keyringMissing = false;
        bool sharesKeyOnNextSync = false;
        /// The keyring is storing or removing the key (perhaps waiting on its unlock prompt).
        bool savingKey = false;
        std::optional<std::string> keychainError;
        /// The open library's folder; nothing while no library is open.
        std::optional<std::string> libraryPath;
        /// Whether the shaft-label export is offered at all.
        bool offersDataset = false;
        /// The drawn shaft labels; nothing while they are being counted.
        std::optional<std::int64_t> labelCount;
        std::optional<DatasetProgress> datasetProgress;
        std::optional<std::string> datasetSummary;
        std::optional<std::string> datasetError;
        bool operator==(const State&) const = default;
    };

    struct Actions {
        std::function<void(std::int64_t)> setImpactOffsetFrames;
        /// The typed key as it stands (an empty text removes the stored key). The save runs on
        /// while `savingKey`; the field keeps the key until it ends, and empties only when no
        /// `keychainError` came of it.
        std::function<void(const std::string&)> commitKey;
        std::function<void(bool)> setSharesKeyOnNextSync;
        std::function<void()> exportDataset;
        std::function<void()> showLibraryInFileManager;
        /// The golfer emptied the key field: the keyring's last refusal is no longer news.
        std::function<void()> dismissKeychainError{};
    };

    explicit SettingsView(Actions actions, QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return state_; }

    static constexpr const char* storedKeyText =
        "A key is stored in your keyring. Type a new one to replace it.";
    static constexpr const char* lockedKeyText =
        "A key is stored in your keyring, which stayed locked: coaching uses it once the keyring "
        "is unlocked. Type a new one to replace it.";
    static constexpr const char* noKeyringText =
        "No keyring is running, so a key cannot be stored until one is. Coaching needs a key "
        "from console.anthropic.com: start your desktop's keyring, then type it here.";
    static constexpr const char* noKeyText =
        "Coaching needs a key from console.anthropic.com. It is stored in your keyring, and only "
        "the extracted key frames and their measurements are ever sent — never the video.";

private:
    void commitKey();
    void refreshKeyButtons();

    Actions actions_;
    State state_;
    QSpinBox* offset_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* keyStatus_ = nullptr;
    QLabel* settingsError_ = nullptr;
    QLabel* keychainError_ = nullptr;
    QWidget* phoneBlock_ = nullptr;
    QCheckBox* sharesKey_ = nullptr;
    QLabel* sharesCaption_ = nullptr;
    QLabel* libraryPath_ = nullptr;
    QPushButton* showLibrary_ = nullptr;
    QWidget* datasetSection_ = nullptr;
    QLabel* labelCount_ = nullptr;
    QPushButton* exportDataset_ = nullptr;
    QProgressBar* datasetProgress_ = nullptr;
    QLabel* datasetCaption_ = nullptr;
    QLabel* datasetSummary_ = nullptr;
    QLabel* datasetError_ = nullptr;
};

} // namespace ReviewUI
