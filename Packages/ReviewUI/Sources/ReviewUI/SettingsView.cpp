#include "ReviewUI/SettingsView.h"
#include "ReviewUI/WheelPolicy.h"

#include "ReviewUI/ScreenStyle.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdlib>

namespace ReviewUI {

namespace {

using namespace ScreenStyle;

QLabel* caption(const char* name, const QString& text = {})
{
    return label(text, TextStyle::caption, name, true);
}

/// In the given colour, or the secondary one of `owner`'s palette: never of the label's own,
/// which holds the colour of its last state.
void tint(QLabel* l, std::optional<QColor> c, const QWidget* owner)
{
    colour(l, c ? *c : faded(owner, secondary));
}

void setOptionalText(QLabel* label, const std::optional<std::string>& text)
{
    label->setVisible(text.has_value());
    label->setText(text ? QString::fromStdString(*text) : QString());
}

std::string trimmedOfSpacesAndTabs(const QString& text)
{
    std::string s = text.toStdString();
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

SettingsView::SettingsView(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName("settings");
    setFixedWidth(560);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(14);

    // Capture.
    auto* capture = new QGroupBox("Capture");
    auto* captureColumn = new QVBoxLayout(capture);
    auto* offsetRow = new QFormLayout;
    offset_ = new QSpinBox;
    offset_->setObjectName("impactOffset");
    offset_->setRange(-30, 30);
    offset_->setSingleStep(1);
    offset_->setSuffix(" frames");
    takeWheelOnlyWhenFocused(offset_);
    // "1 frame", "-1 frame", "0 frames": the unit follows the number shown beside it.
    connect(offset_, &QSpinBox::valueChanged, this,
            [this](int value) { offset_->setSuffix(std::abs(value) == 1 ? " frame" : " frames"); });
    offsetRow->addRow("Impact offset for new imports", offset_);
    captureColumn->addLayout(offsetRow);
    auto* offsetHelp = caption(
        "impactOffsetHelp",
        "Where a new session starts. Whether the strike is heard when it is seen depends on the "
        "club, the lie and how far back the camera is — a close iron off the mat needed nothing, "
        "a driver off a tee filmed from the back of the bay needed six frames. Correct a session "
        "from its own footage rather than guessing here; this only decides where the next import "
        "begins.");
    tint(offsetHelp, std::nullopt, this);
    captureColumn->addWidget(offsetHelp);
    settingsError_ = caption("settingsError");
    tint(settingsError_, red, this);
    captureColumn->addWidget(settingsError_);
    connect(offset_, &QSpinBox::valueChanged, this, [this](int value) {
        if (value != state_.impactOffsetFrames && actions_.setImpactOffsetFrames)
            actions_.setImpactOffsetFrames(value);
    });
    form->addWidget(capture);

    // Coaching.
    auto* coaching = new QGroupBox("Coaching");
    auto* coachingColumn = new QVBoxLayout(coaching);
    coachingColumn->setSpacing(6);
    coachingColumn->addWidget(new QLabel("Anthropic API key"));
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    keyField_ = new QLineEdit;
    keyField_->setObjectName("keyField");
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText("sk-ant-…");
    keyField_->setAccessibleName("Anthropic API key");
    save_ = new QPushButton("Save");
    save_->setObjectName("saveKey");
    remove_ = new QPushButton("Remove");
    remove_->setObjectName("removeKey");
    keyRow->addWidget(keyField_, 1);
    keyRow->addWidget(save_);
    keyRow->addWidget(remove_);
    coachingColumn->addLayout(keyRow);
    connect(keyField_, &QLineEdit::returnPressed, this, [this] { commitKey(); });
    connect(keyField_, &QLineEdit::textChanged, this, [this] { refreshKeyButtons(); });
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty() && state_.keychainError && !state_.savingKey &&
            actions_.dismissKeychainError)
            actions_.dismissKeychainError();
    });
    connect(save_, &QPushButton::clicked, this, [this] { commitKey(); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (state_.savingKey)
            return;
        if (actions_.commitKey)
            actions_.commitKey({});
        keyField_->clear();
    });
    keyStatus_ = caption("keyStatus");
    coachingColumn->addWidget(keyStatus_);
    keychainError_ = caption("keychainError");
    tint(keychainError_, red, this);
    // The line keeps its room while empty: an error appearing never grows the window and moves
    // what lies under the pointer.
    keychainError_->setText(QStringLiteral("X"));
    keychainError_->setMinimumHeight(keychainError_->heightForWidth(QWIDGETSIZE_MAX));
    keychainError_->clear();
    coachingColumn->addWidget(keychainError_);

