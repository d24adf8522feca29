/*
 * Keeps undo and redo as two stacks of closure groups; running a group from one stack sends what
 * its closures register to the other. `mode_` picks the stack being filled, and `collecting_`
 * makes registrations share one group, whether a caller opened it or an undo or redo is running.
 * Neither `undo` nor `redo` does anything while a group is open, so each `beginGroup` needs its
 * `endGroup`.
 */
#include "App/UndoManager.h"

#include <algorithm>

namespace App {

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

std::vector<UndoManager::Group>& UndoManager::targetStack()
{
    return mode_ == Mode::undoing ? redoStack_ : undoStack_;
}

void UndoManager::registerUndo(Action action, const void* target)
{
    // A fresh edit leaves the state the redo steps were recorded against, so they are dropped;
    // inverses registered by a running undo or redo must not do this.
    if (mode_ == Mode::normal)
        redoStack_.clear();
    auto& stack = targetStack();
    if (collecting_) {
        if (!collectedAny_) {
            stack.push_back(Group{collectingName_, {}});
            collectedAny_ = true;
        }
        stack.back().actions.push_back(Entry{std::move(action), target});
    } else {
        stack.push_back(Group{{}, {Entry{std::move(action), target}}});
    }
    emit changed();
}

void UndoManager::setActionName(const std::string& name)
{
    // An open group without registrations is on no stack yet, so its name waits here instead of
    // renaming the group before it.
    if (collecting_ && !collectedAny_) {
        collectingName_ = name;
        return;
    }
    auto& stack = targetStack();
    if (stack.empty() || stack.back().name == name)
        return;
    stack.back().name = name;
    emit changed();
}

void UndoManager::beginGroup()
{
    // The depth is raised even when the call returns early, so that every `endGroup` finds its
    // partner.
    if (groupDepth_++ > 0 || mode_ != Mode::normal)
        return; // nested, or inside the group an undo or redo collects anyway
    collecting_ = true;
    collectedAny_ = false;
    collectingName_.clear();
}

void UndoManager::endGroup()
{
    // Below zero, a later nested `beginGroup` would pass for an outer one and split its group.
    if (groupDepth_ == 0)
        return;
    if (--groupDepth_ > 0 || mode_ != Mode::normal)
        return;
    collecting_ = false;
}

std::string UndoManager::undoActionName() const
{
    return undoStack_.empty() ? std::string() : undoStack_.back().name;
}

std::string UndoManager::redoActionName() const
{
    return redoStack_.empty() ? std::string() : redoStack_.back().name;
}

void UndoManager::run(std::vector<Group>& from, Mode mode)
{
    if (mode_ != Mode::normal || collecting_ || from.empty())
        return;
    // Taken off the stack before it runs, since its actions may change the stacks.
    Group group = std::move(from.back());
    from.pop_back();
    mode_ = mode;
    collecting_ = true;
    collectedAny_ = false;
    collectingName_ = group.name;
    // Resets the state in a destructor, so an action that throws does not leave the manager stuck
    // in undoing or redoing.
    struct Restore {
        UndoManager* manager;
        ~Restore()
        {
            manager->collecting_ = false;
            manager->mode_ = Mode::normal;
        }
    } restore{this};
    // Actions registered as A, B, C run as C, B, A. Their inverses are registered in that order,
    // so the opposite step runs them as A, B, C again.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        it->action();
    emit changed();
}

void UndoManager::undo()
{
    if (mode_ != Mode::normal || collecting_)
        return;
    // An empty stack is tested only in `run`, after this signal, because a listener may register
    // the very step to be undone.
    emit aboutToUndoOrRedo();
    run(undoStack_, Mode::undoing);
}

void UndoManager::redo()
{
    if (mode_ != Mode::normal || collecting_)
        return;
    emit aboutToUndoOrRedo();
    run(redoStack_, Mode::redoing);
}

void UndoManager::removeAllActions()
{
    if (undoStack_.empty() && redoStack_.empty())
        return;
    undoStack_.clear();
    redoStack_.clear();
    emit changed();
}

void UndoManager::removeAllActions(const void* target)
{
    // Counting groups is enough: a group that loses only some actions keeps its name and its
    // place.
    const auto before = std::make_pair(undoStack_.size(), redoStack_.size());
    removeActions(undoStack_, target);
    removeActions(redoStack_, target);
    if (before != std::make_pair(undoStack_.size(), redoStack_.size()))
        emit changed();
}

void UndoManager::removeActions(std::vector<Group>& stack, const void* target)
{
    // The group an undo, a redo or an open group is filling stays even when emptied, so the
    // rest of its registrations still land in it.
    const Group* filling =
        collecting_ && collectedAny_ && &stack == &targetStack() && !stack.empty() ? &stack.back()
                                                                                   : nullptr;
    for (auto& group : stack)
        std::erase_if(group.actions, [&](const Entry& entry) { return entry.target == target; });
    // The groups are tested where they stand before being moved forward, so the address still
    // identifies the last one.
    std::erase_if(stack,
                  [&](const Group& group) { return group.actions.empty() && &group != filling; });
}

} // namespace App
