#include "ReviewUI/KeyboardShortcutsOverlay.h"
#include "ReviewUI/ShortcutCatalogue.h"
#include "WidgetTestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace ReviewUI;
namespace C = ReviewUI::ShortcutCatalogue;

namespace {

std::vector<std::string> titlesOf(const std::vector<ShortcutEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.title);
    return out;
}

} // namespace

TEST(ShortcutCatalogue, ListsTheNamedEntriesThenTheToolsUnderTheirHeadings)
{
    ASSERT_EQ(C::all().size(), 27U);
    EXPECT_EQ(C::all().front(), C::playPause);
    EXPECT_EQ(C::all()[17], C::showShortcuts);
    EXPECT_EQ(C::all()[18].title, "Select");
    EXPECT_EQ(C::all().back().title, "Guide");

    const std::vector<std::pair<ShortcutGroup, std::vector<std::string>>> expected = {
        {ShortcutGroup::transport,
         {"Play or pause", "Previous frame", "Next frame", "Back ten frames", "Forward ten frames",
          "Slower", "Faster"}},
        {ShortcutGroup::looping,
         {"Set loop start", "Set loop end", "Turn looping on or off", "Stop what I am doing"}},
        {ShortcutGroup::markers, {"Add a marker here", "Jump to marker 1 to 9"}},
        {ShortcutGroup::tools,
         {"Select", "Line", "Angle", "Circle", "Rectangle", "Freehand", "Text", "Plane line",
          "Guide"}},
        {ShortcutGroup::annotations, {"Pin this frame as a ghost", "Delete the selected shape"}},
        {ShortcutGroup::file, {"Export swing", "Import a video", "Show keyboard shortcuts"}},
    };
    for (const auto& [group, titles] : expected)
        EXPECT_EQ(titlesOf(C::entries(group)), titles) << SwingModel::rawValue(group);
}

TEST(ShortcutCatalogue, KeyCapsUseTheLinuxNames)
{
    const std::vector<std::pair<ShortcutEntry, QString>> caps = {
        {C::playPause, "Space"},
        {C::stepBackTen, "Shift+←"},
        {C::stepForward, "→"},
        {C::escape, "Esc"},
        {C::deleteAnnotation, "Backspace"},
        {C::loopIn, "I"},
        {C::importVideo, "Ctrl+I"},
        {C::exportSwing, "Ctrl+E"},
        {C::slower, "["},
        {C::showShortcuts, "?"},
        {C::jumpToMarker, "1"},
    };
    for (const auto& [entry, cap] : caps)
        EXPECT_EQ(entry.keyCap(), cap) << entry.title;

    QString tools;
    for (const auto& e : C::toolEntries())
        tools += e.keyCap();
    EXPECT_EQ(tools, "VNACRFTPG");

    // Modifiers read in one fixed order whatever order they were given in.
    ShortcutEntry everything = C::loopIn;
    everything.modifiers =
        Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
    EXPECT_EQ(everything.keyCap(), "Ctrl+Alt+Shift+Meta+I");
}

TEST(ShortcutCatalogue, EntriesDifferByEveryFieldAndHashAlike)
{
    EXPECT_NE(C::loopIn, C::importVideo); // the same key, other modifiers
    ShortcutEntry renamed = C::loopIn;
    renamed.title = "Start of loop";
    EXPECT_NE(renamed, C::loopIn);

    std::unordered_set<ShortcutEntry> set(C::all().begin(), C::all().end());
    EXPECT_EQ(set.size(), 27U);
    EXPECT_EQ(set.count(ShortcutEntry(C::loopIn)), 1U);
    EXPECT_EQ(std::hash<ShortcutEntry>{}(ShortcutEntry(C::faster)),
              std::hash<ShortcutEntry>{}(C::faster));
}

TEST(ShortcutCatalogue, GroupsAreBuiltFromTheirHeadingsOnly)
{
    EXPECT_EQ(SwingModel::fromRaw<ShortcutGroup>("Drawing tools"), ShortcutGroup::tools);
    EXPECT_EQ(SwingModel::fromRaw<ShortcutGroup>("tools"), std::nullopt);
    EXPECT_EQ(SwingModel::fromRaw<ShortcutGroup>("transport"), std::nullopt);
}

