#include "App/UndoManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace App;

namespace {

/// A value whose every change registers its own inverse, the way an editing coordinator does.
struct Document {
    UndoManager& undo;
    std::vector<std::string> lines;

    void add(const std::string& line)
    {
        lines.push_back(line);
        undo.registerUndo([this, line] { remove(line); });
    }
    void remove(const std::string& line)
    {
        std::erase(lines, line);
        undo.registerUndo([this, line] { add(line); });
    }
};

} // namespace

TEST(UndoManagerTest, AnUndoRegisteredWhileUndoingBecomesTheRedo)
{
    UndoManager undo;
    Document document{undo, {}};
    document.add("a");
    undo.setActionName("Add Line");
    document.add("b");
    undo.setActionName("Add Line");

    undo.undo();
    EXPECT_EQ(document.lines, std::vector<std::string>{"a"});
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "Add Line");

    undo.redo();
    EXPECT_EQ(document.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(undo.undoActionName(), "Add Line");

    // Undo and redo again and again: each run registers the inverse once more.
    for (int i = 0; i < 3; ++i) {
        undo.undo();
        undo.undo();
        EXPECT_TRUE(document.lines.empty());
        EXPECT_FALSE(undo.canUndo());
        undo.redo();
        undo.redo();
        EXPECT_EQ(document.lines, (std::vector<std::string>{"a", "b"}));
        EXPECT_FALSE(undo.canRedo());
    }

    // A fresh edit forgets what could be redone.
    undo.undo();
    document.add("c");
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(document.lines, (std::vector<std::string>{"a", "c"}));
}

TEST(UndoManagerTest, AGroupIsUndoneAndRedoneAsOneNamedAction)
{
    UndoManager undo;
    Document document{undo, {}};
    QSignalSpy changed(&undo, &UndoManager::changed);
    undo.beginGroup();
    undo.setActionName("Paste Lines"); // named before anything is registered
    document.add("a");
    undo.beginGroup(); // nested groups join the outer one
    document.add("b");
    undo.endGroup();
    undo.endGroup();
    undo.beginGroup(); // an empty group leaves nothing to undo
    undo.endGroup();
    EXPECT_GT(changed.count(), 0);

    EXPECT_EQ(undo.undoActionName(), "Paste Lines");
    undo.undo();
    EXPECT_TRUE(document.lines.empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoActionName(), "Paste Lines");
    undo.redo();
    EXPECT_EQ(document.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(undo.undoActionName(), "Paste Lines");
    EXPECT_FALSE(undo.canRedo());

    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(undo.undoActionName().empty());
}

TEST(UndoManagerTest, AnActionThatThrowsLeavesTheManagerUsable)
{
    UndoManager undo;
    undo.registerUndo([] { throw std::runtime_error("broken"); });
    EXPECT_THROW(undo.undo(), std::runtime_error);
    EXPECT_FALSE(undo.isUndoing());
    bool ran = false;
    undo.registerUndo([&] { ran = true; });
    undo.undo();
    EXPECT_TRUE(ran);
}
