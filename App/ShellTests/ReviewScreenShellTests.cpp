#include "ShellTestSupport.h"

#include "App/AnnotationStores.h"
#include "App/ExportCoordinator.h"
#include "App/KeyFrameCoordinator.h"
#include "App/LibraryViewModel.h"
#include "App/PoseCoordinator.h"
#include "App/SessionAnalysis.h"
#include "Persistence/Connection.h"
#include "ReviewUI/AnnotationEditingLayer.h"
#include "ReviewUI/AnnotationListSection.h"
#include "ReviewUI/AnnotationToolPalette.h"
#include "ReviewUI/CoachingSheet.h"
#include "ReviewUI/ComparisonPicker.h"
#include "ReviewUI/ExportSheet.h"
#include "ReviewUI/KeyFrameSheet.h"
#include "ReviewUI/KeyboardShortcutsOverlay.h"
#include "ReviewUI/LibrarySidebar.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PanelSection.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/ShaftPlacementLayer.h"
#include "ReviewUI/ShortcutCatalogue.h"
#include "ReviewUI/ShotDataPanel.h"
#include "ReviewUI/ShotValueField.h"
#include "ReviewUI/SimProfileLayer.h"
#include "ReviewUI/VideoSurface.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <limits>

#include "ScreenTestSupport.h"
#include "SidebarRows.h"

using namespace ShellTest;
using App::RootView;

namespace {

/// The real main window reviewing one swing of a real proxy, the way a golfer gets there.
class ReviewScreenShell : public ShellFixture {
protected:
    std::unique_ptr<App::MainWindow> window;
    std::optional<SwingModel::SwingRecord> reviewed;

    const SwingModel::SwingRecord& swing() const { return *reviewed; }

    /// Gives the reviewed swing's rows of `tables` ("swing", "session") the stamp of a phone's
    /// library, as a sync brings them.
    void stampedByPhone(const std::vector<std::string>& tables)
    {
        for (const std::string& table : tables)
            App::AppEnvironment::current()->database().writer().write(
                [&](Persistence::Connection& connection) {
                    connection.execute("UPDATE \"" + table +
                                           "\" SET revision_device = "
                                           "'5B1D6C2E-9A47-4F0B-8E3D-2C6A1F9B7E40' WHERE id = ?",
                                       {table == "swing" ? swing().id : swing().sessionID});
                });
    }

    App::LibraryView& library() { return *window->root().libraryView(); }
    /// The screen of the reviewed swing, selected once the lists are read again.
    ReviewUI::PlayerView* reloadedAndSelected()
    {
        library().model().reload();
        library().model().setSelection(SwingModel::LibrarySelection::forSwing(swing().id));
        QApplication::processEvents();
        return screen();
    }
    ReviewUI::PlayerView* screen()
    {
        return qobject_cast<ReviewUI::PlayerView*>(library().detail());
    }

    /// Opens the window on a library of one swing, prepared by `prepare` before it is shown,
    /// and selects the swing.
    void review(const std::function<void(App::AppEnvironment&)>& prepare = {})
    {
        window = openWindow();
        ASSERT_EQ(window->root().state(), RootView::State::open);
        reviewed = addSessionWithSwing();
        auto environment = App::AppEnvironment::current();
        fs::copy_file(swingMovie(), environment->libraryRoot() / swing().proxyPath,
                      fs::copy_options::overwrite_existing);
        if (prepare)
            prepare(*environment);
        library().model().reload();
        library().model().setSelection(SwingModel::LibrarySelection::forSwing(swing().id));
        ASSERT_NE(screen(), nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(
            screen()->player().waitUntilReady(std::chrono::milliseconds(AppTestSupport::hangMs)));
    }

    /// A point of the video, in fractions of the picture, on the editing layer.
    QPoint onVideo(double x, double y)
    {
        auto* layer = screen()->findChild<ReviewUI::AnnotationEditingLayer*>();
        double w = layer->width(), h = layer->height();
        if (w / h > screen()->aspectRatio())
            w = h * screen()->aspectRatio();
        else
            h = w / screen()->aspectRatio();
        return QPointF((layer->width() - w) / 2 + x * w, (layer->height() - h) / 2 + y * h)
            .toPoint();
    }
    void clickVideo(double x, double y)
    {
        QTest::mouseClick(screen()->findChild<ReviewUI::AnnotationEditingLayer*>(), Qt::LeftButton,
                          {}, onVideo(x, y));
    }

    /// A field of a decimal value in the top left of the frame, `y` down.
    static SwingModel::SimField field(const char* id, const char* name, const char* unit, double y)
    {
        return {id, name, unit, SwingModel::SimFieldKind::decimal({2, 3}, 1), {0.1, y, 0.2, 0.1}};
    }
    /// Stores the layout of these fields as the session's, and a reading of each with its text
    /// and value as the reviewed swing's shot data.
    void
    storeReadings(App::AppEnvironment& environment,
                  const std::vector<std::tuple<SwingModel::SimField, std::string, double>>& values,
                  SwingModel::ShotReading::State state,
                  SwingModel::ShotData::Attribution attribution)
    {
        std::vector<SwingModel::SimField> fields;
        SwingModel::ShotData data;
        for (const auto& [field, raw, value] : values) {
            fields.push_back(field);
            SwingModel::ShotReading reading;
            reading.fieldID = field.id;
            reading.fieldName = field.name;
            reading.unit = field.unit;
            reading.rawString = raw;
            reading.value = value;
            reading.confidence = 0.9;
            reading.agreedFrames = reading.sampledFrames = 5;
            reading.rect = field.rect;
            reading.state = state;
            data.readings.push_back(reading);
        }
        data.attribution = std::move(attribution);
        environment.sessions().update(swing().sessionID, [&](SwingModel::SessionRecord& s) {
            s.simProfile = SwingModel::SimProfile("Bay 3", swing().displaySize, fields);
        });
        environment.swings().update(swing().id,
                                    [&](SwingModel::SwingRecord& s) { s.shotData = data; });
    }

    /// Opens the window on a swing whose Ball speed and Club speed the golfer typed (so reading
    /// the session again keeps them), on the session's layout of the two, with a second swing
    /// after it.
    void reviewWithTypedSpeeds()
    {
        review([&](App::AppEnvironment& environment) {
            storeReadings(environment,
                          {{field("F-SPEED", "Ball speed", "mph", 0.1), "152.3", 152.3},
                           {field("F-CLUB", "Club speed", "mph", 0.3), "101.2", 101.2}},
                          SwingModel::ShotReading::State::corrected,
                          SwingModel::ShotData::Attribution::manual());
            auto next = swing();
            next.id = SwingModel::Uuid::random();
            next.ordinal = 1;
            next.sourceStartFrame += 600;
            next.sourceEndFrame += 600;
            next.proxyPath = "Media/" + next.id + "/proxy.mov";
            fs::create_directories(environment.mediaFolder() / next.id);
            fs::copy_file(swingMovie(), environment.libraryRoot() / next.proxyPath);
            environment.swings().save(next);
            second = next;
        });
    }
    std::optional<SwingModel::SwingRecord> second;

    ReviewUI::ShotDataPanel* shotData() { return screen()->findChild<ReviewUI::ShotDataPanel*>(); }
    /// The stored value of a field of the swing under review, or nothing.
    std::optional<std::string> storedValue(const std::string& fieldID)
    {
        const auto data = App::AppEnvironment::current()->swings().fetch(swing().id)->shotData;
        if (data)
            for (const auto& reading : data->readings)
                if (reading.fieldID == fieldID && reading.value)
                    return reading.rawString;
        return std::nullopt;
    }
    /// Clicks a swing's row in the sidebar: `child` 1 is the session's first swing.
    void clickSwingRow(int child)
    {
        QTreeView* rows = library().sidebar().view();
        const QModelIndex row = SidebarRows::row(*library().sidebar().model(), 1, child);
        ASSERT_TRUE(row.isValid());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(row).center());
    }
    static bool focusTakesText()
    {
        return ReviewUI::ShortcutBinder::isTextEntry(QApplication::focusWidget());
    }

