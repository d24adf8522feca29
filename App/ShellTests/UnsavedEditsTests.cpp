#include "RefusedWritesFixture.h"

#include "App/AnnotationStores.h"
#include "App/LibraryPortabilityCoordinator.h"
#include "App/ShaftCoordinator.h"
#include "App/SwingReviewModel.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryManifest.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "ReviewUI/AnnotationEditingLayer.h"
#include "ReviewUI/AnnotationTool.h"
#include "ReviewUI/LibraryImportConfirmation.h"
#include "SwingModel/JsonCoding.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace ShellTest;
using SwingModel::Annotation;
using SwingModel::ShaftPlacement;

namespace {

/// Edits of every kind through the real window while the library refuses some of them, and
/// what is left waiting afterwards.
class UnsavedEdits : public RefusedWrites {
protected:
    std::optional<SwingModel::SwingRecord> a, b;

    void SetUp() override
    {
        RefusedWrites::SetUp();
        ASSERT_NO_FATAL_FAILURE(open());
        a = addSwing();
        b = addSwing();
        ASSERT_NE(review(*a), nullptr);
    }

    App::SwingReviewModel& markers() { return library().review(); }
    App::ShaftCoordinator& shafts() { return library().shaft(); }
    Persistence::ShaftPlacementRepository shaftRows()
    {
        return Persistence::ShaftPlacementRepository(environment()->database());
    }

    /// Draws `list` on the swing under review, as the drawing layer does, with undo.
    void draw(const std::vector<Annotation>& list) { screen()->setLiveAnnotations(list, true); }
    /// Whether every alert up now starts with `prefix`.
    bool onlyAlertsOf(const std::string& prefix)
    {
        const auto texts = alertsNow();
        return std::all_of(texts.begin(), texts.end(),
                           [&](const auto& text) { return text.starts_with(prefix); });
    }
    std::string labelOf(const std::string& id)
    {
        for (const auto& marker : environment()->markers().fetchAll(a->id))
            if (marker.id == id)
                return marker.label;
        return "<none>";
    }
    /// The window's last try before quitting: whether nothing is left waiting.
    bool nothingWaits()
    {
        library().annotationStores().flushPending();
        markers().flushPending();
        shafts().flushPending();
        return !library().annotationStores().hasUnsavedEdits() && !markers().isNotSaved() &&
               !shafts().isNotSaved();
    }

    std::string markerID(const std::string& label)
    {
        for (const auto& marker : environment()->markers().fetchAll(a->id))
            if (marker.label == label)
                return marker.id;
        return "<none>";
    }
    std::vector<std::string> storedLabels()
    {
        std::vector<std::string> labels;
        for (const auto& marker : environment()->markers().fetchAll(a->id))
            labels.push_back(marker.label);
        return labels;
    }
    /// Every row of `table` under swing `a`, living or deleted.
    std::int64_t rowsUnderA(const std::string& table)
    {
        return environment()->database().writer().read([&](Persistence::Connection& c) {
            return *c.fetchInt64("SELECT COUNT(*) FROM " + table + " WHERE swing_id = ?", {a->id});
        });
    }
    std::optional<SwingModel::Revision> swingRevision()
    {
        return environment()->database().writer().read(
            [&](Persistence::Connection& c) -> std::optional<SwingModel::Revision> {
                const auto counter =
                    c.fetchInt64("SELECT revision_counter FROM swing WHERE id = ?", {a->id});
                if (!counter)
                    return std::nullopt;
                return SwingModel::Revision{
                    *counter,
                    *c.fetchText("SELECT revision_device FROM swing WHERE id = ?", {a->id})};
            });
    }
    static ShaftPlacement shaftAt(std::int64_t frame, double x = 0.5)
    {
        return {frame, {x, 0.3}, {x, 0.8}, false};
    }
    static Annotation twoPointAngle()
    {
        Annotation bent = line(0.4);
        bent.kind = Annotation::Kind::angle;
        return bent;
    }
};

} // namespace

