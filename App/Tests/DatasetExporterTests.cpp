#include "ExportTestSupport.h"
#include "LibraryTestSupport.h"
#include "SmallDisk.h"

#include "App/DatasetExporter.h"
#include "Persistence/ShaftPlacementRepository.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using App::DatasetExporter;

class DatasetExporterTest : public LibraryTest::LibraryFixture {
protected:
    MediaFixtures::TempFolder outside;
    fs::path chosen = outside / "dataset";
    int panels = 0;
    std::optional<fs::path> answer = chosen;
    DatasetExporter exporter{[this] {
                                 ++panels;
                                 return answer;
                             },
                             [this] { return environment; }};
    fs::path proxy = MediaFixtures::sharedFixture(
        "dataset-proxy-v1", "mov", [](auto& p) { ExportTest::numberedMovie(p, 20, 0, "32x16"); });
    // The second swing's session is the newer one, by a day: sessions made within one tick of
    // the clock would be ordered by their random ids instead.
    SwingModel::SwingRecord drawn = swingWithProxy(0, "2024-05-01T09:00:00.000Z");
    SwingModel::SwingRecord suggested = swingWithProxy(1, "2024-05-02T09:00:00.000Z");

    SwingModel::SwingRecord swingWithProxy(std::int64_t ordinal, const std::string& capturedAt)
    {
        auto session = addSession("Range");
        session.capturedAt = capturedAt;
        session.createdAt = capturedAt;
        environment->sessions().save(session);
        auto record = addSwing(session.id, ordinal, 0);
        fs::copy_file(proxy, home.libraryRoot() / record.proxyPath,
                      fs::copy_options::overwrite_existing);
        return record;
    }
    void place(const SwingModel::SwingRecord& swing, std::int64_t frame, bool isSuggested) const
    {
        Persistence::ShaftPlacementRepository(environment->database())
            .save({frame, {0.25, 0.5}, {0.75, 0.5}, isSuggested}, swing.id);
    }
    void exportAndWait(bool includingSuggested)
    {
        exporter.exportDataset(includingSuggested);
        exporter.waitForTasks();
    }
    /// What Python's json module reads in "annotations.json".
    std::string python(const std::string& expression) const
    {
        return MediaFixtures::run(
            "python3 -c " +
            MediaFixtures::quoted("import json,sys; d=json.load(open(sys.argv[1])); "
                                  "print(" +
                                  expression + ")") +
            " " + MediaFixtures::quoted(chosen / "annotations.json"));
    }
};

TEST_F(DatasetExporterTest, WritesTheDrawnShaftsAsStillsAndACocoDocument)
{
    place(drawn, 12, false);
    place(drawn, 3, false);
    place(suggested, 5, true);
    exportAndWait(false);

    EXPECT_EQ(exporter.lastSummary(), "Exported 2 labelled frames from 1 swing.");
    EXPECT_FALSE(exporter.errorMessage());
    EXPECT_FALSE(exporter.progress());
    EXPECT_EQ(MediaFixtures::namesIn(chosen / "images"),
              (std::vector<std::string>{drawn.id + "-00003.jpg", drawn.id + "-00012.jpg"}));
    EXPECT_EQ(ExportTest::numberAt(chosen / "images" / (drawn.id + "-00012.jpg")), 12)
        << "each still is its own frame";
    EXPECT_EQ(python("[(i['id'], i['file_name'], i['width'], i['height']) for i in d['images']]"),
              "[(1, 'images/" + drawn.id + "-00003.jpg', 1920, 1080), (2, 'images/" + drawn.id +
                  "-00012.jpg', 1920, 1080)]\n");
    EXPECT_EQ(
        python("[a['keypoints'] for a in d['annotations']]"),
        "[[480.0, 540.0, 2.0, 1440.0, 540.0, 2.0], [480.0, 540.0, 2.0, 1440.0, 540.0, 2.0]]\n");
    EXPECT_EQ(python("sorted(d.keys())"), "['annotations', 'categories', 'images']\n");
    const std::string text = MediaFixtures::contentsOf(chosen / "annotations.json");
    EXPECT_NE(text.find("\"images\\/" + drawn.id), std::string::npos) << "solidi are escaped";
    EXPECT_EQ(MediaFixtures::namesIn(chosen),
              (std::vector<std::string>{"annotations.json", "images"}))
        << "no temporary file is left";

    // With the suggestions, the second swing counts too; the newer session comes first.
    exportAndWait(true);
    EXPECT_EQ(exporter.lastSummary(), "Exported 3 labelled frames from 2 swings.");
    EXPECT_EQ(python("[i['file_name'] for i in d['images']][0]"),
              "images/" + suggested.id + "-00005.jpg\n");
}