TEST(ShortcutCatalogue, KeysBindBackspaceAndDeleteAndTheQuestionMarkWithOrWithoutShift)
{
    const auto del = C::deleteAnnotation.keySequences();
    EXPECT_TRUE(del.contains(QKeySequence(Qt::Key_Backspace)));
    EXPECT_TRUE(del.contains(QKeySequence(Qt::Key_Delete)));
    const auto question = C::showShortcuts.keySequences();
    EXPECT_TRUE(question.contains(QKeySequence(Qt::Key_Question)));
    EXPECT_TRUE(question.contains(QKeySequence(Qt::ShiftModifier | Qt::Key_Question)));
    EXPECT_EQ(C::exportSwing.keySequences(), QList{QKeySequence(Qt::ControlModifier | Qt::Key_E)});
}

TEST(AnnotationTool, MapsToTheKindOfItsNameAndReadsOnlyItsOwnRawValues)
{
    EXPECT_EQ(kind(AnnotationTool::select), std::nullopt);
    EXPECT_EQ(kind(AnnotationTool::planeLine), SwingModel::Annotation::Kind::planeLine);
    EXPECT_EQ(SwingModel::fromRaw<AnnotationTool>("pinnedStill"), std::nullopt);
    EXPECT_EQ(SwingModel::fromRaw<AnnotationTool>("Select"), std::nullopt);
    EXPECT_EQ(SwingModel::fromRaw<AnnotationTool>("rect"), AnnotationTool::rect);
}

class ShortcutsOverlay : public testing::Test {
protected:
    int dismissals = 0;
    KeyboardShortcutsOverlay overlay{[this] { ++dismissals; }};
};

TEST_F(ShortcutsOverlay, ListsEveryEntryInSixBlocksInTwoColumns)
{
    const auto blocks = overlay.findChildren<QWidget*>("shortcutGroup");
    ASSERT_EQ(blocks.size(), 6);
    std::vector<int> rows;
    for (QWidget* block : blocks)
        rows.push_back(static_cast<int>(block->findChildren<QWidget*>("shortcutRow").size()));
    EXPECT_EQ(rows, (std::vector<int>{7, 4, 2, 9, 2, 3}));
    EXPECT_EQ(blocks[0]->findChild<QLabel*>("groupHeading")->text(), "Transport");
    EXPECT_EQ(blocks[3]->findChild<QLabel*>("groupHeading")->text(), "Drawing tools");
    EXPECT_EQ(overlay.size(), QSize(640, 520));

    overlay.show();
    // Transport and Looping share the first row, Markers and Drawing tools the second.
    EXPECT_EQ(blocks[0]->geometry().top(), blocks[1]->geometry().top());
    EXPECT_LT(blocks[0]->geometry().left(), blocks[1]->geometry().left());
    EXPECT_GT(blocks[2]->geometry().top(), blocks[0]->geometry().bottom());

    const auto rowsOfFirst = blocks[0]->findChildren<QWidget*>("shortcutRow");
    EXPECT_EQ(rowsOfFirst[3]->accessibleName(), "Back ten frames, Shift+←");
}

TEST_F(ShortcutsOverlay, EveryKeyCapFitsItsBox)
{
    overlay.show();
    QApplication::processEvents();
    const auto caps = overlay.findChildren<QLabel*>("keyCap");
    ASSERT_EQ(caps.size(), 27);
    for (const QLabel* cap : caps)
        EXPECT_GE(cap->contentsRect().width(), cap->fontMetrics().horizontalAdvance(cap->text()))
            << cap->text().toStdString();
}

TEST_F(ShortcutsOverlay, EveryTitleStartsOnOneLineBesideItsKeyCap)
{
    overlay.show();
    QApplication::processEvents();
    const auto rows = overlay.findChildren<QWidget*>("shortcutRow");
    ASSERT_EQ(rows.size(), 27);
    const auto* first = rows.front()->findChild<QLabel*>("shortcutTitle");
    for (const QWidget* row : rows) {
        const auto* cap = row->findChild<QLabel*>("keyCap");
        const auto* title = row->findChild<QLabel*>("shortcutTitle");
        // "Backspace" as wide as "Space" and "V": the title after each at the same place.
        EXPECT_EQ(cap->width(), rows.front()->findChild<QLabel*>("keyCap")->width())
            << cap->text().toStdString();
        EXPECT_EQ(title->geometry().left(), first->geometry().left())
            << title->text().toStdString();
    }
}

TEST_F(ShortcutsOverlay, ClosesOnReturnAndOnEscapeOnce)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        dismissals = 0;
        overlay.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
        QTest::keyClick(&overlay, key);
        EXPECT_FALSE(overlay.isVisible());
        EXPECT_EQ(dismissals, 1) << key;
    }
}
