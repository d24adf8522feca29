/*
 * Drives the coaching sheet's clip button with real mouse clicks and checks what the sheet then
 * shows. The fixture stores a report on a swing, lets FaultClipSheet::offer add the export to the
 * sheet's inputs, and lets follow tie the finished sheet to the exporter. The exporter belongs to
 * the fixture, not to a sheet, so its last summary outlives the sheet that started the export.
 */
#include "ExportTestSupport.h"
#include "LibraryTestSupport.h"

#include "App/FaultClipSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;

/// The coaching sheet of a swing whose stored report has two faults at positions it found,
/// wired to a real fault clip exporter writing into a temporary folder.
class FaultClipSheetTest : public LibraryTest::LibraryFixture {
protected:
    MediaFixtures::TempFolder outside;
    App::FaultClipExporter exporter{[this] { return std::optional(outside.path()); }, environment};
    // Secrets are kept in memory, so the tests leave the system's keychain alone.
    App::CoachingCoordinator coaching{
        environment,
        {Persistence::KeychainStore("test", std::make_shared<Persistence::InMemorySecretBackend>()),
         nullptr,
         {}}};
    SwingModel::SwingRecord swing = [this] {
        auto record = addSwing(addSession("Range").id, 0, 0);
        fs::copy_file(MediaFixtures::sharedFixture("fault-proxy-v1", "mov",
                                                   [](auto& p) {
                                                       ExportTest::numberedMovie(p, 60, 0, "32x16",
                                                                                 "60", true);
                                                   }),
                      home.libraryRoot() / record.proxyPath, fs::copy_options::overwrite_existing);
        // The report is already on the record, so the sheet has faults to offer without a model
        // being asked.
        record.coaching = SwingModel::CoachingReport{
            1,
            "model",
            "summary",
            {{"flip", "Flip", "seen", "drill", "p7", SwingModel::CoachingSeverity::major},
             {"sway", "Sway", "seen", "drill", "p4", SwingModel::CoachingSeverity::minor}},
            "2026-01-01T00:00:00.000Z"};
        return record;
    }();
    std::vector<PPosition> positions = {PPosition::found(PPositionName::p1, 5),
                                        PPosition::found(PPositionName::p4, 30),
                                        PPosition::found(PPositionName::p7, 45)};

    std::unique_ptr<ReviewUI::CoachingSheet> sheet()
    {
        // Must come before coaching.report() is read below, which supplies the report of the swing
        // shown.
        coaching.show(swing);
        ReviewUI::CoachingSheet::Inputs inputs;
        inputs.title = "Swing 1";
        inputs.report = coaching.report();
        // The inputs are moved into the sheet afterwards, so the offer has to be added to them
        // first.
        App::FaultClipSheet::offer(
            inputs, exporter, coaching, swing, [this] { return positions; }, "Range");
        auto made = std::make_unique<ReviewUI::CoachingSheet>(std::move(inputs));
        App::FaultClipSheet::follow(*made, exporter);
        // A child of a window that was never shown is not visible, and the count label is judged
        // by isVisible.
        made->show();
        return made;
    }
};

TEST_F(FaultClipSheetTest, SaveClipsWritesThemAndTheSheetFollowsTheExport)
{
    auto shown = sheet();
    std::vector<QString> counts;
    // Connected after sheet(), since Qt calls slots in the order of connection and the label
    // should be read once the sheet has updated it. The final signal adds no text, because the
    // label is hidden by then.
    QObject::connect(&exporter, &App::FaultClipExporter::progressChanged, [&] {
        if (auto* count = shown->findChild<QLabel*>("clipCount"); count && count->isVisible())
            counts.push_back(count->text());
    });
    QTest::mouseClick(shown->findChild<QPushButton*>("saveClipsButton"), Qt::LeftButton);
    exporter.waitForTasks();
    EXPECT_EQ(counts, (std::vector<QString>{"0 of 2", "1 of 2"}));
    EXPECT_EQ(shown->findChild<QLabel*>("clipSummary")->text(), "Wrote 2 clips.");
    EXPECT_EQ(MediaFixtures::namesIn(outside.path()),
              (std::vector<std::string>{"Range-Swing 1-P4-sway.mov", "Range-Swing 1-P7-flip.mov"}));

    // A sheet opened later shows the last export's summary.
    auto later = sheet();
    EXPECT_EQ(later->findChild<QLabel*>("clipSummary")->text(), "Wrote 2 clips.");
}

TEST_F(FaultClipSheetTest, TheRefusalShowsOnlyWithoutAnEarlierSummary)
{
    // The faults lie at p7 and p4, so with p1 alone neither can be cut.
    positions = {PPosition::found(PPositionName::p1, 5)};
    auto shown = sheet();
    QTest::mouseClick(shown->findChild<QPushButton*>("saveClipsButton"), Qt::LeftButton);
    // Nothing is awaited here: the refusal is in place when the click returns.
    EXPECT_EQ(shown->findChild<QLabel*>("clipSummary")->text(),
              "None of these faults points at a position this swing found, so there is nothing "
              "to cut around.");
    EXPECT_TRUE(MediaFixtures::namesIn(outside.path()).empty());
}

} // namespace