    phoneBlock_ = new QWidget;
    phoneBlock_->setObjectName("phoneBlock");
    auto* phoneColumn = new QVBoxLayout(phoneBlock_);
    phoneColumn->setContentsMargins(0, 2, 0, 0);
    phoneColumn->setSpacing(6);
    phoneColumn->addWidget(divider(this));
    sharesKey_ = new QCheckBox("Send this key to the phone on its next sync");
    sharesKey_->setObjectName("sharesKey");
    connect(sharesKey_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != state_.sharesKeyOnNextSync && actions_.setSharesKeyOnNextSync)
            actions_.setSharesKeyOnNextSync(on);
    });
    phoneColumn->addWidget(sharesKey_);
    sharesCaption_ = caption("sharesKeyCaption");
    phoneColumn->addWidget(sharesCaption_);
    coachingColumn->addWidget(phoneBlock_);
    form->addWidget(coaching);

    // Where the library lives.
    auto* libraryRow = new QFormLayout;
    libraryPath_ = caption("libraryPath");
    libraryPath_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    libraryRow->addRow("Library", libraryPath_);
    form->addLayout(libraryRow);

    // Club detection.
    auto* detection = new QGroupBox("Club detection");
    datasetSection_ = detection;
    detection->setObjectName("clubDetection");
    auto* detectionColumn = new QVBoxLayout(detection);
    detectionColumn->setSpacing(6);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(10);
    countRow->addWidget(new QLabel("Shaft labels"));
    labelCount_ = new QLabel;
    labelCount_->setObjectName("labelCount");
    tint(labelCount_, std::nullopt, this);
    countRow->addWidget(labelCount_);
    exportDataset_ = new QPushButton("Export dataset…");
    exportDataset_->setObjectName("exportDataset");
    connect(exportDataset_, &QPushButton::clicked, this, [this] {
        if (actions_.exportDataset)
            actions_.exportDataset();
    });
    datasetProgress_ = new QProgressBar;
    datasetProgress_->setObjectName("datasetProgress");
    datasetProgress_->setFixedWidth(90);
    datasetProgress_->setTextVisible(false);
    countRow->addWidget(exportDataset_);
    countRow->addWidget(datasetProgress_);
    countRow->addStretch(1);
    detectionColumn->addLayout(countRow);
    datasetCaption_ = caption("datasetCaption");
    tint(datasetCaption_, std::nullopt, this);
    detectionColumn->addWidget(datasetCaption_);
    datasetSummary_ = caption("datasetSummary");
    tint(datasetSummary_, green, this);
    detectionColumn->addWidget(datasetSummary_);
    datasetError_ = caption("datasetError");
    tint(datasetError_, orange, this);
    detectionColumn->addWidget(datasetError_);
    form->addWidget(detection);

    showLibrary_ = new QPushButton("Show Library in File Manager");
    showLibrary_->setObjectName("showLibrary");
    connect(showLibrary_, &QPushButton::clicked, this, [this] {
        if (actions_.showLibraryInFileManager)
            actions_.showLibraryInFileManager();
    });
    auto* showRow = new QHBoxLayout;
    showRow->addWidget(showLibrary_);
    showRow->addStretch(1);
    form->addLayout(showRow);

    setState(State{});
}