    /// Clicks into a value field, clears it and presses Return, as a golfer removes a value.
    void clearAndSubmit(QWidget* field)
    {
        screen()->inspector()->reveal(field);
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        key(Qt::Key_Return);
    }

    /// Types into whatever has the keyboard focus, as a keyboard does.
    static void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    }
};

// Clearing a reading's value and pressing Return removes the reading; the update that follows
// empties the row of the layout's field while the field is still handling its Return, and the
// field stays to take a value again.
TEST_F(ReviewScreenShell, AValueClearedAndSubmittedRemovesItsReadingAndEmptiesItsRow)
{
    ASSERT_NO_FATAL_FAILURE(review([&](App::AppEnvironment& environment) {
        SwingModel::SimField spin = field("F-SPIN", "Spin", "rpm", 0.3);
        spin.kind = SwingModel::SimFieldKind::integer({3, 5});
        storeReadings(
            environment,
            {{field("F-SPEED", "Ball speed", "mph", 0.1), "152.3", 152.3}, {spin, "2650", 2650.0}},
            SwingModel::ShotReading::State::read,
            SwingModel::ShotData::Attribution::fromNextSwing());
    }));
    auto* panel = screen()->findChild<ReviewUI::ShotDataPanel*>();
    ASSERT_NE(panel, nullptr);
    QPointer<ReviewUI::ShotValueField> field = panel->valueField("F-SPEED");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->text(), "152.3");

    ASSERT_NO_FATAL_FAILURE(clearAndSubmit(field));
    // What the event loop does next: the rows taken off the screen are deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const auto stored = App::AppEnvironment::current()->swings().fetch(swing().id)->shotData;
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->readings.size(), 1u);
    EXPECT_EQ(stored->readings.front().fieldID, "F-SPIN");
    // A field of the layout keeps its row, empty, to take a value again.
    EXPECT_EQ(panel->valueField("F-SPEED"), field.data());
    ASSERT_FALSE(field.isNull());
    EXPECT_EQ(field->text(), "");
    ASSERT_NE(panel->valueField("F-SPIN"), nullptr);
    EXPECT_EQ(panel->valueField("F-SPIN")->text(), "2650");
    EXPECT_EQ(panel->findChildren<ReviewUI::ShotValueField*>().size(), 2);
}

// Press T, click the video, type "nice swing": the text goes into the new annotation's "Label"
// field, which has the focus with "Label" selected, and Return makes it the label. No letter,
// no space and not Ctrl+I reaches the window's shortcuts meanwhile.
TEST_F(ReviewScreenShell, TextPlacedWithTheTextToolTakesWhatIsTypedNext)
{
    ASSERT_NO_FATAL_FAILURE(review());
    clickVideo(0.5, 0.5); // the screen has the focus, as after any click on the video
    key(Qt::Key_T);
    ASSERT_EQ(screen()->tool(), ReviewUI::AnnotationTool::text);
    clickVideo(0.3, 0.6);

    auto* label = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(label, nullptr) << "the focus stayed on the screen";
    EXPECT_EQ(label->objectName(), "label");
    EXPECT_EQ(label->selectedText(), "Label");
    type("nice swing");
    key(Qt::Key_I, Qt::ControlModifier);
    key(Qt::Key_Return);

    EXPECT_EQ(label->text(), "nice swing");
    EXPECT_EQ(screen()->tool(), ReviewUI::AnnotationTool::select);
    EXPECT_FALSE(screen()->isPlaying());
    EXPECT_FALSE(screen()->playhead().loopIn());
    EXPECT_TRUE(chooser.asked.empty()) << "Ctrl+I opened the video chooser";
    const auto& stored = library().annotationStores().storeFor(swing()).annotations();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().kind, SwingModel::Annotation::Kind::text);
    EXPECT_EQ(stored.front().text, "nice swing");
    EXPECT_NEAR(stored.front().points.at(0).x, 0.3, 0.02);
}

// A drawing made with a tool is named in the inspector and in the drawings list with the words
// the tool's button carries.
TEST_F(ReviewScreenShell, TheInspectorNamesDrawingsInTheToolsWords)
{
    const struct {
        const char* button;
        const char* words;
    } cases[] = {
        {"tool.rect", "Rectangle"}, {"tool.planeLine", "Plane line"}, {"tool.line", "Line"}};
    ASSERT_NO_FATAL_FAILURE(review());
    auto* layer = screen()->findChild<ReviewUI::AnnotationEditingLayer*>();
    auto* shape = screen()->findChild<ReviewUI::PanelSection*>("shapeSection");
    auto* list = screen()->findChild<ReviewUI::AnnotationListSection*>("annotationsSection");
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(list, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        auto* tool = screen()->findChild<QAbstractButton*>(c.button);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->accessibleName(), c.words);
        tool->click();
        QTest::mousePress(layer, Qt::LeftButton, {}, onVideo(0.2, 0.3));
        QTest::mouseMove(layer, onVideo(0.6, 0.7));
        QTest::mouseRelease(layer, Qt::LeftButton, {}, onVideo(0.6, 0.7));
        EXPECT_EQ(shape->title(), c.words);
        ASSERT_GE(list->rowCount(), 1);
        EXPECT_EQ(list->row(list->rowCount() - 1)->text(), QString(c.words) + ", every frame");
    }
}

