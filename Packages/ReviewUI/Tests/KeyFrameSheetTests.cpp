/*
 * Checks the sheet of key-frame stills through its widgets: which face is up, which buttons can be
 * pressed, how cards are sized and painted, and when the save and close callbacks run. make()
 * builds a sheet whose callbacks count into the fixture, so sheets made in the same test add to
 * the same counts. The pictures are flat colours, which lets a single grabbed pixel tell which
 * still was painted. Pixels are polled rather than read once, because a still may be fitted only
 * after the first grab.
 */
#include "ScreenTestSupport.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/KeyFrameSheet.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using ReviewUI::KeyFrameSheet;
using ZuruvEri::KeyFrameImage;

namespace {

KeyFrameImage still(std::int64_t frame, int width, int height, cv::Scalar bgr)
{
    // cv::Mat takes rows before columns, so height goes first, and the colour is in BGR order: {0,
    // 0, 255} is expected on screen as QColor(255, 0, 0).
    return {frame, "Top of the backswing", "P4", cv::Mat(height, width, CV_8UC3, bgr)};
}

struct SheetTest : ::testing::Test {
    int saves = 0;
    int closes = 0;
    std::unique_ptr<KeyFrameSheet> make(std::vector<KeyFrameImage> frames, bool loading,
                                        bool shown = true)
    {
        // The callbacks hold a pointer to the fixture, so a sheet must not outlive its test; a
        // local unique_ptr in the test body takes care of that.
        auto sheet = std::make_unique<KeyFrameSheet>(KeyFrameSheet::Inputs{"Swing 3 · Range",
                                                                           std::move(frames),
                                                                           loading,
                                                                           [this] { ++saves; },
                                                                           [this] { ++closes; },
                                                                           false,
                                                                           {}});
        if (shown)
            sheet->show();
        return sheet;
    }
    static QString face(const KeyFrameSheet& sheet)
    {
        // Relies on the sheet's faces being pages of the first QStackedWidget found under it.
        return sheet.findChild<QStackedWidget*>()->currentWidget()->objectName();
    }
    static QPushButton* button(const KeyFrameSheet& sheet, const char* name)
    {
        return sheet.findChild<QPushButton*>(name);
    }
};

TEST_F(SheetTest, ShowsProgressThenTheCardsOrWhyThereAreNone)
{
    struct Case {
        bool loading;
        bool hasFrames;
        const char* face;
        bool canSave;
    };
    // Saving depends on having frames, not on loading: the first case is still on the loading
    // face, yet its save button is enabled.
    const Case cases[] = {{true, true, "loadingFace", true},
                          {true, false, "loadingFace", false},
                          {false, false, "emptyFace", false},
                          {false, true, "cardsFace", true}};
    for (const auto& c : cases) {
        std::vector<KeyFrameImage> frames;
        if (c.hasFrames)
            frames.push_back(still(12, 160, 90, {0, 0, 255}));
        auto sheet = make(frames, c.loading);
        EXPECT_EQ(face(*sheet), c.face);
        EXPECT_EQ(button(*sheet, "saveButton")->isEnabled(), c.canSave);
        EXPECT_TRUE(button(*sheet, "doneButton")->isEnabled());
    }
    auto sheet = make({}, false);
    // Searched from emptyFace, not from the sheet, because waitingFace has a child named
    // emptyTitle too.
    EXPECT_EQ(ScreenTest::textOf(sheet->findChild<QWidget*>("emptyFace"), "emptyTitle"),
              "No positions to show");
    EXPECT_EQ(ScreenTest::textOf(sheet.get(), "keyFramesTitle"), "Swing 3 · Range");
}

// A swing whose video has not arrived has nothing to pull frames from: the sheet says that, not
// that the swing lacks body tracking, whether or not a load runs.
TEST_F(SheetTest, AWaitingVideoIsSaidInPlaceOfTheStills)
{
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading);
        KeyFrameSheet sheet(
            KeyFrameSheet::Inputs{"Swing 3 · Range", {}, loading, {}, {}, true, {}});
        sheet.show();
        EXPECT_EQ(face(sheet), "waitingFace");
        EXPECT_EQ(ScreenTest::textOf(sheet.findChild<QWidget*>("waitingFace"), "emptyTitle"),
                  "Waiting for the video");
        EXPECT_EQ(ScreenTest::textOf(sheet.findChild<QWidget*>("waitingFace"), "emptyText"),
                  "This swing's video has not arrived from your iPhone yet. Keep the phone nearby "
                  "and choose Sync with iPhone… in the File menu to bring it over.");
        EXPECT_FALSE(button(sheet, "saveButton")->isEnabled());
    }
}

