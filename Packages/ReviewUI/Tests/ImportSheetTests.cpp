#include "MediaFixtures.h"
#include "NumberedPictures.h"
#include "ScreenTestSupport.h"
#include "SlowFile.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/ImportCandidates.h"
#include "ReviewUI/ImportSheet.h"
#include "ReviewUI/VideoSurface.h"
#include "ZuruvEri/FrameAccuratePlayer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <regex>

using MediaFixtures::Sound;
using ReviewUI::ImportCandidates;
using ReviewUI::ImportSheet;
using ScreenTest::shown;
using ScreenTest::textOf;
using ScreenTest::waitUntil;
using SwingModel::SwingToImport;

namespace {

using Range = ImportCandidates::Range;

/// Three strikes at 30 fps, the middle one a dull thud on the mat: frames 10, 49 and 88.
std::filesystem::path threeStrikes()
{
    return MediaFixtures::sharedFixture("libscreens three strikes v1", "mov", [](const auto& p) {
        MediaFixtures::strikeMovie(
            p, {{Sound::ball, 0.35}, {Sound::mat, 1.65}, {Sound::ball, 2.95}}, 4);
    });
}

class ImportSheetTest : public ::testing::Test {
protected:
    MediaFixtures::TempFolder folder;
    std::vector<std::pair<std::string, std::vector<SwingToImport>>> imports;
    int cancels = 0;

    std::unique_ptr<ImportSheet> open(const std::filesystem::path& url)
    {
        auto sheet = std::make_unique<ImportSheet>(
            url,
            [this](const std::string& title, std::vector<SwingToImport> swings) {
                imports.emplace_back(title, std::move(swings));
            },
            [this] { ++cancels; });
        sheet->show();
        EXPECT_TRUE(waitUntil([&] { return sheet->isSettled(); }));
        return sheet;
    }

    /// Opens `movie` (`pictures` numbered pictures, each its own frame): the sheet says
    /// `sourceLine`, and as the slider is dragged over every frame, frame n shows picture n.
    void expectAFrameForEachPicture(const std::filesystem::path& movie, int pictures,
                                    const std::string& sourceLine);
    void expectEveryPictureInTurn(const std::filesystem::path& movie, int pictures,
                                  const std::string& sourceLine, int last);