// The arrows step the swing while the review screen has the focus; the sidebar's list keeps
// them while it has the focus.
TEST_F(ReviewScreenShell, ArrowKeysStepTheScreenOnlyWhileItHasTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(review());
    QTreeView* rows = library().sidebar().view();
    rows->setFocus();
    ASSERT_TRUE(rows->hasFocus());
    key(Qt::Key_Right);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(screen()->playhead().frame(), 0);

    clickVideo(0.5, 0.5);
    key(Qt::Key_Right);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(screen()->playhead().frame(), 11);
    key(Qt::Key_Left);
    EXPECT_EQ(screen()->playhead().frame(), 10);
}

// "Read this session again" hides itself while the read runs. The focus it had goes to the
// panel, not on into the Ball speed field with its text selected: Space, pressed once the read
// is over, plays instead of replacing the value, and going to another swing leaves every typed
// value stored.
TEST_F(ReviewScreenShell, ReadingTheSessionAgainLeavesTheFocusOutOfTheValues)
{
    ASSERT_NO_FATAL_FAILURE(reviewWithTypedSpeeds());
    auto* panel = shotData();
    ASSERT_NE(panel, nullptr);
    auto* readAgain = panel->findChild<QPushButton*>("readAgain");
    ASSERT_NE(readAgain, nullptr);
    screen()->inspector()->reveal(readAgain);
    QTest::mouseClick(readAgain, Qt::LeftButton);
    ASSERT_FALSE(readAgain->isVisible()) << "the read runs";
    EXPECT_EQ(QApplication::focusWidget(), panel);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return readAgain->isVisible(); }));

    EXPECT_FALSE(focusTakesText());
    key(Qt::Key_Space);
    EXPECT_TRUE(screen()->isPlaying());
    EXPECT_EQ(panel->valueField("F-SPEED")->text(), "152.3");
    ASSERT_NO_FATAL_FAILURE(clickSwingRow(2));
    ASSERT_EQ(screen()->swing().id, second->id);
    EXPECT_EQ(storedValue("F-SPEED"), "152.3");
    EXPECT_EQ(storedValue("F-CLUB"), "101.2");
}

// A cleared value submitted with Return empties its row, which keeps the focus: it never goes
// into the next value (Club speed) with its text selected, and Club speed stays.
TEST_F(ReviewScreenShell, AClearedValueLeavesTheFocusOutOfTheNextValue)
{
    ASSERT_NO_FATAL_FAILURE(reviewWithTypedSpeeds());
    auto* panel = shotData();
    ASSERT_NE(panel, nullptr);
    ASSERT_NO_FATAL_FAILURE(clearAndSubmit(panel->valueField("F-SPEED")));
    EXPECT_EQ(storedValue("F-SPEED"), std::nullopt);

    // The row stays, empty, with the focus: nothing moves it into the next value.
    EXPECT_EQ(QApplication::focusWidget(), panel->valueField("F-SPEED"));
    EXPECT_EQ(panel->valueField("F-SPEED")->text(), "");
    ASSERT_NO_FATAL_FAILURE(clickSwingRow(2));
    EXPECT_EQ(storedValue("F-CLUB"), "101.2");
}

// Escape closes an open drop-down list of the drawing's inspector and does nothing else: the
// drawing stays selected with its editor, as the arrows move in the list and step no frame. The
// next Escape leaves the drawing.
TEST_F(ReviewScreenShell, EscapeClosingADropDownListKeepsTheDrawingSelected)
{
    ASSERT_NO_FATAL_FAILURE(review());
    clickVideo(0.5, 0.5);
    key(Qt::Key_N);
    auto* layer = screen()->findChild<ReviewUI::AnnotationEditingLayer*>();
    QTest::mousePress(layer, Qt::LeftButton, {}, onVideo(0.2, 0.3));
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(layer, onVideo(0.2 + 0.5 * i / 6, 0.3 + 0.3 * i / 6));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, onVideo(0.7, 0.6));
    const auto selected = screen()->selectedAnnotationID();
    ASSERT_TRUE(selected);

    for (const char* name : {"colour", "visibleOn"}) {
        SCOPED_TRACE(name);
        auto* list = screen()->inspector()->findChild<QComboBox*>(name);
        ASSERT_NE(list, nullptr);
        screen()->inspector()->reveal(list);
        QTest::mouseClick(list, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        key(Qt::Key_Down);
        key(Qt::Key_Right);
        EXPECT_EQ(screen()->playhead().frame(), 0);
        key(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_EQ(screen()->selectedAnnotationID(), selected);
        EXPECT_TRUE(list->isVisible()) << "the drawing's editor stays";
    }
    key(Qt::Key_Escape);
    EXPECT_FALSE(screen()->selectedAnnotationID());
}

// A swing row from a phone or a damaged library may hold any frames; the export sheet offers
// the whole swing, which for such a row reaches the end of what its fields hold instead of a
// span wrapped around to a few frames or to a negative one.
// A swing from the phone whose video no sync has brought yet: its screen and its key frames say
// that the video has not arrived and how it comes, with no error and no word of missing body
// tracking; once the video is there, the screen plays it.
TEST_F(ReviewScreenShell, ASwingWaitingForItsVideoSaysSoUntilItArrives)
{
    window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    reviewed = addSessionWithSwing();
    stampedByPhone({"swing", "session"});
    const fs::path proxy = App::AppEnvironment::current()->libraryRoot() / swing().proxyPath;
    fs::remove(proxy);
    ASSERT_NE(reloadedAndSelected(), nullptr);
    const QString title = "Waiting for the video";
    const QString text = "This swing's video has not arrived from your iPhone yet. Keep the phone "
                         "nearby and choose Sync with iPhone… in the File menu to bring it over.";

    auto* waiting = screen()->findChild<QWidget*>("videoWaiting");
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_EQ(textOf(*waiting, "videoWaitingTitle"), title);
    EXPECT_EQ(textOf(*waiting, "videoWaitingText"), text);
    const QRect place(waiting->mapTo(screen()->videoSurface(), QPoint(0, 0)), waiting->size());
    EXPECT_TRUE(screen()->videoSurface()->rect().contains(place));
    EXPECT_FALSE(screen()->findChild<QWidget*>("transportBar")->isEnabled());

    screen()->findChild<QAction*>("keyFramesAction")->trigger();
    auto* sheet = window->findChild<ReviewUI::KeyFrameSheet*>();
    ASSERT_NE(sheet, nullptr);
    auto* keyFrames = window->findChild<App::KeyFrameCoordinator*>();
    ASSERT_NE(keyFrames, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !keyFrames->isLoading(); }));
    QApplication::processEvents();
    EXPECT_FALSE(keyFrames->errorMessage());
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    auto* face = sheet->findChild<QWidget*>("waitingFace");
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->isVisible());
    EXPECT_EQ(textOf(*face, "emptyTitle"), title);
    EXPECT_EQ(textOf(*face, "emptyText"), text);
    EXPECT_FALSE(sheet->findChild<QWidget*>("emptyFace")->isVisible());
    EXPECT_FALSE(sheet->findChild<QPushButton*>("saveButton")->isEnabled());
    sheet->reject();
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return window->findChild<ReviewUI::KeyFrameSheet*>() == nullptr; }));

    // Its recording is not on this computer either: nothing to export from yet.
    screen()->findChild<QAction*>("exportAction")->trigger();
    auto* exportSheet = window->findChild<ReviewUI::ExportSheet*>();
    ASSERT_NE(exportSheet, nullptr);
    auto* exporter = window->findChild<App::ExportCoordinator*>();
    ASSERT_NE(exporter, nullptr);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return exporter->resolvedSource().has_value(); }));
    QApplication::processEvents();
    EXPECT_EQ(textOf(*exportSheet, "sourceWarning"), text);
    EXPECT_FALSE(exportSheet->findChild<QPushButton*>("exportButton")->isEnabled());
    exportSheet->reject();
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return window->findChild<ReviewUI::ExportSheet*>() == nullptr; }));

    // A sync brings the video; the library reloads and the screen plays it.
    fs::copy_file(swingMovie(), proxy);
    library().model().reload();
    QApplication::processEvents();
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->findChild<QWidget*>("videoWaiting"), nullptr);
    EXPECT_TRUE(screen()->findChild<QWidget*>("transportBar")->isEnabled());
    EXPECT_TRUE(
        screen()->player().waitUntilReady(std::chrono::milliseconds(AppTestSupport::hangMs)));
}