// One edit the library refuses never holds back another: the disk refusing one marker or
// shaft leaves the next edit of another row stored, and a drawing that breaks the rules is said
// and dropped, so the next drawing is stored.
TEST_F(UnsavedEdits, ARefusedEditNeverHoldsBackTheOthers)
{
    struct Case {
        const char* name;
        /// Makes the first edit, which is refused.
        std::function<void()> refused;
        /// What the golfer is told of it.
        const char* said;
        /// Makes the next edit, of another row.
        std::function<void()> next;
        std::function<bool()> nextStored;
        /// Whether the refused edit still waits (a refusal by the disk) or was dropped.
        bool waits;
    };
    markers().addMarker(a->id, 3);
    markers().addMarker(a->id, 4);
    const std::string first = markerID("Marker 1"), second = markerID("Marker 2");
    ASSERT_NE(first, "<none>");
    const auto onlyRow = [&](const std::string& id) {
        refuseRows("marker", "NEW.id = '" + id + "'");
    };
    const Case cases[] = {
        {"drawing that breaks the rules", [&] { draw({twoPointAngle()}); },
         "Could not save annotations: ",
         [&] {
             // Drawn beside what the screen shows.
             auto shown = screen()->liveAnnotations();
             shown.push_back(line(0.3));
             draw(shown);
         },
         [&] { return stored(*a).size() == 1 && stored(*a)[0].kind == Annotation::Kind::line; },
         false},
        {"marker add",
         [&] {
             refuseRows("marker", "NEW.frame = 9");
             markers().addMarker(a->id, 9);
         },
         "Could not add a marker at frame 9: ", [&] { markers().renameMarker(first, "Address"); },
         [&] { return labelOf(first) == "Address"; }, true},
        {"marker rename",
         [&] {
             onlyRow(second);
             markers().renameMarker(second, "Top");
         },
         "Could not rename that marker: ", [&] { markers().renameMarker(first, "Setup"); },
         [&] { return labelOf(first) == "Setup"; }, true},
        {"marker delete",
         [&] {
             onlyRow(second);
             markers().deleteMarker(second);
         },
         "Could not delete that marker: ", [&] { markers().addMarker(a->id, 7); },
         [&] {
             const auto stored = environment()->markers().fetchAll(a->id);
             return std::any_of(stored.begin(), stored.end(),
                                [](const auto& marker) { return marker.frame == 7; });
         },
         true},
        {"shaft",
         [&] {
             refuseRows("shaft_placement", "NEW.frame = 5");
             shafts().place(shaftAt(5));
         },
         "Could not save that shaft: ", [&] { shafts().place(shaftAt(9)); },
         [&] { return shaftRows().fetchAll(a->id) == std::vector{shaftAt(9)}; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.refused();
        EXPECT_TRUE(takeAlert().starts_with(c.said)) << said_;
        c.next();
        EXPECT_EQ(nothingWaits(), !c.waits);
        EXPECT_TRUE(c.nextStored());
        // Only the refused edit is said again; the next one went through.
        EXPECT_TRUE(onlyAlertsOf(c.said));
        EXPECT_EQ(notSavedMark() != "", c.waits);
        // Back to a library that takes every write, and nothing waiting.
        for (const char* table : {"marker", "shaft_placement"})
            sql(std::string("DROP TRIGGER IF EXISTS refuse_rows_INSERT_") + table +
                ";DROP TRIGGER IF EXISTS refuse_rows_UPDATE_" + table);
        EXPECT_TRUE(nothingWaits());
        EXPECT_EQ(notSavedMark(), "");
    }
}

// Drawings a phone or an archive stored against the rules do not stop the golfer's own.
TEST_F(UnsavedEdits, StoredDrawingsThatBreakTheRulesDoNotRefuseNewOnes)
{
    const Annotation bent = twoPointAngle();
    environment()->swings().update(
        a->id, [&](SwingModel::SwingRecord& row) { row.annotations.annotations = {bent}; });
    library().annotationStores().find(a->id)->refresh();
    const Annotation drawn = line(0.3);
    draw({bent, drawn});
    EXPECT_TRUE(nothingWaits());
    EXPECT_EQ(stored(*a), (std::vector{bent, drawn}));
    EXPECT_EQ(alertsNow(), std::vector<std::string>{});
}

// Drawing with the mouse beside a drawing stored against the rules stores only the new one:
// the stored one stays as stored, and undoing the new one says nothing and leaves it there.
TEST_F(UnsavedEdits, AGestureLeavesAStoredDrawingThatBreaksTheRulesAsStored)
{
    const Annotation bent = twoPointAngle();
    environment()->swings().update(
        a->id, [&](SwingModel::SwingRecord& row) { row.annotations.annotations = {bent}; });
    library().annotationStores().find(a->id)->refresh();
    auto* layer = screen()->findChild<ReviewUI::AnnotationEditingLayer*>("annotationEditingLayer");
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->isVisible());
    screen()->setTool(ReviewUI::AnnotationTool::line);
    const double ratio = screen()->aspectRatio();
    const QPoint from = pictureAt(*layer, ratio, {0.2, 0.7}),
                 to = pictureAt(*layer, ratio, {0.8, 0.7});
    QTest::mousePress(layer, Qt::LeftButton, {}, from);
    QTest::mouseMove(layer, to);
    QTest::mouseRelease(layer, Qt::LeftButton, {}, to);

    EXPECT_TRUE(nothingWaits());
    const auto drawn = stored(*a);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], bent);
    EXPECT_EQ(drawn[1].kind, Annotation::Kind::line);
    EXPECT_EQ(alertsNow(), std::vector<std::string>{});

    window->findChild<QAction*>("undo")->trigger();
    EXPECT_TRUE(nothingWaits());
    EXPECT_EQ(stored(*a), std::vector{bent});
    EXPECT_EQ(screen()->liveAnnotations(), std::vector{bent});
    EXPECT_EQ(alertsNow(), std::vector<std::string>{});
    EXPECT_EQ(notSavedMark(), "");
}

