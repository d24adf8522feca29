#include "ShellTestSupport.h"

#include "App/SettingsWindow.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "ReviewUI/SettingsView.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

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
    EXPECT_TRUE(settings.hasAnthropicKey());
    EXPECT_EQ(settings.keychain().secret(Persistence::KeychainStore::coachingKeyAccount),
              std::optional<std::string>("sk-ant-example"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(textOf(window, "keyStatus"), ReviewUI::SettingsView::storedKeyText);
    QTest::mouseClick(window.findChild<QPushButton*>("removeKey"), Qt::LeftButton);
    EXPECT_FALSE(settings.hasAnthropicKey());

    auto main = openWindow();
    window.hide();
    window.show(); // opened again once the library is open
    EXPECT_EQ(textOf(window, "libraryPath").toStdString(), home.libraryRoot().string());
    QTest::mouseClick(window.findChild<QPushButton*>("showLibrary"), Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), std::vector<fs::path>{home.libraryRoot()});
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

} // namespace