// Only a swing whose video a phone holds waits for it: one the phone made, also once tagged
// here. A swing imported on this computer whose movie is gone is never said to come from a
// phone.
TEST_F(ReviewScreenShell, OnlyASwingFromThePhoneWaitsForItsVideo)
{
    const struct {
        const char* name;
        std::vector<std::string> stampedByPhone;
        bool waits;
    } cases[] = {
        {"imported on this computer", {}, false},
        {"from the phone", {"swing", "session"}, true},
        {"from the phone, tagged here", {"session"}, true},
    };
    window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reviewed = addSessionWithSwing();
        stampedByPhone(c.stampedByPhone);
        fs::remove(App::AppEnvironment::current()->libraryRoot() / swing().proxyPath);
        ASSERT_NE(reloadedAndSelected(), nullptr);
        EXPECT_EQ(screen()->findChild<QWidget*>("videoWaiting") != nullptr, c.waits);
        EXPECT_EQ(screen()->findChild<QWidget*>("videoMissing") != nullptr, !c.waits);
    }
}

// A swing imported on this computer whose movie is gone says so where the picture would be, and
// where the movie was looked for; nothing that needs the movie is offered, as the picture keys
// are not: its key frames, its export (by the toolbar and by Ctrl+E), compare and the drawing
// tools (the palette, its letters, the layers drawn on the picture, placing the shaft and
// marking the screen's fields) and detecting its body are off, and trying them opens nothing and
// alerts nothing. Asking a coach, whose stills are pulled from the movie, is off too. The
// buttons that are off look off: play, the steps, the loop, the marker and the commands are
// drawn in the disabled text's grey, not in the black of a button ready to use. Once the file
// is back, the swing selected again plays, and every one of them is on, looks it, and works.
TEST_F(ReviewScreenShell, ASwingWhoseMovieIsGoneSaysSoUntilItComesBack)
{
    window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    reviewed = addSessionWithSwing();
    // A drawing stored with the swing, across the picture's top, middle and bottom.
    App::AppEnvironment::current()->swings().update(swing().id, [](SwingModel::SwingRecord& s) {
        s.annotations.annotations = {line(0.2), line(0.5), line(0.8)};
    });
    const fs::path proxy = App::AppEnvironment::current()->libraryRoot() / swing().proxyPath;
    fs::remove(proxy);
    ASSERT_NE(reloadedAndSelected(), nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    auto* missing = screen()->findChild<QWidget*>("videoMissing");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isVisible());
    // Nothing is drawn over the screen that says so: it is all greys (the dark area, its
    // light words), not one pixel of the drawing's colour.
    const QImage seen = screen()->videoSurface()->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) {
            const QColor c = seen.pixelColor(x, y);
            coloured += std::max({c.red(), c.green(), c.blue()}) -
                            std::min({c.red(), c.green(), c.blue()}) >
                        40;
        }
    EXPECT_EQ(coloured, 0) << "a drawing is drawn over the missing-video screen";
    EXPECT_EQ(textOf(*missing, "videoMissingTitle"), "The video is missing");
    EXPECT_EQ(textOf(*missing, "videoMissingText").toStdString(),
              "This swing's video is not in the library. It was looked for at \u201C" +
                  proxy.string() +
                  "\u201D. Put the file back there and select the swing again to watch it.");
    const QRect place(missing->mapTo(screen()->videoSurface(), QPoint(0, 0)), missing->size());
    EXPECT_TRUE(screen()->videoSurface()->rect().contains(place));
    EXPECT_EQ(screen()->findChild<QWidget*>("videoWaiting"), nullptr);

    const char* const commands[] = {"keyFramesAction", "exportAction", "compareAction",
                                    "askCoachAction"};
    const auto toolbar = [&] { return screen()->findChild<QToolBar*>("playerToolbar"); };
    // Every control that needs the movie, by what the golfer would call it, and whether it is
    // on: the transport bar and filmstrip, each command's action and its toolbar button, the
    // palette with each tool's button, every layer over the picture, and the inspector's
    // controls that read or draw on it (detecting the body, placing the shaft, marking the
    // screen's fields by hand).
    const auto needingTheMovie = [&] {
        std::vector<std::pair<std::string, bool>> controls;
        for (const char* name : {"transportBar", "filmstrip"})
            controls.emplace_back(name, screen()->findChild<QWidget*>(name)->isEnabled());
        for (const char* name : commands) {
            auto* action = screen()->findChild<QAction*>(name);
            controls.emplace_back(name, action->isEnabled());
            controls.emplace_back(std::string(name) + "'s button",
                                  toolbar()->widgetForAction(action)->isEnabled());
        }
        auto* palette = screen()->findChild<ReviewUI::AnnotationToolPalette*>();
        controls.emplace_back("tool palette", palette->isEnabled());
        for (const auto tool : ReviewUI::allAnnotationTools)
            controls.emplace_back(std::string(ReviewUI::title(tool)) + " tool",
                                  palette->button(tool)->isEnabled());
        for (QWidget* layer :
             {static_cast<QWidget*>(screen()->findChild<ReviewUI::AnnotationEditingLayer*>()),
              static_cast<QWidget*>(screen()->findChild<ReviewUI::ShaftPlacementLayer*>()),
              static_cast<QWidget*>(screen()->findChild<ReviewUI::SimProfileLayer*>())})
            controls.emplace_back(layer->metaObject()->className(), layer->isEnabled());
        for (const char* name : {"detectPose", "placeShaft", "drawByHand", "editLayout"})
            controls.emplace_back(name, screen()->findChild<QWidget*>(name)->isEnabled());
        return controls;
    };
    const auto sheetOpen = [&] {
        return window->findChild<ReviewUI::KeyFrameSheet*>() ||
               window->findChild<ReviewUI::ExportSheet*>() ||
               window->findChild<ReviewUI::ComparisonPicker*>() ||
               window->findChild<ReviewUI::CoachingSheet*>();
    };
    // The darkest pixel where each button draws its symbol (the icon's square in its middle,
    // clear of the button's border): the symbol's own colour.
    const auto symbolInks = [&] {
        std::vector<std::pair<std::string, QAbstractButton*>> buttons;
        for (const char* name :
             {"playPauseButton", "stepBackButton", "stepForwardButton", "stepBackTenButton",
              "stepForwardTenButton", "loopButton", "addMarkerButton"})
            buttons.emplace_back(name, screen()->findChild<QAbstractButton*>(name));
        for (const char* name : commands)
            buttons.emplace_back(name, qobject_cast<QAbstractButton*>(toolbar()->widgetForAction(
                                           screen()->findChild<QAction*>(name))));
        std::vector<std::pair<std::string, int>> inks;
        for (const auto& [name, button] : buttons) {
            QRect square(QPoint(0, 0), button->iconSize());
            square.moveCenter(button->rect().center());
            const QImage seen = button->grab(square).toImage();
            int darkest = 255;
            for (int y = 0; y < seen.height(); ++y)
                for (int x = 0; x < seen.width(); ++x)
                    darkest = std::min(darkest, qGray(seen.pixel(x, y)));
            inks.emplace_back(name, darkest);
        }
        return inks;
    };
    const int offInk =
        qGray(screen()->palette().color(QPalette::Disabled, QPalette::ButtonText).rgb());
    const int onInk =
        qGray(screen()->palette().color(QPalette::Active, QPalette::ButtonText).rgb());
    ASSERT_GT(offInk - onInk, 60) << "the palette tells an off button from an on one";
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        screen()->setFocus();
        QTest::keyClick(screen(), key, modifiers);
        QApplication::processEvents();
    };
    const auto lineKey = Qt::Key(Qt::Key_A + (ReviewUI::key(ReviewUI::AnnotationTool::line) - 'a'));

    for (const auto& [name, on] : needingTheMovie())
        EXPECT_FALSE(on) << name << " is on while the movie is missing";
    // Drawn in the off grey (a border may be lighter, never darker than it).
    for (const auto& [name, ink] : symbolInks())
        EXPECT_GE(ink, offInk - 8) << name << " looks ready while the movie is missing";
    // Every way in does nothing: the buttons, Ctrl+E, a tool's button and its letter.
    for (const char* name : commands) {
        SCOPED_TRACE(name);
        QTest::mouseClick(toolbar()->widgetForAction(screen()->findChild<QAction*>(name)),
                          Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(sheetOpen());
    }
    press(Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(sheetOpen()) << "Ctrl+E";
    QTest::mouseClick(screen()->findChild<ReviewUI::AnnotationToolPalette*>()->button(
                          ReviewUI::AnnotationTool::line),
                      Qt::LeftButton);
    press(lineKey);
    EXPECT_EQ(screen()->tool(), ReviewUI::AnnotationTool::select);
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);

    // The file is put back; the swing, selected again, plays and offers them all, and they work.
    fs::copy_file(swingMovie(), proxy);
    library().model().setSelection(SwingModel::LibrarySelection::forSession(swing().sessionID));
    QApplication::processEvents();
    library().model().setSelection(SwingModel::LibrarySelection::forSwing(swing().id));
    QApplication::processEvents();
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->findChild<QWidget*>("videoMissing"), nullptr);
    EXPECT_TRUE(
        screen()->player().waitUntilReady(std::chrono::milliseconds(AppTestSupport::hangMs)));
    for (const auto& [name, on] : needingTheMovie())
        EXPECT_TRUE(on) << name << " is off with the movie back";
    for (const auto& [name, ink] : symbolInks()) {
        if (name != "loopButton") { // off until a loop is set
            EXPECT_LE(ink, onInk + 8) << name << " looks off with the movie back";
        }
    }
    press(lineKey);
    EXPECT_EQ(screen()->tool(), ReviewUI::AnnotationTool::line);
    press(Qt::Key_E, Qt::ControlModifier);
    auto* exportSheet = window->findChild<ReviewUI::ExportSheet*>();
    ASSERT_NE(exportSheet, nullptr) << "Ctrl+E";
    exportSheet->reject();
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return window->findChild<ReviewUI::ExportSheet*>() == nullptr; }));
    screen()->findChild<QAction*>("keyFramesAction")->trigger();
    auto* keyFrames = window->findChild<ReviewUI::KeyFrameSheet*>();
    ASSERT_NE(keyFrames, nullptr);
    keyFrames->reject();
    screen()->findChild<QAction*>("compareAction")->trigger();
    auto* picker = window->findChild<ReviewUI::ComparisonPicker*>();
    ASSERT_NE(picker, nullptr);
    picker->reject();
}

