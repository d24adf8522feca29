#include "ReviewUI/ByteCount.h"
#include "ReviewUI/FirstRunView.h"
#include "ReviewUI/KeyboardShortcutsOverlay.h"
#include "ReviewUI/LibraryHousekeepingNotice.h"
#include "ReviewUI/LibraryImportConfirmation.h"
#include "ReviewUI/SettingsView.h"

#include "WidgetTestEnvironment.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace ReviewUI;
namespace fs = std::filesystem;

namespace {

QString textOf(const QWidget& root, const char* name)
{
    auto* label = root.findChild<QLabel*>(name);
    return label ? label->text() : QString("<missing>");
}

bool shown(const QWidget& root, const char* name)
{
    auto* w = root.findChild<QWidget*>(name);
    return w && w->isVisible();
}

TEST(ByteCount, ReadsAsAFileManagerWritesIt)
{
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "Zero KB"}, Case{1, "1 byte"}, Case{999, "999 bytes"}, Case{1000, "1 KB"},
          Case{999'499, "999 KB"}, Case{999'999, "1 MB"}, Case{3'400'000, "3.4 MB"},
          Case{12'000'000'000, "12 GB"}, Case{1'250'000'000'000, "1.3 TB"}})
        EXPECT_EQ(fileSizeText(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(LibraryHousekeepingNotice, CountsTheKeptLibrariesAndOffersTheOldest)
{
    std::vector<fs::path> revealed;
    std::vector<fs::path> deleted;
    int dismissed = 0;
    LibraryHousekeepingNotice notice({[&](const std::vector<fs::path>& all) { revealed = all; },
                                      [&](const fs::path& oldest) { deleted.push_back(oldest); },
                                      [&] { ++dismissed; }});
    notice.show();

    notice.setLibraries({"/d/lib.previous-3", "/d/lib.previous-2", "/d/lib.previous-1"}, 3'400'000);
    EXPECT_EQ(textOf(notice, "title"), "3 previous libraries are being kept");
    EXPECT_EQ(textOf(notice, "detail"), "3.4 MB on disk. They are your backups from importing — "
                                        "nothing deletes them but you.");
    EXPECT_EQ(notice.accessibleName(), "Previous libraries are being kept, 3.4 MB on disk");
    QTest::mouseClick(notice.findChild<QPushButton*>("deleteOldestButton"), Qt::LeftButton);
    EXPECT_EQ(deleted, std::vector<fs::path>{"/d/lib.previous-1"});
    QTest::mouseClick(notice.findChild<QPushButton*>("revealButton"), Qt::LeftButton);
    EXPECT_EQ(revealed.size(), 3u);
    QTest::mouseClick(notice.findChild<QPushButton*>("dismissButton"), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);

    notice.setLibraries({"/d/lib.previous-1"}, 0);
    EXPECT_EQ(textOf(notice, "title"), "A previous library is being kept");
    EXPECT_TRUE(textOf(notice, "detail").startsWith("Zero KB on disk. "));

    notice.setLibraries({}, 0);
    EXPECT_EQ(textOf(notice, "title"), "0 previous libraries are being kept");
    EXPECT_FALSE(shown(notice, "deleteOldestButton"));
}

TEST(LibraryImportConfirmation, SaysWhatIsReplacedAndAnswersOnceForEveryWayOut)
{
    const LibraryImportConfirmation::Counts counts{12, 3, 1, 1, "2.0"};
    EXPECT_EQ(LibraryImportConfirmation::bodyText(counts).toStdString(),
              "Your library has 12 swings in 3 sessions.\n\nThis archive has 1 swing in 1 "
              "session, exported from Velloran 2.0.\n\nImporting replaces your current library. "
              "Your current library is kept alongside it until you delete it, and Velloran "
              "restarts when the import finishes.");
    // Each count takes its own noun: one is singular, none and many are plural.
    struct Said {
        LibraryImportConfirmation::Counts counts;
        const char* opening;
    };
    for (const Said& c : std::vector<Said>{
             {{3, 1, 0, 0, "2.0"},
              "Your library has 3 swings in 1 session.\n\nThis archive has 0 swings in 0 "
              "sessions, exported"},
             {{1, 1, 2, 1, "2.0"},
              "Your library has 1 swing in 1 session.\n\nThis archive has 2 swings in 1 "
              "session, exported"},
             {{0, 0, 1, 2, "2.0"},
              "Your library has 0 swings in 0 sessions.\n\nThis archive has 1 swing in 2 "
              "sessions, exported"},
         }) {
        const auto body = LibraryImportConfirmation::bodyText(c.counts).toStdString();
        EXPECT_TRUE(body.starts_with(c.opening)) << body;
    }
    struct Way {
        const char* what;
        std::function<void(LibraryImportConfirmation&)> act;
        bool replaces;
    };
    const std::vector<Way> ways = {
        {"Return", [](auto& s) { QTest::keyClick(&s, Qt::Key_Return); }, true},
        {"Replace", [](auto& s) { s.template findChild<QPushButton*>("replaceButton")->click(); },
         true},
        {"Escape", [](auto& s) { QTest::keyClick(&s, Qt::Key_Escape); }, false},
        {"Cancel", [](auto& s) { s.template findChild<QPushButton*>("cancelButton")->click(); },
         false},
        {"close", [](auto& s) { s.close(); }, false},
    };
    for (const Way& way : ways) {
        int cancels = 0, replaces = 0;
        LibraryImportConfirmation sheet(
            counts, [&] { ++cancels; }, [&] { ++replaces; });
        sheet.open();
        way.act(sheet);
        sheet.close();
        EXPECT_EQ(replaces, way.replaces ? 1 : 0) << way.what;
        EXPECT_EQ(cancels, way.replaces ? 0 : 1) << way.what;
    }
}

class SettingsScreen : public ::testing::Test {
protected:
    std::vector<std::int64_t> offsets;
    std::vector<std::string> keys;
    std::vector<bool> shares;
    int exports = 0;
    SettingsView view{{[this](std::int64_t v) { offsets.push_back(v); },
                       [this](const std::string& k) { keys.push_back(k); },
                       [this](bool on) { shares.push_back(on); },
                       [this] { ++exports; },
                       {}}};

    void SetUp() override { view.show(); }
    QLineEdit* field() { return view.findChild<QLineEdit*>("keyField"); }
    QPushButton* button(const char* name) { return view.findChild<QPushButton*>(name); }
};

TEST_F(SettingsScreen, TheImpactOffsetStopsAtThirtyEitherWay)
{
    auto* spin = view.findChild<QSpinBox*>("impactOffset");
    spin->setValue(45);
    spin->setValue(-45);
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{30, -30}));
    EXPECT_EQ(spin->text(), "-30 frames");
}

TEST_F(SettingsScreen, TheImpactOffsetSaysFrameForOneAndFramesOtherwise)
{
    auto* spin = view.findChild<QSpinBox*>("impactOffset");
    const std::vector<std::pair<int, QString>> cases = {
        {1, "1 frame"},   {2, "2 frames"},   {0, "0 frames"},
        {-1, "-1 frame"}, {-2, "-2 frames"}, {1, "1 frame"},
    };
    for (const auto& [value, shown] : cases) {
        spin->setValue(value);
        EXPECT_EQ(spin->text(), shown) << value;
    }
    // The stored value shown when the window opens reads the same way.
    SettingsView::State state;
    state.impactOffsetFrames = -1;
    view.setState(state);
    EXPECT_EQ(spin->text(), "-1 frame");
}

TEST_F(SettingsScreen, TheKeyIsCommittedAndForgottenAndItsControlsFollowTheStoredKey)
{
    field()->setText("   \t ");
    EXPECT_FALSE(button("saveKey")->isEnabled());
    EXPECT_FALSE(shown(view, "removeKey"));
    EXPECT_FALSE(shown(view, "phoneBlock"));
    EXPECT_EQ(textOf(view, "keyStatus"), SettingsView::noKeyText);

    // Return commits whatever the field holds, spaces included (the store trims them).
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(keys, std::vector<std::string>{"   \t "});
    EXPECT_TRUE(field()->text().isEmpty());

    QTest::keyClicks(field(), "sk-ant-secret");
    EXPECT_TRUE(button("saveKey")->isEnabled());
    button("saveKey")->click();
    EXPECT_EQ(keys.back(), "sk-ant-secret");
    EXPECT_TRUE(field()->text().isEmpty());

    SettingsView::State stored;
    stored.hasKey = true;
    view.setState(stored);
    EXPECT_EQ(textOf(view, "keyStatus"), SettingsView::storedKeyText);
    EXPECT_TRUE(shown(view, "removeKey"));
    EXPECT_TRUE(shown(view, "phoneBlock"));
    EXPECT_TRUE(textOf(view, "sharesKeyCaption").startsWith("Saves typing it on the phone."));
    view.findChild<QCheckBox*>("sharesKey")->click();
    EXPECT_EQ(shares, std::vector<bool>{true});
    stored.sharesKeyOnNextSync = true;
    view.setState(stored);
    EXPECT_TRUE(textOf(view, "sharesKeyCaption").startsWith("Open Sync on the phone and send."));

    button("removeKey")->click();
    EXPECT_EQ(keys.back(), "");

    stored.keychainError = "The keyring refused to store that: denied (-1)";
    view.setState(stored);
    EXPECT_EQ(textOf(view, "keychainError"), "The keyring refused to store that: denied (-1)");
    // The typed key is never shown again.
    EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
}

// The keyring answers later (it may be waiting on its unlock prompt): until it does, the typed
// key stays, nothing more can be committed and Save says it is saving; a refusal leaves the key
// in the field to try again, a success empties it.
TEST(SettingsKeySaving, TheTypedKeyStaysUntilTheKeyringHasIt)
{
    std::vector<std::string> keys;
    SettingsView::State state;
    SettingsView* self = nullptr;
    SettingsView view{{{},
                       [&](const std::string& k) {
                           keys.push_back(k);
                           state.savingKey = true;
                           self->setState(state);
                       },
                       {},
                       {},
                       {}}};
    self = &view;
    view.show();
    auto* field = view.findChild<QLineEdit*>("keyField");
    auto* save = view.findChild<QPushButton*>("saveKey");

    QTest::keyClicks(field, "sk-ant-typed");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(keys, std::vector<std::string>{"sk-ant-typed"});
    EXPECT_EQ(field->text(), "sk-ant-typed");
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(save->text(), "Saving…");
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(keys.size(), 1u) << "nothing more is committed while the keyring has the key";

    const struct {
        const char* what;
        std::optional<std::string> refusal;
        QString left;
    } endings[] = {
        {"refused", "The key was not saved: the keyring refused to store it.", "sk-ant-typed"},
        {"stored", std::nullopt, ""},
    };
    for (const auto& ending : endings) {
        state.savingKey = true;
        view.setState(state);
        state.savingKey = false;
        state.keychainError = ending.refusal;
        view.setState(state);
        EXPECT_EQ(field->text(), ending.left) << ending.what;
        EXPECT_FALSE(field->isReadOnly()) << ending.what;
        EXPECT_EQ(save->text(), "Save") << ending.what;
        EXPECT_EQ(textOf(view, "keychainError").toStdString(), ending.refusal.value_or(""))
            << ending.what;
    }
}

TEST_F(SettingsScreen, ShaftLabelsExportOnlyWhenThereAreSomeAndShowProgressInstead)
{
    SettingsView::State state;
    state.offersDataset = true;
    state.labelCount = 0;
    view.setState(state);
    EXPECT_FALSE(button("exportDataset")->isEnabled());
    EXPECT_TRUE(textOf(view, "datasetCaption").startsWith("None yet."));

    state.labelCount = 14;
    view.setState(state);
    EXPECT_TRUE(button("exportDataset")->isEnabled());
    button("exportDataset")->click();
    EXPECT_EQ(exports, 1);

    state.datasetProgress = SettingsView::DatasetProgress{0, 0};
    view.setState(state);
    EXPECT_FALSE(shown(view, "exportDataset"));
    auto* bar = view.findChild<QProgressBar*>("datasetProgress");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 1);
}

TEST(FirstRunView, TheDropTargetTakesTheFirstURLAndLightsUpWhileADragIsOver)
{
    std::vector<QUrl> dropped;
    bool accept = true;
    int chosen = 0;
    FirstRunView view([&] { ++chosen; },
                      [&](const QUrl& url) {
                          dropped.push_back(url);
                          return accept;
                      });
    view.resize(800, 700);
    view.show();
    auto* target = view.findChild<VideoDropTarget*>("dropTarget");
    ASSERT_NE(target, nullptr);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/a.mov"), QUrl::fromLocalFile("/tmp/b.mov"),
                  QUrl::fromLocalFile("/tmp/c.mov")});
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(view.isTargeted());
    const QColor edge = target->grab().toImage().pixelColor(target->width() / 2, 3);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(view.isTargeted());
    EXPECT_EQ(dropped, std::vector<QUrl>{QUrl::fromLocalFile("/tmp/a.mov")});
    // Lit while targeted: the fill differs from the resting box.
    EXPECT_NE(edge, target->grab().toImage().pixelColor(target->width() / 2, 3));

    // A drop the window refuses is reported as refused; one without URLs never reaches it.
    accept = false;
    QDragEnterEvent again(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &again);
    QDropEvent refused(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent noURL(centre, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &noURL);
    EXPECT_FALSE(noURL.isAccepted());
    EXPECT_EQ(dropped.size(), 2u);

    QTest::mouseClick(view.findChild<QPushButton*>("chooseVideo"), Qt::LeftButton);
    EXPECT_EQ(chosen, 1);

    // The shortcuts sheet opens from the link, closes with Done and opens again.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(view.findChild<QPushButton*>("showShortcuts"), Qt::LeftButton);
        ASSERT_TRUE(view.showsShortcuts());
        auto* sheet = view.findChild<KeyboardShortcutsOverlay*>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(view.showsShortcuts());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto& guidance = FirstRunView::guidance();
    ASSERT_EQ(guidance.size(), 3u);
    EXPECT_EQ(guidance[2].title, "Record at 1080p120 in regular video mode");
}

} // namespace