// Taking back an edit the library refused leaves nothing waiting: undoing a drawing, deleting a
// marker never stored, removing a shaft never stored. No mark, no alert, and quitting asks
// nothing.
TEST_F(UnsavedEdits, ATakenBackRefusedEditLeavesNothingWaiting)
{
    struct Case {
        const char* name;
        const char* table;
        std::function<void()> refused;
        std::function<void()> takeBack;
    };
    auto* undo = window->findChild<QAction*>("undo");
    ASSERT_NE(undo, nullptr);
    const Case cases[] = {
        {"drawing undone", "swing", [&] { draw({line(0.3)}); }, [&] { undo->trigger(); }},
        {"drawing removed", "swing", [&] { draw({line(0.5)}); }, [&] { draw({}); }},
        {"marker", "marker", [&] { markers().addMarker(a->id, 12); },
         [&] { markers().deleteMarker(markers().markers().at(0).id); }},
        {"shaft", "shaft_placement", [&] { shafts().place(shaftAt(5)); },
         [&] { shafts().remove(5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refuseRows(c.table);
        c.refused();
        EXPECT_FALSE(nothingWaits());
        EXPECT_TRUE((said_ = takeAlert()).starts_with("Could not ")) << said_;
        EXPECT_NE(notSavedMark(), "");
        c.takeBack();
        EXPECT_EQ(notSavedMark(), "");
        EXPECT_TRUE(nothingWaits());
        EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
        allowRows(c.table);
    }
    EXPECT_TRUE(stored(*a).empty());
    EXPECT_TRUE(environment()->markers().fetchAll(a->id).empty());
    EXPECT_TRUE(shaftRows().fetchAll(a->id).empty());
    window->findChild<QAction*>("quit")->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(visibleAlert(*window, "unsavedAlert"), nullptr);
}

// A retry writes nothing under a swing deleted since, nor over a row another writer changed
// since the edit was refused; the golfer hears of the second.
TEST_F(UnsavedEdits, ARetryWritesNothingUnderAGoneOrChangedRow)
{
    markers().addMarker(a->id, 3);
    const std::string id = markerID("Marker 1");
    draw({line(0.3)});
    shafts().place(shaftAt(5));
    ASSERT_TRUE(nothingWaits());
    const Annotation drawn = stored(*a).at(0);
    auto renamedElsewhere = [&] {
        environment()->markers().update(
            id, [](SwingModel::MarkerRecord& m) { m.label = "Top of backswing"; });
    };
    struct Case {
        const char* name;
        const char* table;
        std::function<void()> refused;
        /// Another writer, or the golfer deleting the swing, once the library takes writes.
        std::function<void()> meanwhile;
        std::function<void()> expectKept;
    };
    const Case cases[] = {
        {"marker rename over a newer rename", "marker", [&] { markers().renameMarker(id, "Grip"); },
         renamedElsewhere,
         [&] { EXPECT_EQ(storedLabels(), std::vector<std::string>{"Top of backswing"}); }},
        {"marker delete over a newer rename", "marker", [&] { markers().deleteMarker(id); },
         [&] {
             environment()->markers().update(
                 id, [](SwingModel::MarkerRecord& m) { m.label = "Finish"; });
         },
         [&] { EXPECT_EQ(storedLabels(), std::vector<std::string>{"Finish"}); }},
        {"shaft over a newer shaft", "shaft_placement", [&] { shafts().place(shaftAt(5, 0.2)); },
         [&] { shaftRows().save(shaftAt(5, 0.7), a->id); },
         [&] { EXPECT_EQ(shaftRows().fetchAll(a->id), std::vector{shaftAt(5, 0.7)}); }},
        {"drawing over a newer drawing", "swing",
         [&] {
             Annotation moved = drawn;
             moved.points = {{0.2, 0.2}, {0.3, 0.3}};
             draw({moved});
         },
         [&] {
             environment()->swings().update(a->id, [&](SwingModel::SwingRecord& row) {
                 row.annotations.annotations.at(0).opacity = 0.5;
             });
         },
         [&] {
             ASSERT_EQ(stored(*a).size(), 1u);
             EXPECT_EQ(stored(*a)[0].points, drawn.points);
             EXPECT_EQ(stored(*a)[0].opacity, 0.5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(review(*a), nullptr);
        refuseRows(c.table);
        c.refused();
        EXPECT_FALSE(nothingWaits());
        EXPECT_TRUE(onlyAlertsOf("Could not "));
        allowRows(c.table);
        c.meanwhile();
        EXPECT_TRUE(nothingWaits());
        c.expectKept();
        const auto said = alertsNow();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].ends_with(
            ": it was changed elsewhere since it was refused, and that change stays."))
            << said[0];
    }

    // Refused, then the swing is deleted: the retries write nothing under it.
    const auto markersBefore = rowsUnderA("marker");
    const auto shaftsBefore = rowsUnderA("shaft_placement");
    for (const char* table : {"marker", "shaft_placement", "swing"})
        refuseRows(table);
    // The first refusal is alerted; the others, for the same reason while it is marked, join
    // the mark without an alert of their own.
    markers().addMarker(a->id, 20);
    takeAlert();
    shafts().place(shaftAt(11));
    alertsNow();
    draw({line(0.6)});
    EXPECT_FALSE(nothingWaits());
    alertsNow();
    ASSERT_NE(review(*b), nullptr);
    alertsNow();
    for (const char* table : {"marker", "shaft_placement", "swing"})
        allowRows(table);
    environment()->swings().softDelete(a->id);
    const auto deleted = swingRevision();
    EXPECT_TRUE(nothingWaits());
    EXPECT_EQ(rowsUnderA("marker"), markersBefore);
    EXPECT_EQ(rowsUnderA("shaft_placement"), shaftsBefore);
    EXPECT_EQ(swingRevision(), deleted);
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
}

// The mark of what the library refused shows on the swing that has the refused edit, with its
// own reason, and showing it does not move the picture.
TEST_F(UnsavedEdits, TheNotSavedMarkShowsOnlyOnItsSwing)
{
    struct Case {
        const char* name;
        const char* table;
        /// The column that names the row's swing.
        const char* swing;
        std::function<void()> refused;
        std::function<void()> onB;
        const char* mark;
    };
    const Case cases[] = {
        {"markers", "marker", "swing_id", [&] { markers().addMarker(a->id, 12); },
         [&] { markers().addMarker(b->id, 12); }, "Markers not saved"},
        {"shafts", "shaft_placement", "swing_id", [&] { shafts().place(shaftAt(5)); },
         [&] { shafts().place(shaftAt(5)); }, "Shafts not saved"},
        {"drawings", "swing", "id", [&] { draw({line(0.3)}); }, [&] { draw({line(0.3)}); },
         "Drawings not saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(review(*a), nullptr);
        auto* video = screen()->findChild<QWidget*>("video");
        ASSERT_NE(video, nullptr);
        const QRect picture = video->geometry();
        refuseRows(c.table, std::string("NEW.") + c.swing + " = '" + a->id + "'");
        c.refused();
        EXPECT_FALSE(nothingWaits());
        takeAlert();
        EXPECT_EQ(notSavedMark(), c.mark);
        EXPECT_EQ(video->geometry(), picture);
        // The other swing has nothing refused: no mark there, also after an edit of its own.
        ASSERT_NE(review(*b), nullptr);
        c.onB();
        alertsNow();
        EXPECT_EQ(notSavedMark(), "");
        ASSERT_NE(review(*a), nullptr);
        alertsNow();
        EXPECT_EQ(notSavedMark(), c.mark);
        allowRows(c.table);
        EXPECT_TRUE(nothingWaits());
        EXPECT_EQ(notSavedMark(), "");
    }
}

// Replacing the library from an archive treats the edits not stored yet as quitting does: it
// tries the drawings, markers and shafts first, and asks when the library still refuses some;
// "Cancel" is the answer Return gives.
TEST_F(UnsavedEdits, ReplacingTheLibraryTriesWhatWaitsAndAsksAboutWhatIsRefused)
{
    const fs::path notAnArchive = home.dataHome() / "not-an-archive.zip";
    std::ofstream(notAnArchive) << "zzz";
    const auto replace = [&] {
        App::LibraryPortabilityCoordinator::PendingImport pending;
        pending.id = SwingModel::Uuid::random();
        pending.archive = notAnArchive;
        portability->setPendingImport(pending);
        auto* sheet = window->findChild<ReviewUI::LibraryImportConfirmation*>();
        ASSERT_NE(sheet, nullptr);
        QTest::keyClick(sheet, Qt::Key_Return);
    };
    // Reached the archive: it is no archive, and says so.
    const auto importTried = [&](int waitMs = 120000) {
        if (!AppTestSupport::waitUntil([&] { return visibleAlert(*window, "libraryAlert"); },
                                       waitMs))
            return false;
        visibleAlert(*window, "libraryAlert")->findChild<QAbstractButton*>()->click();
        return true;
    };
    const auto refuseEverything = [&] {
        refuseRows("marker");
        refuseRows("shaft_placement");
        markers().addMarker(a->id, 12);
        shafts().place(shaftAt(5));
        alertsNow();
    };
    const auto allowEverything = [&] {
        allowRows("marker");
        allowRows("shaft_placement");
    };

    refuseEverything();
    allowEverything();
    ASSERT_NO_FATAL_FAILURE(replace());
    EXPECT_EQ(visibleAlert(*window, "unsavedReplaceAlert"), nullptr);
    EXPECT_EQ(environment()->markers().fetchAll(a->id).size(), 1u);
    EXPECT_EQ(shaftRows().fetchAll(a->id), std::vector{shaftAt(5)});
    EXPECT_TRUE(importTried());

    refuseEverything();
    for (const bool anyway : {false, true}) {
        SCOPED_TRACE(anyway ? "Replace Anyway" : "Cancel");
        ASSERT_NO_FATAL_FAILURE(replace());
        alertsNow();
        auto* ask = visibleAlert(*window, "unsavedReplaceAlert");
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->text(), "Replace without your changes?");
        ASSERT_NE(ask->defaultButton(), nullptr);
        EXPECT_EQ(ask->defaultButton()->text(), "Cancel");
        if (anyway) {
            for (auto* button : ask->findChildren<QPushButton*>())
                if (button->text() == "Replace Anyway")
                    button->click();
        } else {
            QTest::keyClick(ask, Qt::Key_Return);
        }
        EXPECT_TRUE(AppTestSupport::waitUntil(
            [&] { return visibleAlert(*window, "unsavedReplaceAlert") == nullptr; }));
        EXPECT_FALSE(portability->pendingImport());
        // The refused import says so at once; a cancelled one has nothing to say.
        EXPECT_EQ(importTried(anyway ? 120000 : 1000), anyway);
    }
    allowEverything();
}

// An archive that cannot fit on the disk is refused in the check that follows its choice, so
// the golfer is never asked to give up refused edits for an import that could not happen.
TEST_F(UnsavedEdits, AnArchiveTooLargeForTheDiskIsRefusedBeforeAnyQuestion)
{
    const fs::path exported = home.dataHome() / "Swing Library.zip";
    const fs::path huge = home.dataHome() / "Huge.zip";
    LibraryArchive::LibraryExporter().exportLibrary(
        environment()->libraryRoot(), environment()->database(), exported, {"1.0", "1"});
    {
        // Its manifest counts more media than any disk holds.
        LibraryArchive::ZipReader reader(exported);
        auto manifest = SwingModel::decodeJsonText<LibraryArchive::LibraryManifest>(
            reader.data("manifest.json"));
        manifest.media.totalBytes = 1'000'000'000'000'000;
        LibraryArchive::ZipWriter writer(huge);
        for (const auto& e : reader.entries())
            if (e.name != "manifest.json")
                writer.addData(reader.data(e.name), e.name);
        writer.addData(manifest.encodedForArchive(), "manifest.json");
        writer.finish();
    }
    refuseRows("marker");
    markers().addMarker(a->id, 12);
    alertsNow();
    ASSERT_FALSE(nothingWaits());

    chooser.answers.push_back(huge);
    window->findChild<QAction*>("importLibrary")->trigger();
    // Whatever the window offers, the golfer goes on with the import.
    ASSERT_TRUE(AppTestSupport::waitUntil([&] {
        if (auto* sheet = window->findChild<ReviewUI::LibraryImportConfirmation*>();
            sheet && sheet->isVisible())
            QTest::keyClick(sheet, Qt::Key_Return);
        return visibleAlert(*window, "libraryAlert") ||
               visibleAlert(*window, "unsavedReplaceAlert");
    }));
    EXPECT_EQ(visibleAlert(*window, "unsavedReplaceAlert"), nullptr);
    auto* refused = visibleAlert(*window, "libraryAlert");
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->informativeText().startsWith(
        "That archive cannot be imported: The import needs 1.1 PB of free space, but only "))
        << refused->informativeText().toStdString();
    EXPECT_FALSE(portability->pendingImport());
    refused->findChild<QAbstractButton*>()->click();
    allowRows("marker");
}