TEST_F(ReviewScreenShell, TheExportSheetOffersTheWholeSwingWhateverItsStoredFrames)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    constexpr int fieldMost = std::numeric_limits<int>::max();
    const struct {
        const char* name;
        std::int64_t start;
        std::int64_t end;
        int lastFrame;
    } cases[] = {
        {"ends on the largest frame there is", 0, most, fieldMost},
        {"spans the whole range", least, most, fieldMost},
        {"ends before it starts", most, least, -fieldMost},
        {"lies before the recording's start", -100, -50, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        App::AppEnvironment::setCurrent(nullptr);
        ASSERT_NO_FATAL_FAILURE(review([&](App::AppEnvironment& environment) {
            environment.swings().update(swing().id, [&](SwingModel::SwingRecord& s) {
                s.sourceStartFrame = c.start;
                s.sourceEndFrame = c.end;
            });
        }));
        screen()->findChild<QAction*>("exportAction")->trigger();
        auto* sheet = window->findChild<ReviewUI::ExportSheet*>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->findChild<QSpinBox*>("firstFrame")->value(), 0);
        EXPECT_EQ(sheet->findChild<QSpinBox*>("lastFrame")->value(), c.lastFrame);
        sheet->reject();
    }
}

// The real window in the program's own style, painted while every one of Qt's shared threads is
// held by other work: the review screen of a swing, each sheet it opens (its export, key frames,
// comparison picker) and the screen of its session. None waits for those threads, whatever
// controls it shows.
TEST_F(ReviewScreenShell, EveryScreenPaintsWhileQtsSharedThreadsAreAllBusy)
{
    ScreenTest::ProgramStyle style;
    ASSERT_NO_FATAL_FAILURE(review());
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return screen()->videoSurface()->paintedFrame().has_value(); }));
    const auto paintsWhileHeld = [](QWidget& shown) {
        ScreenTest::settle();
        // Painted afresh: Fusion keeps some pictures it painted once.
        QPixmapCache::clear();
        ScreenTest::HeldImageThreads held(std::chrono::seconds(30));
        const QImage shot = shown.grab().toImage();
        return held.release() && !shot.isNull();
    };
    EXPECT_TRUE(paintsWhileHeld(*window)) << "the review screen";
    const struct {
        const char* name;
        const char* action;
        std::function<QDialog*()> sheet;
    } sheets[] = {
        {"the export sheet", "exportAction",
         [&] { return window->findChild<ReviewUI::ExportSheet*>(); }},
        {"the key frame sheet", "keyFramesAction",
         [&] { return window->findChild<ReviewUI::KeyFrameSheet*>(); }},
        {"the comparison picker", "compareAction",
         [&] { return window->findChild<ReviewUI::ComparisonPicker*>(); }},
    };
    for (const auto& c : sheets) {
        SCOPED_TRACE(c.name);
        screen()->findChild<QAction*>(c.action)->trigger();
        QDialog* sheet = c.sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(paintsWhileHeld(*sheet));
        EXPECT_TRUE(paintsWhileHeld(*window)) << "the window under it";
        sheet->reject();
        ASSERT_TRUE(AppTestSupport::waitUntil([&] { return c.sheet() == nullptr; }));
    }
    library().model().setSelection(SwingModel::LibrarySelection::forSession(swing().sessionID));
    EXPECT_TRUE(paintsWhileHeld(*window)) << "the session's screen";
}

} // namespace

