#include "App/UndoManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <utility>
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
        undo.registerUndo([this, line] { remove(line); }, this);
    }
    void remove(const std::string& line)
    {
        std::erase(lines, line);
        undo.registerUndo([this, line] { add(line); }, this);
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

// Two documents share the history; one goes away, and its steps go with it from both stacks,
// also out of a group the other shares, and out of the group an undo is filling.
TEST(UndoManagerTest, TheStepsOfATargetLeaveBothStacksTogether)
{
    UndoManager undo;
    Document kept{undo, {}}, gone{undo, {}};
    kept.add("k1");
    gone.add("g1");
    undo.beginGroup();
    kept.add("k2");
    gone.add("g2");
    undo.endGroup();
    gone.add("g3");
    undo.undo(); // g3 onto the redo stack
    QSignalSpy changed(&undo, &UndoManager::changed);
    undo.removeAllActions(&gone);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(undo.canRedo());

    undo.undo(); // the shared group, now only k2
    EXPECT_EQ(kept.lines, std::vector<std::string>{"k1"});
    EXPECT_EQ(gone.lines, (std::vector<std::string>{"g1", "g2"}));
    undo.undo();
    EXPECT_TRUE(kept.lines.empty());
    EXPECT_FALSE(undo.canUndo());

    // Gone while an undo runs: the redo group being filled stays for the rest of the undo.
    undo.beginGroup();
    kept.add("k5");
    undo.registerUndo([&] { undo.removeAllActions(&gone); });
    gone.add("g5");
    undo.endGroup();
    undo.undo();
    EXPECT_TRUE(kept.lines.empty());
    undo.redo();
    EXPECT_EQ(kept.lines, std::vector<std::string>{"k5"});
    EXPECT_EQ(gone.lines, (std::vector<std::string>{"g1", "g2"}));
    EXPECT_FALSE(undo.canRedo());
}

// What is still being typed is registered as the undo is asked for: that step is the one
// undone, and the redo puts it back.
TEST(UndoManagerTest, AnEditRegisteredAsTheUndoIsAskedForIsTheOneUndone)
{
    UndoManager undo;
    Document document{undo, {}};
    document.add("a");
    bool typing = true;
    QObject::connect(&undo, &UndoManager::aboutToUndoOrRedo, [&] {
        if (std::exchange(typing, false))
            document.add("typed");
    });
    undo.undo();
    EXPECT_EQ(document.lines, std::vector<std::string>{"a"});
    undo.redo();
    EXPECT_EQ(document.lines, (std::vector<std::string>{"a", "typed"}));
    undo.undo();
    undo.undo();
    EXPECT_TRUE(document.lines.empty());
}
