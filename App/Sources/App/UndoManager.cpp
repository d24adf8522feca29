#include "App/UndoManager.h"

#include <algorithm>

namespace App {

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

std::vector<UndoManager::Group>& UndoManager::targetStack()
{
    return mode_ == Mode::undoing ? redoStack_ : undoStack_;
}

void UndoManager::registerUndo(Action action)
{
    if (mode_ == Mode::normal)
        redoStack_.clear();
    auto& stack = targetStack();
    if (collecting_) {
        if (!collectedAny_) {
            stack.push_back(Group{collectingName_, {}});
            collectedAny_ = true;
        }
        stack.back().actions.push_back(std::move(action));
    } else {
        stack.push_back(Group{{}, {std::move(action)}});
    }
    emit changed();
}

void UndoManager::setActionName(const std::string& name)
{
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
    if (groupDepth_++ > 0 || mode_ != Mode::normal)
        return; // nested, or inside the group an undo or redo collects anyway
    collecting_ = true;
    collectedAny_ = false;
    collectingName_.clear();
}

void UndoManager::endGroup()
{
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
    Group group = std::move(from.back());
    from.pop_back();
    mode_ = mode;
    collecting_ = true;
    collectedAny_ = false;
    collectingName_ = group.name;
    struct Restore {
        UndoManager* manager;
        ~Restore()
        {
            manager->collecting_ = false;
            manager->mode_ = Mode::normal;
        }
    } restore{this};
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        (*it)();
    emit changed();
}

void UndoManager::undo()
{
    run(undoStack_, Mode::undoing);
}

void UndoManager::redo()
{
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

} // namespace App