    static QPushButton* importButton(const ImportSheet& sheet)
    {
        return sheet.findChild<QPushButton*>("importButton");
    }
    static std::vector<QWidget*> rows(const ImportSheet& sheet)
    {
        QApplication::processEvents(); // rows added to a shown sheet show on the next turn
        std::vector<QWidget*> out;
        for (auto* w : sheet.findChildren<QWidget*>("candidateRow"))
            if (!w->property("candidateID").isNull() && shown(w))
                out.push_back(w);
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return out;
    }
};

TEST_F(ImportSheetTest, ProposesOneSwingPerStrikeAndLeavesTheDullOneOut)
{
    auto sheet = open(threeStrikes());
    EXPECT_EQ(textOf(sheet.get(), "detectionLine"), "Heard 3 strikes");
    const auto& swings = sheet->candidates().swings();
    ASSERT_EQ(swings.size(), 3u);
    EXPECT_EQ((std::vector<std::int64_t>{swings[0].id, swings[1].id, swings[2].id}),
              (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ((std::vector<bool>{swings[0].isSelected, swings[1].isSelected, swings[2].isSelected}),
              (std::vector<bool>{true, false, true}));
    EXPECT_EQ(importButton(*sheet)->text(), "Import 2 Swings");
    EXPECT_TRUE(importButton(*sheet)->isEnabled());
    // The preview opens on the first strike.
    EXPECT_EQ(sheet->previewFrame(), 10);
    EXPECT_TRUE(textOf(sheet.get(), "frameCaption").startsWith("Frame 10  ·  0–119 selected"));

    // The rows say what the sound said.
    const auto shownRows = rows(*sheet);
    ASSERT_EQ(shownRows.size(), 3u);
    EXPECT_EQ(textOf(shownRows[0], "impactText"), "impact 10");
    EXPECT_EQ(shownRows[0]->findChild<QLabel*>("dullLabel"), nullptr);
    EXPECT_EQ(textOf(shownRows[1], "dullLabel"), "dull — maybe a practice swing");
    EXPECT_EQ(shownRows[1]->findChild<QCheckBox*>("includeToggle")->toolTip(),
              "This sounded like the mat rather than a ball");
    // All three show whole, without scrolling the list.
    auto* list = sheet->findChild<QScrollArea*>("candidateList");
    for (auto* row : shownRows)
        EXPECT_LE(row->mapTo(list->viewport(), QPoint(0, row->height())).y(),
                  list->viewport()->height());

    // Taking the dull one in and importing hands over all three with the typed title.
    shownRows[1]->findChild<QCheckBox*>("includeToggle")->click();
    EXPECT_EQ(importButton(*sheet)->text(), "Import 3 Swings");
    auto* title = sheet->findChild<QLineEdit*>("titleField");
    title->clear();
    QTest::keyClicks(title, "Range day");
    importButton(*sheet)->click();
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].first, "Range day");
    EXPECT_EQ(imports[0].second, swings);
    // The caller closes the sheet; that is no cancel.
    sheet->accept();
    EXPECT_EQ(cancels, 0);
}

TEST_F(ImportSheetTest, ARangeTypedOutsideTheClipCanNeverBeImported)
{
    auto sheet = open(threeStrikes());
    const std::int64_t frameCount = sheet->properties()->frameCount;
    ASSERT_EQ(frameCount, 120);
    auto* last = rows(*sheet)[2]->findChild<QSpinBox*>("lastField");
    last->selectAll();
    QTest::keyClicks(last, "120"); // one past the clip's last frame
    QTest::keyClick(last, Qt::Key_Return);
    EXPECT_EQ(sheet->candidates().swings()[2].range.upperBound, 120);
    EXPECT_TRUE(shown(sheet->findChild<QLabel*>("invalidLine")));
    EXPECT_FALSE(importButton(*sheet)->isEnabled());
    // Nor by Return.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(imports.empty());
    for (const auto& s : sheet->chosen())
        EXPECT_LE(s.range.upperBound, frameCount - 1);

    // Back inside the clip, it can go.
    last->selectAll();
    QTest::keyClicks(last, "119");
    QTest::keyClick(last, Qt::Key_Return);
    EXPECT_FALSE(shown(sheet->findChild<QLabel*>("invalidLine")));
    EXPECT_TRUE(importButton(*sheet)->isEnabled());

    // A first frame typed past the last makes both equal: invalid, even when not selected.
    auto* first = rows(*sheet)[1]->findChild<QSpinBox*>("firstField");
    first->selectAll();
    QTest::keyClicks(first, "500");
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(sheet->candidates().swings()[1].range, (Range{68, 68}));
    EXPECT_EQ(first->value(), 68);
    EXPECT_FALSE(importButton(*sheet)->isEnabled());
}

// The golfer types a frame, then reaches for Import or Cancel: the line that says the range is
// wrong comes and goes without moving them.
TEST_F(ImportSheetTest, TheRangeMessageMovesNothingWhenItComesAndGoes)
{
    auto sheet = open(threeStrikes());
    // The sheet's layout takes its sizes over a few turns of the event loop, more on a busy
    // machine: each place is measured once nothing moves any more, as the golfer sees it.
    const auto settled = [&] {
        QSize before;
        for (int still = 0, turns = 0; still < 5 && turns < 500; ++turns) {
            QTest::qWait(5);
            still = sheet->size() == before ? still + 1 : 0;
            before = sheet->size();
        }
    };
    settled();
    const auto placeOf = [&](const char* name) {
        auto* w = sheet->findChild<QWidget*>(name);
        return QRect(w->mapTo(sheet.get(), QPoint(0, 0)), w->size());
    };
    const QSize size = sheet->size();
    const QRect import = placeOf("importButton"), cancel = placeOf("cancelButton");
    auto* last = rows(*sheet)[2]->findChild<QSpinBox*>("lastField");
    for (const char* typed : {"120", "119"}) {
        last->selectAll();
        QTest::keyClicks(last, typed);
        QTest::keyClick(last, Qt::Key_Return);
        settled();
        EXPECT_EQ(shown(sheet->findChild<QLabel*>("invalidLine")), typed == std::string("120"));
        EXPECT_EQ(sheet->size(), size) << typed;
        EXPECT_EQ(placeOf("cancelButton"), cancel) << typed;
        // Import says how many it takes, so its width may change; it stays on its right edge.
        const QRect importNow = placeOf("importButton");
        EXPECT_EQ(importNow.top(), import.top()) << typed;
        EXPECT_EQ(importNow.bottom(), import.bottom()) << typed;
        EXPECT_EQ(importNow.right(), import.right()) << typed;
    }
}

// Measured as the golfer sees it: after the lists took their new sizes.
TEST_F(ImportSheetTest, ASwingAddedByHandIsScrolledIntoView)
{
    auto sheet = open(threeStrikes());
    auto* list = sheet->findChild<QScrollArea*>("candidateList");
    auto* body = sheet->findChild<QScrollArea*>("sheetBody");
    auto* add = sheet->findChild<QPushButton*>("addSwing");
    for (int added = 1; added <= 4; ++added) {
        QTest::mouseClick(add, Qt::LeftButton);
        QApplication::processEvents();
        const auto newest = sheet->candidates().swings().back().id;
        QWidget* row = nullptr;
        for (auto* w : sheet->findChildren<QWidget*>("candidateRow"))
            if (w->property("candidateID").toLongLong() == newest && shown(w))
                row = w;
        ASSERT_NE(row, nullptr) << added;
        const auto placeIn = [row](QScrollArea* area) {
            return QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
        };
        // The lists take their new sizes over a few turns of the event loop, more on a busy
        // machine; the golfer sees where the row settles.
        (void)QTest::qWaitFor([&] {
            return list->viewport()->rect().contains(placeIn(list)) &&
                   body->viewport()->rect().contains(placeIn(body));
        });
        for (auto* area : {list, body}) {
            const QRect place = placeIn(area);
            EXPECT_TRUE(area->viewport()->rect().contains(place))
                << added << ", " << area->objectName().toStdString() << ": row at " << place.top()
                << "–" << place.bottom() << " of a " << area->viewport()->height() << " px list";
        }
    }
}

// The sheet grows as the clip is read and rows are added; it stays inside the screen it opened
// on, with Import and Cancel on it.
TEST_F(ImportSheetTest, TheSheetStaysInsideItsScreenAsItGrows)
{
    auto sheet = open(threeStrikes());
    auto* add = sheet->findChild<QPushButton*>("addSwing");
    const QRect room = sheet->screen()->availableGeometry();
    for (int added = 0; added <= 4; ++added) {
        if (added > 0)
            QTest::mouseClick(add, Qt::LeftButton);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_TRUE(room.contains(sheet->frameGeometry()))
            << added << ": sheet at " << sheet->frameGeometry().top() << "–"
            << sheet->frameGeometry().bottom() << " on a screen of " << room.top() << "–"
            << room.bottom();
        for (const char* name : {"importButton", "cancelButton"}) {
            auto* button = sheet->findChild<QPushButton*>(name);
            const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(room.contains(place)) << added << ", " << name;
        }
    }
}

TEST_F(ImportSheetTest, AFileThatIsNotAMovieGivesItsError)
{
    const auto notes = folder / "notes.mov";
    std::ofstream(notes) << "this is a shopping list, not a movie\n";
    auto sheet = open(notes);
    const QString error = textOf(sheet.get(), "loadError");
    EXPECT_TRUE(error.startsWith("Could not read notes.mov: ")) << error.toStdString();
    EXPECT_GT(error.size(), QString("Could not read notes.mov: ").size());
    EXPECT_TRUE(shown(sheet->findChild<QLabel*>("loadError")));
    EXPECT_FALSE(shown(sheet->findChild<QWidget*>("titleField")));
    // Nothing is busy any more: the preview is plain black, with no indicator turning over it.
    EXPECT_FALSE(shown(sheet->findChild<QWidget*>("previewSpinner")));
    const QImage preview = sheet->findChild<QWidget*>("preview")->grab().toImage();
    int lit = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            lit += preview.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_EQ(lit, 0);
    EXPECT_EQ(importButton(*sheet)->text(), "Import 0 Swings");
    EXPECT_FALSE(importButton(*sheet)->isEnabled());
    // Escape cancels, once, however the sheet is closed after.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    sheet->close();
    EXPECT_EQ(cancels, 1);
}

TEST_F(ImportSheetTest, AClipWithoutSoundOffersTheWholeClip)
{
    const auto hlg = MediaFixtures::makeHlgMovie(folder / "hlg.mov");
    auto sheet = open(hlg);
    EXPECT_EQ(textOf(sheet.get(), "sourceLine"), "64×48 · 30.00 fps · HLG · 9 frames · no audio");
    EXPECT_EQ(textOf(sheet.get(), "detectionLine"),
              "This clip has no sound, so swings cannot be found for you.");
    ASSERT_EQ(sheet->candidates().swings().size(), 1u);
    EXPECT_EQ(sheet->candidates().swings()[0].range, (Range{0, 8}));
    EXPECT_EQ(importButton(*sheet)->text(), "Import Swing");
    EXPECT_TRUE(importButton(*sheet)->isEnabled());
    // The preview shows the clip's first frame once the player has it.
    auto* preview = sheet->findChild<QWidget*>("preview");
    EXPECT_TRUE(waitUntil([&] {
        const QImage shot = preview->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2) != QColor(Qt::black);
    }));
}