void SettingsView::commitKey()
{
    // The key stays in the field until the keyring has it: a refused or cancelled prompt
    // leaves it there to try again (see `setState`).
    if (state_.savingKey)
        return;
    if (actions_.commitKey)
        actions_.commitKey(keyField_->text().toStdString());
    // An owner that answered at once has said by now whether the key was taken.
    if (!state_.savingKey && !state_.keychainError)
        keyField_->clear();
}

void SettingsView::refreshKeyButtons()
{
    save_->setEnabled(!state_.savingKey && !trimmedOfSpacesAndTabs(keyField_->text()).empty());
    save_->setText(state_.savingKey ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    remove_->setVisible(state_.hasKey);
    remove_->setEnabled(!state_.savingKey);
    keyField_->setReadOnly(state_.savingKey);
}

void SettingsView::setState(const State& state)
{
    // A save that ended without a refusal has the key: the typed text goes.
    if (state_.savingKey && !state.savingKey && !state.keychainError)
        keyField_->clear();
    state_ = state;
    if (offset_->value() != state.impactOffsetFrames)
        offset_->setValue(static_cast<int>(state.impactOffsetFrames));

    const bool locked = state.hasKey && state.keyringLocked;
    const bool noKeyring = !state.hasKey && state.keyringMissing;
    keyStatus_->setText(locked         ? lockedKeyText
                        : noKeyring    ? noKeyringText
                        : state.hasKey ? storedKeyText
                                       : noKeyText);
    tint(keyStatus_,
         locked || noKeyring ? std::optional<QColor>(orange)
         : state.hasKey      ? std::optional<QColor>(green)
                             : std::nullopt,
         this);
    setOptionalText(settingsError_, state.settingsError);
    keychainError_->setText(state.keychainError ? QString::fromStdString(*state.keychainError)
                                                : QString());
    phoneBlock_->setVisible(state.hasKey);
    if (sharesKey_->isChecked() != state.sharesKeyOnNextSync)
        sharesKey_->setChecked(state.sharesKeyOnNextSync);
    sharesCaption_->setText(state.sharesKeyOnNextSync
                                ? "Open Sync on the phone and send. The key goes over the same "
                                  "encrypted connection as your swings, and this switches itself "
                                  "off afterwards."
                                : "Saves typing it on the phone. It travels only when this is on, "
                                  "and only once.");
    tint(sharesCaption_, state.sharesKeyOnNextSync ? std::optional<QColor>(orange) : std::nullopt,
         this);
    refreshKeyButtons();

    libraryPath_->setText(state.libraryPath ? QString::fromStdString(*state.libraryPath)
                                            : QString("No library is open."));
    showLibrary_->setEnabled(state.libraryPath.has_value());

    datasetSection_->setVisible(state.offersDataset);
    const std::int64_t count = state.labelCount.value_or(0);
    labelCount_->setText(state.labelCount ? QString::number(count) : QString("…"));
    exportDataset_->setVisible(!state.datasetProgress);
    exportDataset_->setEnabled(count > 0);
    datasetProgress_->setVisible(state.datasetProgress.has_value());
    if (state.datasetProgress) {
        const auto total = std::max<std::int64_t>(state.datasetProgress->total, 1);
        datasetProgress_->setRange(0, static_cast<int>(std::min<std::int64_t>(total, INT32_MAX)));
        datasetProgress_->setValue(static_cast<int>(std::min(state.datasetProgress->done, total)));
    }
    datasetCaption_->setText(
        count > 0 ? "Writes the frames and a COCO annotations.json, which is what a detector's "
                    "data loader reads. Suggestions the app made are left out — training on its "
                    "own guesses teaches it to agree with itself."
                  : "None yet. Open a swing, draw the club on a frame, and it becomes a label. A "
                    "detector is trained on those and nothing else.");
    setOptionalText(datasetSummary_, state.datasetSummary);
    setOptionalText(datasetError_, state.datasetError);
}

} // namespace ReviewUI