TEST_F(SheetTest, OneCardPerStillShapedByItsPicture)
{
    auto sheet = make({}, true);
    // Frames handed over during a load do not bring up the cards by themselves; the cards are
    // expected once loading is turned off.
    sheet->setFrames({still(12, 1920, 1080, {0, 0, 255}), still(40, 720, 1280, {255, 0, 0})});
    sheet->setLoading(false);
    EXPECT_EQ(face(*sheet), "cardsFace");
    auto cards = sheet->findChildren<QWidget*>("keyFrameCard");
    // findChildren also returns hidden widgets, so cards that are not shown are dropped before
    // counting.
    cards.removeIf([](QWidget* w) { return !ScreenTest::shown(w); });
    ASSERT_EQ(cards.size(), 2);
    // The order of findChildren is not the order on screen; sorting by x puts the card of the
    // first still at index 0.
    std::sort(cards.begin(), cards.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    auto* wide = cards[0]->findChild<QWidget*>("still");
    auto* tall = cards[1]->findChild<QWidget*>("still");
    // Both stills are 420 high and the width follows the picture: 420 × 1920 / 1080 = 746.7,
    // rounded to 747, and 420 × 720 / 1280 = 236.25, rounded to 236.
    EXPECT_EQ(wide->size(), QSize(747, 420));
    EXPECT_EQ(tall->size(), QSize(236, 420));
    EXPECT_EQ(ScreenTest::textOf(cards[0], "cardLabel"), "P4");
    EXPECT_EQ(ScreenTest::textOf(cards[1], "cardFrame"), "frame 40");
    // The picture is the still's, once it is fitted.
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shot = wide->grab().toImage();
            return shot.pixelColor(shot.width() / 2, shot.height() / 2) == QColor(255, 0, 0);
        },
        ScreenTest::hangMilliseconds))
        << shot.pixelColor(shot.width() / 2, shot.height() / 2).name().toStdString();
}

// Large stills painted while every one of Qt's shared threads is held by other work: each is
// painted, whole and with its corners cut, without the window's thread waiting for them. (The
// sheet stays hidden: the style's frame lines around the stills are split over those threads by
// Qt itself.)
TEST_F(SheetTest, PaintsItsStillsWhileQtsSharedThreadsAreAllBusy)
{
    ScreenTest::HeldImageThreads held(std::chrono::seconds(60));
    auto sheet = make({still(12, 1920, 1080, {0, 0, 255}), still(40, 1080, 1920, {0, 255, 0})},
                      false, false);
    auto stills = sheet->findChildren<QWidget*>("still");
    ASSERT_EQ(stills.size(), 2);
    // Either colour is accepted, so the loop does not depend on the order in which findChildren
    // returns the stills.
    for (QWidget* still : stills) {
        QImage shot;
        const auto middle = [&] { return shot.pixelColor(shot.width() / 2, shot.height() / 2); };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                shot = still->grab().toImage();
                return middle() == QColor(255, 0, 0) || middle() == QColor(0, 255, 0);
            },
            ScreenTest::hangMilliseconds))
            << middle().name().toStdString();
        // The corner is cut.
        EXPECT_NE(shot.pixelColor(0, 0), middle());
        // The middle of the top edge has the picture's colour, which shows that the picture
        // reaches the edge and the corner differs because of the cut, not a margin.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, 0), middle());
    }
    // Released only after the loop, so that both stills are painted during the hold.
    EXPECT_TRUE(held.release()) << "a paint waited for Qt's shared threads";
}

TEST_F(SheetTest, SaveAsksAndEveryWayOfClosingRunsOnCloseOnce)
{
    auto sheet = make({still(1, 16, 9, {})}, false);
    button(*sheet, "saveButton")->click();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(closes, 0);
    button(*sheet, "doneButton")->click();
    // Closing a sheet that Done has already closed must not run the callback again, so the count
    // stays at 1.
    sheet->close();
    EXPECT_EQ(closes, 1);

    auto escaped = make({}, false);
    QTest::keyClick(escaped.get(), Qt::Key_Escape);
    // The second sheet counts into the same fixture field, so one more close makes 2.
    EXPECT_EQ(closes, 2);
}

} // namespace
