/*
 * Drives the sheet as a user would and checks what it displays. Child widgets are looked up by
 * object name, so those names are part of the contract between the sheet and these tests. The
 * first two tests push values in through setters and read the labels back; the last one counts
 * callbacks while the sheet opens and closes.
 */
#include "ReviewUI/ReceiveFromPhoneSheet.h"

#include "WidgetTestEnvironment.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using ReviewUI::ReceiveFromPhoneSheet;

namespace {

// A label that isn't found yields "<missing>", so a renamed label fails the comparison instead of
// dereferencing null.
QString textOf(const QWidget& sheet, const char* name)
{
    auto* label = sheet.findChild<QLabel*>(name);
    return label ? label->text() : QString("<missing>");
}

// isVisible() is true only when every ancestor is visible too, so call show() or open() on the
// sheet first. An absent widget also gives false.
bool shown(const QWidget& sheet, const char* name)
{
    auto* w = sheet.findChild<QWidget*>(name);
    return w && w->isVisible();
}

} // namespace

TEST(ReceiveFromPhoneSheet, ShowsTheCodeInTwoGroupsOfThreeAndDotsBeforeThereIsOne)
{
    ReceiveFromPhoneSheet sheet;
    sheet.show();
    EXPECT_EQ(textOf(sheet, "code"), QString::fromUtf8("······"));
    sheet.setCode("042917");
    // The code is passed as text, so its leading zero survives: "042917" becomes "042 917".
    EXPECT_EQ(textOf(sheet, "code"), "042 917");
    EXPECT_EQ(textOf(sheet, "title"), "Sync with iPhone");
    EXPECT_TRUE(textOf(sheet, "instruction").contains("<b>Sync with Computer</b>"));
    EXPECT_GE(sheet.width(), 440);
}

TEST(ReceiveFromPhoneSheet, TheStatusLineAndItsSpinner)
{
    ReceiveFromPhoneSheet sheet;
    sheet.show();
    EXPECT_FALSE(shown(sheet, "statusRow"));
    sheet.setStatus(std::string("Syncing…"), true);
    EXPECT_TRUE(shown(sheet, "statusRow"));
    EXPECT_TRUE(shown(sheet, "spinner"));
    EXPECT_EQ(textOf(sheet, "summary"), QString::fromUtf8("Syncing…"));
    sheet.setStatus(std::string("Already up to date."), false);
    EXPECT_FALSE(shown(sheet, "spinner"));
    sheet.setStatus(std::nullopt, false);
    EXPECT_FALSE(shown(sheet, "statusRow"));

    EXPECT_FALSE(shown(sheet, "notice"));
    sheet.setNotice(std::string("Your iPhone may not find it."));
    EXPECT_TRUE(shown(sheet, "notice"));
}

// Appearing starts the receiver, disappearing stops it, and every way of closing runs the one
// callback that clears what presented the sheet.
TEST(ReceiveFromPhoneSheet, DoneEscapeAndClosingAllEndInOneCallback)
{
    // Each pass builds a fresh sheet and zeroed counters; the trace prints 0 for Done, 1 for
    // Escape or 2 for close().
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        ReceiveFromPhoneSheet sheet;
        int shownCount = 0, hidden = 0, closed = 0;
        sheet.onShown = [&] { ++shownCount; };
        sheet.onHidden = [&] { ++hidden; };
        sheet.onClosed = [&] { ++closed; };
        sheet.open();
        EXPECT_EQ(shownCount, 1);
        if (way == 0)
            QTest::mouseClick(sheet.findChild<QPushButton*>("done"), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            sheet.close();
        EXPECT_FALSE(sheet.isVisible());
        // Exactly one, so a route that reported closing twice would fail as well.
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(hidden, 1);
    }
}