TEST_F(ImportSheetTest, ClosingWhileASlowFileIsReadDoesNotWaitForIt)
{
    // The clip arrives a few bytes at a time, as over a slow network mount: reading it would
    // take minutes. The file ends after two, which bounds a test that fails.
    MediaFixtures::TricklingFile slow(folder / "slow.mov", threeStrikes(), 16,
                                      std::chrono::milliseconds(20), std::chrono::minutes(2));
    auto sheet = std::make_unique<ImportSheet>(
        slow.path(), [](const std::string&, std::vector<SwingToImport>) {}, [this] { ++cancels; });
    sheet->show();
    ASSERT_TRUE(waitUntil([&] { return slow.handedOut() > 0; }));
    EXPECT_TRUE(shown(sheet->findChild<QLabel*>("readingLabel")));
    QTest::mouseClick(sheet->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    sheet.reset();
    // Closing came before the end of the file, which waiting for the read would have meant.
    EXPECT_FALSE(slow.ranOut());
}

TEST_F(ImportSheetTest, AMovieCutShortOffersOnlyWhatCanBeRead)
{
    // Eight seconds with a strike early and one late, its header first; the copy lost its
    // second half, so the header still says 240 frames.
    const auto whole =
        MediaFixtures::sharedFixture("import cut short v1", "mov", [](const auto& p) {
            MediaFixtures::strikeMovie(p, {{Sound::ball, 1.0}, {Sound::ball, 6.5}}, 8,
                                       "-c:a pcm_s16le -movflags +faststart");
        });
    auto sheet = open(MediaFixtures::firstHalfOf(whole, folder / "cut.mov"));
    ASSERT_TRUE(sheet->properties());
    EXPECT_EQ(sheet->properties()->frameCount, 240);
    const QString warning = textOf(sheet.get(), "cutShortLine");
    EXPECT_TRUE(shown(sheet->findChild<QLabel*>("cutShortLine")));
    EXPECT_TRUE(warning.startsWith("This file is damaged or cut short: only its first "))
        << warning.toStdString();
    EXPECT_TRUE(warning.endsWith(" of 240 frames can be read, so only those are offered."))
        << warning.toStdString();
    const int readable = warning.section(' ', 10, 10).toInt();
    EXPECT_GT(readable, 60);
    EXPECT_LT(readable, 180);

    // Only the early strike is heard, and nothing offered reaches past what can be read.
    EXPECT_EQ(textOf(sheet.get(), "detectionLine"), "Heard 1 strike");
    ASSERT_EQ(sheet->candidates().swings().size(), 1u);
    EXPECT_LT(sheet->candidates().swings()[0].range.upperBound, readable);
    auto* slider = sheet->findChild<QSlider*>("previewSlider");
    EXPECT_EQ(slider->maximum(), readable - 1);
    sheet->seek(239);
    EXPECT_EQ(sheet->previewFrame(), readable - 1);
    // A swing typed past the readable end is never imported.
    auto* last = rows(*sheet)[0]->findChild<QSpinBox*>("lastField");
    last->setValue(230);
    EXPECT_FALSE(importButton(*sheet)->isEnabled());
}

/// What `widget` shows on its screen now: its part of its window's backing store as painted
/// last, where `grab()` would paint it anew.
QImage onScreen(const QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage();
}

/// The number the numbered picture in `image` shows.
int numberIn(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return MediaFixtures::drawnNumber(rgba.constBits(), static_cast<int>(rgba.bytesPerLine()),
                                      rgba.width(), rgba.height(), 4);
}

/// Drags `sheet`'s slider over every frame in turn: each picture once, in `shown`, as the frames
/// show them.
void dragOverEveryFrame(QWidget& sheet, std::vector<int>& shown)
{
    auto* slider = sheet.findChild<QSlider*>("previewSlider");
    auto* surface = sheet.findChild<ReviewUI::VideoSurface*>();
    for (int n = 0; n <= slider->maximum(); ++n) {
        slider->setValue(n);
        ASSERT_TRUE(waitUntil([&] { return surface->paintedFrame() == n; })) << n;
        if (const int number = numberIn(onScreen(surface)); shown.empty() || shown.back() != number)
            shown.push_back(number);
    }
}

/// `movie` of `pictures` numbered pictures: the sheet says `sourceLine`, its frames run to `last`,
/// and as the golfer drags the slider over every frame, every picture is shown, in its order.
void ImportSheetTest::expectEveryPictureInTurn(const std::filesystem::path& movie, int pictures,
                                               const std::string& sourceLine, int last)
{
    auto sheet = open(movie);
    EXPECT_EQ(textOf(sheet.get(), "sourceLine").toStdString(), sourceLine);
    ASSERT_EQ(sheet->findChild<QSlider*>("previewSlider")->maximum(), last);
    std::vector<int> shown;
    dragOverEveryFrame(*sheet, shown);
    std::vector<int> every;
    for (int n = 0; n < pictures; ++n)
        every.push_back(n % 256);
    EXPECT_EQ(shown, every);
}

void ImportSheetTest::expectAFrameForEachPicture(const std::filesystem::path& movie, int pictures,
                                                 const std::string& sourceLine)
{
    auto sheet = open(movie);
    EXPECT_EQ(textOf(sheet.get(), "sourceLine").toStdString(), sourceLine);
    ASSERT_EQ(sheet->findChild<QSlider*>("previewSlider")->maximum(), pictures - 1);
    std::vector<int> shown;
    dragOverEveryFrame(*sheet, shown);
    std::vector<int> every;
    for (int n = 0; n < pictures; ++n)
        every.push_back(n);
    EXPECT_EQ(shown, every);
}

// The preview's surface is told to show frame 0 after frame 27 while the picture decoded for 27
// and then 0's own come, in every order and with the event loop running or not between them:
// once 0 is asked for no picture but 0's is painted, the frame said to be painted is always the
// one whose picture is on screen, and 0's picture is there at the end.
TEST(VideoSurfaceShowingOneFrame, APictureDecodedForAFrameAskedBeforeIsNeverPaintedAfter)
{
    std::map<int, ZuruvEri::VideoFrame> pictures;
    {
        ZuruvEri::VideoFrameReader reader(MediaFixtures::openGroupNumberedMovie("libx264", "mov"),
                                          {.pixelFormat = AV_PIX_FMT_RGBA});
        while (auto picture = reader.next())
            pictures.emplace(MediaFixtures::numberOf(*picture, 4), std::move(*picture));
    }
    ASSERT_EQ(pictures.size(), 32u);
    enum Event { stale, ask, own };
    const std::vector<std::vector<Event>> orders{
        {stale, ask, own}, {ask, stale, own}, {ask, own, stale}};
    for (const auto& order : orders)
        for (unsigned paintsAfter = 0; paintsAfter < 1u << order.size(); ++paintsAfter) {
            SCOPED_TRACE(::testing::Message()
                         << "order " << &order - orders.data() << ", paints " << paintsAfter);
            ReviewUI::VideoSurface surface;
            surface.resize(320, 180);
            surface.show();
            const auto handOut = surface.frameCallback();
            surface.showOnly(12);
            handOut(12, pictures.at(12));
            ASSERT_TRUE(waitUntil([&] { return surface.paintedFrame() == 12; }));
            surface.showOnly(27);
            bool asked = false;
            std::vector<qint64> painted; // once 0 was asked for
            QObject::connect(&surface, &ReviewUI::VideoSurface::framePainted, [&](qint64 frame) {
                if (asked)
                    painted.push_back(frame);
            });
            const auto paintNow = [&] {
                ScreenTest::settle();
                surface.repaint();
                ASSERT_TRUE(surface.paintedFrame());
                EXPECT_EQ(numberIn(onScreen(&surface)), *surface.paintedFrame());
            };
            for (std::size_t i = 0; i < order.size(); ++i) {
                switch (order[i]) {
                case stale:
                    handOut(27, pictures.at(27));
                    break;
                case ask:
                    surface.showOnly(0);
                    asked = true;
                    break;
                case own:
                    handOut(0, pictures.at(0));
                    break;
                }
                if (paintsAfter & (1u << i))
                    paintNow();
            }
            paintNow();
            EXPECT_EQ(surface.paintedFrame(), 0);
            EXPECT_EQ(numberIn(onScreen(&surface)), 0);
            EXPECT_TRUE(
                std::all_of(painted.begin(), painted.end(), [](qint64 f) { return f == 0; }))
                << "frames painted once 0 was asked for: " << ::testing::PrintToString(painted);
        }
}

// A numbered recording cut short opens its sheet on its strike, and the golfer sets the preview
// back to the first frame right after, while the player may still be decoding the strike's
// picture: whenever the sheet's frame 0 is said to be painted its picture is picture 0, and no
// other picture is painted once frame 0 is asked for.
TEST_F(ImportSheetTest, EachFramePaintedShowsItsOwnPicture)
{
    const auto whole =
        MediaFixtures::sharedFixture("import numbered strike v2", "mov", [](const auto& p) {
            MediaFixtures::numberedStrikeMovie(p, 150, "-c:v libx264 -pix_fmt yuv420p",
                                               "scale=640:360", {{Sound::ball, 2.2}});
        });
    const auto cut = MediaFixtures::firstPartOf(whole, folder / "cut.mov", 0.6);
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        std::optional<std::int64_t> openedOn;
        std::vector<qint64> painted; // once frame 0 was asked for
        auto sheet = std::make_unique<ImportSheet>(
            cut, [](const std::string&, std::vector<SwingToImport>) {}, [] {});
        auto* surface = sheet->findChild<ReviewUI::VideoSurface*>();
        // The golfer sets frame 0 on the event loop's next turn after the sheet has settled.
        QObject::connect(
            sheet.get(), &ImportSheet::settled, sheet.get(),
            [&] {
                openedOn = sheet->previewFrame();
                sheet->findChild<QSlider*>("previewSlider")->setValue(0);
            },
            Qt::QueuedConnection);
        QObject::connect(surface, &ReviewUI::VideoSurface::framePainted, [&](qint64 frame) {
            if (openedOn)
                painted.push_back(frame);
        });
        sheet->show();
        ASSERT_TRUE(waitUntil([&] { return openedOn.has_value(); }));
        ASSERT_TRUE(shown(sheet->findChild<QLabel*>("cutShortLine")));
        ASSERT_EQ(openedOn, 66);
        ASSERT_EQ(sheet->previewFrame(), 0);
        ASSERT_NE(sheet->player(), nullptr);
        // Asked once more, the player's answer comes after every picture asked for before.
        auto answered = sheet->player()->seek(0);
        std::vector<int> seen; // the pictures painted while frame 0 was said to be painted
        ASSERT_TRUE(waitUntil([&] {
            if (surface->paintedFrame() == 0)
                seen.push_back(numberIn(surface->grab().toImage()));
            return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        // Every picture asked for has come; painted on screen, the last is frame 0's.
        ScreenTest::settle();
        surface->repaint();
        EXPECT_EQ(surface->paintedFrame(), 0);
        EXPECT_EQ(surface->noPictureText(), QString());
        seen.push_back(numberIn(onScreen(surface)));
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 0; }))
            << "pictures shown as frame 0's: " << ::testing::PrintToString(seen);
        EXPECT_TRUE(std::all_of(painted.begin(), painted.end(), [](qint64 f) { return f == 0; }))
            << "frames painted once frame 0 was asked for: " << ::testing::PrintToString(painted);
    }
}