TEST_F(DatasetExporterTest, WithoutDrawnShaftsNothingIsWritten)
{
    place(suggested, 5, true);
    exportAndWait(false);
    EXPECT_EQ(exporter.errorMessage(),
              "No shafts have been placed yet. Draw the club on a few frames first — a detector "
              "is trained on those and nothing else.");
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_FALSE(exporter.progress());

    // A cancelled folder panel changes nothing at all.
    answer.reset();
    exportAndWait(true);
    EXPECT_TRUE(exporter.errorMessage());
    EXPECT_EQ(panels, 2);
}

TEST_F(DatasetExporterTest, FramesThatCannotBeMadeGetNoLabel)
{
    place(drawn, 3, false);
    place(drawn, 40, false); // past the proxy's end
    place(suggested, 2, false);
    fs::remove(home.libraryRoot() / suggested.proxyPath);
    std::vector<DatasetExporter::Progress> seen;
    QObject::connect(&exporter, &DatasetExporter::progressChanged, [&] {
        if (exporter.progress())
            seen.push_back(*exporter.progress());
    });
    exportAndWait(false);
    EXPECT_EQ(exporter.lastSummary(), "Exported 1 labelled frame from 2 swings.");
    EXPECT_EQ(exporter.errorMessage(), "2 labelled frames would not decode.");
    EXPECT_EQ(seen, (std::vector<DatasetExporter::Progress>{{0, 3}, {1, 3}}))
        << "done never reaches the total";
    EXPECT_EQ(python("len(d['images'])"), "1\n");

    // Nothing decodes at all: no document, and the reason.
    fs::remove_all(chosen);
    fs::remove(home.libraryRoot() / drawn.proxyPath);
    exportAndWait(false);
    EXPECT_EQ(exporter.errorMessage(),
              "Nothing could be exported — none of the labelled frames would decode.");
    EXPECT_FALSE(exporter.lastSummary());
    EXPECT_FALSE(fs::exists(chosen / "annotations.json"));
}

TEST_F(DatasetExporterTest, WritingFailuresAreReportedNotSummarised)
{
    place(drawn, 3, false);
    // The folder cannot be made where a file stands.
    fs::create_directories(outside / "taken");
    std::ofstream(outside / "taken" / "images") << "a file";
    answer = outside / "taken";
    exportAndWait(false);
    EXPECT_EQ(exporter.errorMessage(), "The dataset could not be written: the folder “images” "
                                       "could not be made in the chosen folder.");
    EXPECT_FALSE(exporter.lastSummary());

    // The document cannot take the place of a folder of its name.
    answer = chosen;
    fs::create_directories(chosen / "annotations.json" / "inside");
    exportAndWait(false);
    EXPECT_EQ(exporter.errorMessage(), "The annotations could not be written.");
    EXPECT_FALSE(exporter.lastSummary());
    EXPECT_EQ(MediaFixtures::namesIn(chosen),
              (std::vector<std::string>{"annotations.json", "images"}));
}

