#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace App {

/// Undo and redo as stacks of groups of closures. A closure registered while an undo runs goes
/// onto the redo stack (and one registered while a redo runs onto the undo stack), so an action
/// that registers its own inverse every time it runs can be undone and redone without end.
///
/// Registrations between `beginGroup` and `endGroup` form one group, undone together, last
/// registered first; a registration outside a group is a group of its own. A group is named by
/// `setActionName` (the open group, else the newest one on the stack being filled); a group's
/// redo keeps its name. A registration from outside an undo or redo clears the redo stack.
///
/// A registration may name the object whose state it restores, so that its steps can leave the
/// history together when that object goes (`removeAllActions(target)`).
class UndoManager : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);

    void registerUndo(Action action, const void* target = nullptr);
    void setActionName(const std::string& name);

    void beginGroup();
    void endGroup();

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    /// The name of the group `undo()` / `redo()` would run; empty when none or unnamed.
    std::string undoActionName() const;
    std::string redoActionName() const;
    bool isUndoing() const { return mode_ == Mode::undoing; }
    bool isRedoing() const { return mode_ == Mode::redoing; }

    /// Runs the newest undo group; nothing when there is none or an undo or redo is running.
    void undo();
    void redo();
    void removeAllActions();
    /// Takes every action registered for `target` off both stacks; a group left with none goes.
    void removeAllActions(const void* target);

signals:
    /// Emitted as an undo or redo is asked for, before it picks its group: an edit still being
    /// made (typing not yet committed) is registered now as a step of its own, and so is the
    /// one undone, instead of joining the undo's own group.
    void aboutToUndoOrRedo();
    /// Emitted after anything that can change `canUndo`, `canRedo` or the action names.
    void changed();

private:
    struct Entry {
        Action action;
        const void* target = nullptr;
    };
    struct Group {
        std::string name;
        std::vector<Entry> actions;
    };
    enum class Mode { normal, undoing, redoing };

    std::vector<Group>& targetStack();
    void run(std::vector<Group>& from, Mode mode);
    void removeActions(std::vector<Group>& stack, const void* target);

    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    Mode mode_ = Mode::normal;
    int groupDepth_ = 0;
    // While a group is open or an undo or redo runs, registrations are collected into one
    // group, pushed at the first registration so an empty group never reaches a stack.
    bool collecting_ = false;
    bool collectedAny_ = false;
    std::string collectingName_;
};

} // namespace App