// While a swing waits for its video, or its movie is gone from the library, the keys do nothing
// the disabled transport bar and filmstrip would: no frame is stepped to, played, timed, looped,
// marked or pinned on a picture nobody can see. The screen's other keys still reach it.
TEST_F(ReviewScreenShell, TheKeysOfASwingWithoutItsVideoLeaveItAsItIs)
{
    window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    const struct {
        const char* name;
        std::vector<std::string> stampedByPhone;
        const char* notice;
    } situations[] = {
        {"waiting for the phone", {"swing", "session"}, "videoWaiting"},
        {"movie gone from this computer", {}, "videoMissing"},
    };
    for (const auto& situation : situations) {
        SCOPED_TRACE(situation.name);
        reviewed = addSessionWithSwing();
        stampedByPhone(situation.stampedByPhone);
        auto environment = App::AppEnvironment::current();
        fs::remove(environment->libraryRoot() / swing().proxyPath);
        const std::string now = Persistence::Timestamp::now();
        environment->markers().save(SwingModel::MarkerRecord(SwingModel::Uuid::random(), swing().id,
                                                             30, "Impact", now, now, std::nullopt));
        library().model().reload();
        library().model().setSelection(SwingModel::LibrarySelection::forSwing(swing().id));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_NE(screen(), nullptr);
        ASSERT_NE(screen()->findChild<QWidget*>(situation.notice), nullptr);
        screen()->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), screen());
        const auto markers = environment->markers().fetchAll(swing().id);
        ASSERT_EQ(markers.size(), 1u);
        // What the golfer sees of the swing and what is stored with it.
        const auto shown = [&] {
            const auto& playhead = screen()->playhead();
            return std::make_tuple(playhead.frame(), screen()->isPlaying(),
                                   playhead.speed().label(), playhead.loopIn(), playhead.loopOut(),
                                   playhead.isLooping(), textOf(*screen(), "readout").toStdString(),
                                   screen()->liveAnnotations().size(),
                                   environment->markers().fetchAll(swing().id).size());
        };
        // A speed both "slower" and "faster" would change.
        const auto speed = screen()->playhead().speed().slower();

        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } keys[] = {
            {"next frame", Qt::Key_Right, Qt::NoModifier},
            {"forward ten frames", Qt::Key_Right, Qt::ShiftModifier},
            {"previous frame", Qt::Key_Left, Qt::NoModifier},
            {"back ten frames", Qt::Key_Left, Qt::ShiftModifier},
            {"play", Qt::Key_Space, Qt::NoModifier},
            {"slower", Qt::Key_BracketLeft, Qt::NoModifier},
            {"faster", Qt::Key_BracketRight, Qt::NoModifier},
            {"loop start", Qt::Key_I, Qt::NoModifier},
            {"loop end", Qt::Key_O, Qt::NoModifier},
            {"looping", Qt::Key_L, Qt::NoModifier},
            {"add a marker", Qt::Key_M, Qt::NoModifier},
            {"jump to marker 1", Qt::Key_1, Qt::NoModifier},
            {"pin this frame", Qt::Key_K, Qt::NoModifier},
        };
        for (const auto& k : keys) {
            SCOPED_TRACE(k.name);
            // Each key is judged alone, from a frame that every step and jump would leave.
            screen()->pauseIfPlaying();
            screen()->clearLoop();
            screen()->setSpeed(speed);
            screen()->seek(5);
            QApplication::processEvents();
            const auto before = shown();
            ASSERT_EQ(std::get<0>(before), 5);
            key(k.key, k.modifiers);
            QApplication::processEvents();
            EXPECT_EQ(shown(), before);
        }
        library().annotationStores().flushPending();
        EXPECT_TRUE(environment->swings().fetch(swing().id)->annotations.annotations.empty())
            << "a still was stored with the swing";

        // The keys reach the screen all the same: "?" lists them.
        key(Qt::Key_Question, Qt::ShiftModifier);
        ASSERT_TRUE(screen()->showsShortcuts());
        QTest::keyClick(screen()->shortcutsSheet(), Qt::Key_Escape);
        EXPECT_FALSE(screen()->showsShortcuts());
    }
}