TEST(ImportSheetSummary, NamesSizeRateRangeFramesAndSound)
{
    ZuruvEri::MediaProperties p{*SwingModel::FrameDuration::make(1, 120),
                                *SwingModel::DisplaySize::make(1920, 1080),
                                *SwingModel::DisplaySize::make(1920, 1080),
                                {1, 0, 0, 1, 0, 0},
                                SwingModel::ColorInfo::sdrBT709(),
                                true,
                                300};
    p.color.transferFunction = SwingModel::ColorInfo::TransferFunction::hlg;
    EXPECT_EQ(ImportSheet::summary(p), "1920×1080 · 120.00 fps · HLG · 300 frames · audio");
    p.color.transferFunction = SwingModel::ColorInfo::TransferFunction::sdr;
    p.hasAudio = false;
    p.frameDuration = *SwingModel::FrameDuration::make(1001, 30000);
    EXPECT_EQ(ImportSheet::summary(p), "1920×1080 · 29.97 fps · SDR · 300 frames · no audio");
}

TEST(ImportCandidatesRules, BoundsKeepTheRangeWellFormedWithoutClamping)
{
    struct Case {
        bool lower;
        std::int64_t value;
        Range expected;
    };
    const Case cases[] = {{true, 250, {200, 200}},
                          {false, 50, {100, 100}},
                          {true, -5, {-5, 200}},
                          {false, 900, {100, 900}}};
    for (const auto& c : cases) {
        const Range r{100, 200};
        EXPECT_EQ(c.lower ? ImportCandidates::withLowerBound(r, c.value)
                          : ImportCandidates::withUpperBound(r, c.value),
                  c.expected);
    }
}