// A still the chosen folder does not take is counted and said, never passed over; with none
// written there is no document, and the reason is the writing, not the decoding.
TEST_F(DatasetExporterTest, StillsThatCannotBeWrittenAreCountedAndTold)
{
    place(drawn, 3, false);
    place(drawn, 12, false);
    const auto still = [&](const char* frame) {
        return chosen / "images" / (drawn.id + "-000" + frame + ".jpg");
    };
    // A folder where the still should go refuses it as a full disk would: nothing lands.
    fs::create_directories(still("12") / "taken");
    exportAndWait(false);
    EXPECT_EQ(exporter.lastSummary(), "Exported 1 labelled frame from 1 swing.");
    EXPECT_EQ(exporter.errorMessage(), "1 still could not be written to the chosen folder.");
    EXPECT_EQ(python("len(d['images'])"), "1\n");

    fs::remove(chosen / "annotations.json");
    fs::remove(still("03"));
    fs::create_directories(still("03") / "taken");
    exportAndWait(false);
    EXPECT_FALSE(exporter.lastSummary());
    EXPECT_EQ(exporter.errorMessage(), "The dataset could not be written: 2 stills could not be "
                                       "written to the chosen folder.");
    EXPECT_FALSE(fs::exists(chosen / "annotations.json"));
}

// A part of the library that cannot be read is not an empty one: nothing is exported, and the
// reason is given instead of "No shafts have been placed yet".
TEST_F(DatasetExporterTest, AnUnreadableLibraryIsToldNotTakenForEmpty)
{
    place(drawn, 3, false);
    sql("ALTER TABLE shaft_placement RENAME TO shaft_placement_elsewhere;");
    exportAndWait(false);
    ASSERT_TRUE(exporter.errorMessage());
    EXPECT_TRUE(exporter.errorMessage()->starts_with("Could not read the library: "))
        << *exporter.errorMessage();
    EXPECT_FALSE(exporter.lastSummary());
    EXPECT_FALSE(exporter.progress());
    EXPECT_FALSE(fs::exists(chosen));
}

TEST_F(DatasetExporterTest, OneExportAtATimeAndSafeNames)
{
    place(drawn, 3, false);
    exporter.exportDataset(false);
    exporter.exportDataset(false);
    EXPECT_EQ(panels, 1) << "a second export while one runs shows no panel";
    exporter.waitForTasks();

    EXPECT_EQ(DatasetExporter::stillName("A", 7), "A-00007.jpg");
    EXPECT_EQ(DatasetExporter::stillName("A", 123456), "A-123456.jpg");

    // A swing whose identifier is not an upper-case UUID never names a file.
    const auto odd = addSwing(addSession("Odd").id, 0, 0, 0, "../../escape");
    place(odd, 1, false);
    fs::remove_all(chosen);
    exportAndWait(false);
    EXPECT_EQ(exporter.lastSummary(), "Exported 1 labelled frame from 1 swing.");
    EXPECT_EQ(MediaFixtures::namesIn(chosen / "images"),
              (std::vector<std::string>{drawn.id + "-00003.jpg"}));
}

} // namespace

// A disk with no byte free takes the folders but no still: the dataset is refused with the
// disk's sentence, said once for every still, and no part of a file is left on it.
TEST_F(DatasetExporterTest, AFullDiskIsSaidOnce)
{
    SmallDisk disk(outside / "disk");
    if (!disk.ready())
        GTEST_SKIP() << disk.why;
    place(drawn, 3, false);
    place(drawn, 12, false);
    answer = chosen = disk.path() / "dataset";
    fs::create_directories(chosen / "images");
    disk.fill();
    exportAndWait(false);
    EXPECT_FALSE(exporter.lastSummary());
    EXPECT_EQ(exporter.errorMessage(), "The dataset could not be written: 2 stills could not be "
                                       "written to the chosen folder. The disk is full.");
    EXPECT_EQ(MediaFixtures::namesIn(chosen), std::vector<std::string>{"images"});
    EXPECT_EQ(MediaFixtures::namesIn(chosen / "images"), std::vector<std::string>{});
}