// The pose section's session button offers the other swings of the session that have no body
// tracking, never the swing on screen (it has its own button), and detects just those; with no
// other swing to detect there is no such button.
TEST_F(ReviewScreenShell, TheSessionPoseButtonOffersOnlyTheOtherSwings)
{
    window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    auto* pose = window->findChild<App::PoseCoordinator*>();
    ASSERT_NE(pose, nullptr);
    const struct {
        const char* name;
        int swings;
        bool shownTracked;
        QString offer;
    } cases[] = {
        {"one untracked swing", 1, false, ""},
        {"two untracked swings", 2, false, "Detect the other swing in this session"},
        {"three untracked swings", 3, false, "Detect the other 2 swings in this session"},
        {"three swings, the one on screen tracked", 3, true,
         "Detect the other 2 swings in this session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = App::AppEnvironment::current();
        reviewed = addSessionWithSwing();
        for (int ordinal = 1; ordinal < c.swings; ++ordinal) {
            auto other = swing();
            other.id = SwingModel::Uuid::random();
            other.ordinal = ordinal;
            other.proxyPath = "Media/" + other.id + "/proxy.mov";
            environment->swings().save(other);
            fs::create_directories(environment->mediaFolder() / other.id);
            std::ofstream(environment->mediaFolder() / other.id / "proxy.mov") << "p";
        }
        if (c.shownTracked) {
            auto track = SwingFixture::track(false);
            track.swingID = swing().id;
            track.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
            Persistence::PoseRepository(environment->database()).save(track);
        }
        ASSERT_NE(reloadedAndSelected(), nullptr);
        auto* offer = screen()->findChild<QPushButton*>("detectAllPoses");
        ASSERT_NE(offer, nullptr);
        // Counted on a worker: the offer comes once the other swings' tracks are read.
        AppTestSupport::waitUntil(
            [&] { return offer->isVisibleTo(screen()) && offer->text() == c.offer; },
            c.offer.isEmpty() ? 300 : AppTestSupport::hangMs);
        EXPECT_EQ(offer->isVisibleTo(screen()), !c.offer.isEmpty());
        if (c.offer.isEmpty())
            continue;
        EXPECT_EQ(offer->text().toStdString(), c.offer.toStdString());
        screen()->inspector()->reveal(offer);
        QTest::mouseClick(offer, Qt::LeftButton);
        ASSERT_TRUE(pose->batch().has_value());
        EXPECT_EQ(pose->batch()->total, c.swings - 1);
        pose->waitForTasks();
    }
}

// A swing longer than a library keeps the body of (a 70 s recording at 240 frames a second, cut
// as one swing) is never tracked, and that is said, not taken for work left or for a failure:
// its pose panel says why in the detector's own sentence with detection off, the other swing's
// panel does not offer it, nothing alerts, and its session, whose screen shows no numbers, is
// done: the next start queues nothing. The limit is judged on the swing's stored frames, so a
// one-second movie stands in for the recording.
TEST_F(ReviewScreenShell, ASwingTooLongToTrackSaysSoAndIsNoWorkLeft)
{
    window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    reviewed = addSessionWithSwing();
    auto environment = App::AppEnvironment::current();
    environment->swings().update(swing().id, [](SwingModel::SwingRecord& s) {
        s.sourceEndFrame = s.sourceStartFrame + 16800 - 1;
    });
    fs::copy_file(swingMovie(), environment->libraryRoot() / swing().proxyPath,
                  fs::copy_options::overwrite_existing);
    environment->sessions().update(swing().sessionID, [&](SwingModel::SessionRecord& s) {
        s.simProfile = SwingModel::SimProfile("Range", swing().displaySize, {});
    });
    // Another swing of the session, tracked already.
    auto other = swing();
    other.id = SwingModel::Uuid::random();
    other.ordinal = 1;
    other.sourceEndFrame = other.sourceStartFrame + 59;
    other.proxyPath = "Media/" + other.id + "/proxy.mov";
    environment->swings().save(other);
    fs::create_directories(environment->mediaFolder() / other.id);
    fs::copy_file(swingMovie(), environment->libraryRoot() / other.proxyPath);
    auto track = SwingFixture::track(false);
    track.swingID = other.id;
    track.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
    Persistence::PoseRepository(environment->database()).save(track);

    // The next start, watched from before it looks for unfinished sessions.
    window.reset();
    environment.reset();
    App::AppEnvironment::setCurrent(nullptr);
    struct QueueWatch : QObject {
        App::MainWindow* window = nullptr;
        std::string sessionID;
        bool watching = false;
        bool queued = false;
        bool eventFilter(QObject*, QEvent*) override
        {
            App::LibraryView* view = window ? window->root().libraryView() : nullptr;
            if (view && !watching) {
                watching = true;
                auto& analysis = view->analysis();
                connect(&analysis, &App::SessionAnalysis::queueChanged, this,
                        [this, &analysis] { queued = queued || analysis.isPending(sessionID); });
            }
            return false;
        }
    } watch;
    watch.sessionID = swing().sessionID;
    qApp->installEventFilter(&watch);
    window = std::make_unique<App::MainWindow>(services());
    watch.window = window.get();
    window->show();
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return window->root().state() != RootView::State::opening; }));
    ASSERT_EQ(window->root().state(), RootView::State::open);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] {
            return !library().analysis().isTaskRunning() && library().analysis().queue().empty();
        },
        30000));
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(watch.watching);
    EXPECT_FALSE(watch.queued) << "the session was queued again at the start";

    const std::string tooLong =
        "The swing is too long to track: it has 16800 frames, and a library keeps the body of a "
        "swing of at most 14400 frames (a minute at 240 frames a second).";
    ASSERT_NE(reloadedAndSelected(), nullptr);
    auto* detect = screen()->findChild<QPushButton*>("detectPose");
    ASSERT_NE(detect, nullptr);
    EXPECT_EQ(textOf(*screen(), "poseSummary").toStdString(), tooLong);
    EXPECT_TRUE(detect->isVisibleTo(screen()));
    EXPECT_FALSE(detect->isEnabled());
    // The sections drawn from the pose say why there is none, never to detect it.
    const auto shown = [&](const char* name) {
        auto* label = screen()->findChild<QLabel*>(name);
        return label && label->isVisibleTo(screen()) ? label->text().toStdString() : "(hidden)";
    };
    EXPECT_EQ(shown("guidesHint"),
              "Guides are drawn from the body pose, and this swing is too long to track.");
    EXPECT_EQ(shown("positionsEmpty"),
              "These are found from the body pose, and this swing is too long to track.");
    EXPECT_FALSE(screen()->findChild<QPushButton*>("detectAllPoses")->isVisibleTo(screen()));
    screen()->inspector()->reveal(detect);
    QTest::mouseClick(detect, Qt::LeftButton);
    QApplication::processEvents();
    auto* pose = window->findChild<App::PoseCoordinator*>();
    ASSERT_NE(pose, nullptr);
    pose->waitForTasks();
    QApplication::processEvents();
    EXPECT_EQ(pose->errorMessage(), std::nullopt);
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    EXPECT_EQ(textOf(*screen(), "poseSummary").toStdString(), tooLong);

    // The other swing's panel offers no detection of it.
    library().model().setSelection(SwingModel::LibrarySelection::forSwing(other.id));
    QApplication::processEvents();
    ASSERT_NE(screen(), nullptr);
    EXPECT_TRUE(textOf(*screen(), "poseSummary").startsWith("Found in "));
    EXPECT_EQ(shown("guidesHint"), "(hidden)");
    // Counted on a worker: a while of the event loop gives it every chance to come.
    EXPECT_FALSE(AppTestSupport::waitUntil(
        [&] { return screen()->findChild<QPushButton*>("detectAllPoses")->isVisibleTo(screen()); },
        300));
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
}