TEST(ImportCandidatesRules, ValidMeansTwoFramesOrMoreInsideTheClip)
{
    struct Case {
        Range range;
        bool valid;
    };
    const Case cases[] = {{{40, 40}, false}, {{40, 41}, true},    {{0, 299}, true},
                          {{-1, 20}, false}, {{290, 300}, false}, {{299, 300}, false}};
    for (const auto& c : cases) {
        const auto candidate = ImportCandidates::make(0, c.range, std::nullopt, std::nullopt, true);
        EXPECT_EQ(ImportCandidates::isValid(candidate, 300), c.valid)
            << c.range.lowerBound << "…" << c.range.upperBound;
    }
}

TEST(ImportCandidatesRules, HandMadeSwingsTakeASecondAndFreshIds)
{
    ImportCandidates list;
    list.useProposals(
        {{{0, 40}, 10, 300, true}, {{41, 80}, 60, 150, false}, {{81, 120}, 100, 200, true}});
    list.remove(1);
    const auto ntsc = *SwingModel::FrameDuration::make(1001, 30000);
    list.addManual(10, 300, ntsc);
    ASSERT_EQ(list.swings().size(), 3u);
    EXPECT_EQ(list.swings()[2].id, 3);
    EXPECT_EQ(list.swings()[2].range, (Range{10, 39}));
    EXPECT_TRUE(list.swings()[2].isSelected);
    EXPECT_FALSE(list.swings()[2].impactFrame);

    // At the clip's last frame a hand-made swing still spans two frames, so it reaches past the
    // clip and cannot be chosen until trimmed.
    list.addManual(299, 300, ntsc);
    EXPECT_EQ(list.swings()[3].range, (Range{299, 300}));
    EXPECT_TRUE(list.anyInvalid(300));
    const auto chosen = list.chosen(300);
    EXPECT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen.back().id, 3);
}

} // namespace

