/*
 * Checks the sheet that offers other swings to compare with a given one. A wrapper builds it from
 * sessions and a map of their swings, records the IDs it hands back and counts its cancels. The
 * tests read the list through its model, where section titles and swings are rows of one flat
 * column, and act on it with clicks and keys. Between them they cover what is listed, what a click
 * on a row does, how the list scrolls and how closing is told apart from picking.
 */
#include "ReviewUI/ComparisonPicker.h"
#include "SwingRecords.h"
#include "WidgetTestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

using ReviewUI::ComparisonPicker;
using ScreenTest::swingRecord;
constexpr auto session = ScreenTest::sessionRecord;
using SwingModel::SwingRecord;

/// A picker over sessions and their swings, its answers recorded.
struct Picker {
    std::vector<std::string> picked;
    int cancels = 0;
    // Last of the members, so the widget is destroyed before the records its callbacks write to.
    std::unique_ptr<ComparisonPicker> sheet;

    Picker(const SwingRecord& subject, std::vector<SwingModel::SessionRecord> sessions,
           std::map<std::string, std::vector<SwingRecord>> swings)
    {
        sheet = std::make_unique<ComparisonPicker>(ComparisonPicker::Inputs{
            subject, std::move(sessions),
            [swings](const std::string& id) {
                // A session with no entry in the map counts as having no swings; the test of the
                // listing uses this for its session C. The map is captured by value, so the lookup
                // outlives the constructor's argument.
                const auto found = swings.find(id);
                return found == swings.end() ? std::vector<SwingRecord>{} : found->second;
            },
            [this](const SwingRecord& s) { picked.push_back(s.id); }, [this] { ++cancels; }});
        sheet->show();
    }
    QStringList rows() const
    {
        QStringList out;
        const auto* model = sheet->list()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString();
        return out;
    }
    QModelIndex row(int r) const { return sheet->list()->model()->index(r, 0); }
    // x counts from the row's left edge and y is the row's middle. Row rectangles are in viewport
    // coordinates, so the click goes to the viewport and not to the list around it.
    void click(int r, int x) const
    {
        const QRect area = sheet->list()->visualRect(row(r));
        QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                          QPoint(area.left() + x, area.center().y()));
    }
};

TEST(ComparisonPicker, ListsEverySessionsOtherSwingsUnderItsTitle)
{
    const auto subject = swingRecord("S1", 2, 60, 240, true, std::nullopt, 40, "A");
    Picker p(subject,
             {session("A", "Range / Tuesday"), session("B", "Only the subject"),
              session("C", "Empty"), session("D", "Course")},
             {{"A", {swingRecord("S0", 0, 60), subject, swingRecord("S2", 3, 60)}},
              {"B", {subject}},
              {"D", {swingRecord("D0", 0, 60, 240, true, SwingModel::Club::sevenIron)}}});
    EXPECT_EQ(p.sheet->findChild<QLabel*>("pickerTitle")->text(), "Compare Swing 3 with");
    // Swing numbers are shown from 1, so the records made with 0 and 3 read Swing 1 and Swing 4.
    // Session B loses its heading because the subject was its one swing, and C because it has
    // none.
    EXPECT_EQ(p.rows(), (QStringList{"Range / Tuesday", "Swing 1", "Swing 4", "Course", "Swing 1"}))
        << "the subject is left out, and so is a session with nothing else";
    EXPECT_EQ(p.row(4).data(Qt::UserRole + 2).toString(), "7 iron");
    EXPECT_EQ(p.sheet->size(), QSize(420, 520));

    // With nothing left to offer the list is empty, yet the sheet still opens with its title.
    Picker alone(subject, {session("A", "Range")}, {{"A", {subject}}});
    EXPECT_TRUE(alone.rows().isEmpty());
    EXPECT_TRUE(alone.sheet->findChild<QLabel*>("pickerTitle")->isVisible());
}

TEST(ComparisonPicker, AWarnedRowIsPickedFromAnywhereOnIt)
{
    const auto subject = swingRecord("S1", 0, 60);
    Picker p(subject, {session("A", "Range")},
             {{"A", {subject, swingRecord("S2", 1, 60, 240, true, std::nullopt, std::nullopt)}}});
    EXPECT_EQ(p.row(1).data(Qt::ToolTipRole).toString(),
              "No strike detected — this one cannot be aligned");
    EXPECT_FALSE(p.row(1).data(Qt::ToolTipRole).isNull());

    p.click(0, 30); // the section title picks nothing
    EXPECT_TRUE(p.picked.empty());
    // The middle of the row's width, away from its left edge, shows that the click area is the
    // whole row. The warning in the tooltip does not stop the pick.
    p.click(1, p.sheet->list()->viewport()->width() / 2);
    EXPECT_EQ(p.picked, (std::vector<std::string>{"S2"}));
    p.sheet->close();
    EXPECT_EQ(p.cancels, 0) << "closing after a pick is not a cancel";
}

TEST(ComparisonPicker, ALongListScrollsOnlyUpAndDown)
{
    const auto subject = swingRecord("S1", 0, 60);
    std::vector<SwingModel::SessionRecord> sessions;
    std::map<std::string, std::vector<SwingRecord>> swings;
    // Twelve sessions of a title and two swings make 36 rows, meant to be more than the sheet can
    // show at once. The subject is in none of them, so no row drops out.
    for (int i = 0; i < 12; ++i) {
        // Appended, not `"A" + std::to_string(i)`: GCC 12 warns falsely about that sum.
        std::string id = "A";
        id += std::to_string(i);
        std::string title = "Range ";
        title += std::to_string(i);
        sessions.push_back(session(id, title));
        swings[id] = {swingRecord(id + "0", 0, 60), swingRecord(id + "1", 1, 60)};
    }
    Picker p(subject, sessions, swings);
    // Lets the pending layout run, since the scroll bars are settled there.
    QApplication::processEvents();
    EXPECT_TRUE(p.sheet->list()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(p.sheet->list()->horizontalScrollBar()->isVisible());
    // A hidden bar could still let the list slide sideways; a maximum of 0 leaves it no range to
    // move in.
    EXPECT_EQ(p.sheet->list()->horizontalScrollBar()->maximum(), 0);
}

TEST(ComparisonPicker, CancelAndEscapeGiveUp)
{
    const auto subject = swingRecord("S1", 0, 60);
    // A new picker for either way out, so that a count of 1 belongs to that way alone.
    for (const bool escape : {false, true}) {
        Picker p(subject, {session("A", "Range")}, {{"A", {subject, swingRecord("S2", 1, 60)}}});
        if (escape)
            QTest::keyClick(p.sheet.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(p.sheet->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        EXPECT_EQ(p.cancels, 1);
        EXPECT_TRUE(p.picked.empty());
        EXPECT_FALSE(p.sheet->isVisible());
    }
}

} // namespace