// The sidebar and the inspector call the camera by one name: a swing whose camera is not set
// reads "camera not set" in its row while the inspector's "Camera" picker reads "Not set", and
// once the golfer picks one there, the row names it as the picker does.
TEST_F(ReviewScreenShell, TheSidebarAndTheInspectorNameTheCameraAlike)
{
    window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    reviewed = addSessionWithSwing();
    ASSERT_NE(reloadedAndSelected(), nullptr);
    const auto rowSays = [&] {
        return SidebarRows::row(*library().sidebar().model(), 1, 1)
            .data(ReviewUI::LibraryTreeModel::detailRole)
            .toString()
            .toStdString();
    };
    auto* camera = screen()->findChild<QComboBox*>("cameraPicker");
    ASSERT_NE(camera, nullptr);
    QLabel* title = nullptr;
    for (auto* label : screen()->findChildren<QLabel*>())
        if (label->buddy() == camera)
            title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Camera");
    EXPECT_EQ(camera->currentText(), "Not set");
    EXPECT_EQ(rowSays(), "60 frames · 60 fps · camera not set");

    camera->setCurrentIndex(camera->findText("Face on"));
    emit camera->activated(camera->currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(rowSays(), "60 frames · 60 fps · face on");
}

// The background tracking that finds nobody in the swing on screen says so there as soon as it
// has stored it: the body pose section no longer says "Nothing detected yet." beside Detect
// Pose, the same screen showing the stored result without the swing being chosen again.
TEST_F(ReviewScreenShell, TheSwingOnScreenShowsWhatTheBackgroundTrackingStored)
{
    const fs::path dark = MediaFixtures::sharedFixture(
        "shell black swing 320x240 60", "mov", [](const fs::path& out) {
            MediaFixtures::ffmpeg("-f lavfi -i color=c=black:s=320x240:r=60:d=1 -c:v libx264 "
                                  "-pix_fmt yuv420p",
                                  out);
        });
    ASSERT_NO_FATAL_FAILURE(review([&](App::AppEnvironment& environment) {
        fs::copy_file(dark, environment.libraryRoot() / swing().proxyPath,
                      fs::copy_options::overwrite_existing);
    }));
    ReviewUI::PlayerView* shown = screen();
    EXPECT_EQ(textOf(*shown, "poseSummary"), "Nothing detected yet.");

    auto& analysis = library().analysis();
    analysis.analyse(swing().sessionID, [this] { library().model().reload(); });
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return !analysis.isTaskRunning() && !analysis.isPending(swing().sessionID); }));
    QApplication::processEvents();
    const auto stored = Persistence::PoseRepository(App::AppEnvironment::current()->database())
                            .fetch(swing().id, ZuruvEri::PoseDetector::modelIdentifier);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->detectedFrameCount, 0);

    EXPECT_EQ(screen(), shown) << "the swing's screen was made again";
    EXPECT_EQ(textOf(*shown, "poseSummary"), "No body found in this swing.");
    EXPECT_EQ(shown->findChild<QPushButton*>("detectPose")->text(), "Detect Again");
}

// The session summary tells a swing tracked without a body found from one never tracked: each
// tracked swing whose body section says "No body found in this swing." counts among the swings
// no body was found in, not among those the body was not tracked in.
TEST_F(ReviewScreenShell, TheSessionSummaryTellsNoBodyFoundFromNotTracked)
{
    window = openWindow();
    ASSERT_EQ(window->root().state(), RootView::State::open);
    QApplication::processEvents();
    library().analysis().cancel();
    reviewed = addSessionWithSwing();
    auto environment = App::AppEnvironment::current();
    // Three more swings of the session, tracked without a body found on any frame.
    for (int ordinal = 1; ordinal <= 3; ++ordinal) {
        auto other = swing();
        other.id = SwingModel::Uuid::random();
        other.ordinal = ordinal;
        other.proxyPath = "Media/" + other.id + "/proxy.mov";
        environment->swings().save(other);
        auto nobody = SwingFixture::track(false);
        nobody.swingID = other.id;
        nobody.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
        for (auto& frame : nobody.frames)
            frame.joints.clear();
        nobody.detectedFrameCount = 0;
        Persistence::PoseRepository(environment->database()).save(nobody);
    }
    library().model().reload();
    library().model().setSelection(SwingModel::LibrarySelection::forSession(swing().sessionID));
    QApplication::processEvents();
    ASSERT_NE(library().detail(), nullptr);
    std::vector<std::string> headlines;
    for (auto* label : library().detail()->findChildren<QLabel*>("findingHeadline"))
        headlines.push_back(label->text().toStdString());
    EXPECT_EQ(headlines,
              (std::vector<std::string>{"4 of 4 swings had no strike the app could hear.",
                                        "The body was not tracked in 1 of 4 swings.",
                                        "No body was found in 3 of 4 swings.",
                                        "Filmed at 60 frames a second."}));
}