// A screen recording of a simulator at 27.3 fps on 90000 ticks, two pictures in every 17
// dropped in a pattern that repeats (so that the pictures kept also fall one to a frame on a
// grid of 17 frames to 15): the sheet reads it at its own rate with every frame it holds, and
// as the golfer drags the slider over it, each frame shows its own picture (a dropped one's, the
// one before).
TEST_F(ImportSheetTest, ARecordingOfNoStandardRateWithRepeatingDropsShowsEveryFramesPicture)
{
    constexpr int pictures = MediaFixtures::repeatingDropsPictures;
    const auto movie = MediaFixtures::repeatingDropsNumberedMovie();
    auto sheet = open(movie);
    EXPECT_EQ(textOf(sheet.get(), "sourceLine").toStdString(),
              "64×32 · 27.30 fps · SDR · 300 frames · no audio");
    auto* slider = sheet->findChild<QSlider*>("previewSlider");
    auto* surface = sheet->findChild<ReviewUI::VideoSurface*>();
    ASSERT_EQ(slider->maximum(), pictures - 1);
    std::vector<std::pair<int, int>> wrong; // frame, picture shown
    for (int n = 0; n < pictures; ++n) {
        slider->setValue(n);
        ASSERT_TRUE(waitUntil([&] { return surface->paintedFrame() == n; })) << n;
        int expected = n;
        while (!MediaFixtures::keptOfRepeatingDrops(expected))
            --expected;
        if (const int shown = numberIn(onScreen(surface)); shown != expected % 256)
            wrong.emplace_back(n, shown);
    }
    EXPECT_EQ(wrong, (std::vector<std::pair<int, int>>{}));
}

// A recording whose stamps are jittered past half a frame with their ticks' rounding (904 fps at
// 2997 ticks): the sheet once read it at 1495.79 fps, 369 frames, a grid of chance splitting the
// camera's frames. It reads it on a grid the stamps cannot tell from the camera's (within half a
// frame of it over the 224 pictures: the rate shown may differ from 904 fps in its hundredths), a
// frame for each picture, and as the golfer drags the slider over every frame, every picture is
// shown, in its order.
TEST_F(ImportSheetTest, ARecordingJitteredPastHalfAFrameHasAFrameForEachPicture)
{
    const int pictures = MediaFixtures::jitteredPastHalfPictures;
    auto sheet = open(MediaFixtures::jitteredPastHalfNumberedMovie());
    const std::string line = textOf(sheet.get(), "sourceLine").toStdString();
    std::smatch rate;
    ASSERT_TRUE(std::regex_match(
        line, rate, std::regex("64×32 · ([0-9]+\\.[0-9]{2}) fps · SDR · 224 frames · no audio")))
        << line;
    EXPECT_LT(std::fabs(std::stod(rate[1]) - 904) * (pictures - 1) / 904, 0.5) << line;
    ASSERT_EQ(sheet->findChild<QSlider*>("previewSlider")->maximum(), pictures - 1);
    std::vector<int> shown;
    dragOverEveryFrame(*sheet, shown);
    std::vector<int> every(static_cast<std::size_t>(pictures));
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(shown, every);
}

// A phone's 239.76 fps on 600 ticks (two and a half a frame), its stamps jittered in steps and a
// quarter of its pictures dropped: the sheet once read it at 240.00 fps, a rate drifting half a
// frame from the camera's over its 506 frames and spreading the stamps further than the camera's
// grid does. It reads it at the camera's rate, and as the golfer drags the slider over every
// frame, each shows the picture the camera took for it (a dropped one's frame, the one before).
TEST_F(ImportSheetTest, AJitteredRecordingIsReadAtTheRateItsStampsHoldToMostClosely)
{
    const auto& frames = MediaFixtures::jitteredInStepsFrames();
    auto sheet = open(MediaFixtures::jitteredInStepsNumberedMovie());
    EXPECT_EQ(textOf(sheet.get(), "sourceLine").toStdString(),
              "64×32 · 239.76 fps · SDR · 506 frames · no audio");
    auto* slider = sheet->findChild<QSlider*>("previewSlider");
    auto* surface = sheet->findChild<ReviewUI::VideoSurface*>();
    ASSERT_EQ(slider->maximum(), frames.back());
    std::vector<std::pair<int, int>> wrong; // frame, picture shown
    std::size_t picture = 0;
    for (int n = 0; n <= slider->maximum(); ++n) {
        slider->setValue(n);
        ASSERT_TRUE(waitUntil([&] { return surface->paintedFrame() == n; })) << n;
        while (picture + 1 < frames.size() && frames[picture + 1] <= n)
            ++picture;
        if (const int shown = numberIn(onScreen(surface)); shown != static_cast<int>(picture % 256))
            wrong.emplace_back(n, shown);
    }
    EXPECT_EQ(wrong, (std::vector<std::pair<int, int>>{}));
}

// A 480 fps camera on 1200 ticks (two and a half a frame), its stamps drifting by nearly a quarter
// of a frame and a quarter of its pictures dropped in a pattern that repeats: the sheet once read
// it at 600.00 fps, a grid of two ticks a frame on which stamps of any ticks have a frame each. It
// reads it at the camera's rate, and as the golfer drags the slider over every frame, every
// picture is shown, in its order.
TEST_F(ImportSheetTest, ARecordingOfTwoAndAHalfTicksAFrameIsReadAtTheRateItsStampsGatherOn)
{
    expectEveryPictureInTurn(MediaFixtures::driftingAt480NumberedMovie(),
                             MediaFixtures::driftingAt480Pictures,
                             "64×32 · 480.00 fps · SDR · 2400 frames · no audio", 2399);
}

// A camera a thousandth slower than 60 fps, its stamps cut down to whole milliseconds over just
// over a second: the sheet once read it at 60.00 fps, the grid its stamps drift a millisecond
// across. It reads it at its own rate, and each frame shows its own picture.
TEST_F(ImportSheetTest, ARecordingInMillisecondsAThousandthSlowerThan60FpsIsReadAtItsOwnRate)
{
    expectAFrameForEachPicture(MediaFixtures::twinInMillisecondsNumberedMovie(),
                               MediaFixtures::twinInMillisecondsPictures,
                               "64×32 · 59.94 fps · SDR · 61 frames · no audio");
}

// A 240 fps phone clip whose stamps, a tick late and early, leave one picture in every hundred
// unshown on the grid of 240 fps: the sheet reads it at twice its rate, and as the golfer drags
// the slider over every frame, every picture is shown, in its order.
TEST_F(ImportSheetTest, ARecordingWhoseRateLeavesAPictureUnshownShowsEveryPicture)
{
    expectEveryPictureInTurn(MediaFixtures::ticksOffNumberedMovie(),
                             MediaFixtures::ticksOffPictures,
                             "64×32 · 480.00 fps · SDR · 399 frames · no audio",
                             2 * MediaFixtures::ticksOffPictures - 2);
}
