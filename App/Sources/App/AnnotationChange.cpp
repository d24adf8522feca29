/*
 * Works out the difference between two drawing lists by id, turns it round for undo, and replays
 * it on a list that may differ from both. The functions share no state: the order of the changes
 * and each `nextID` carry what is needed to put a removed drawing back in its place.
 */
#include "App/AnnotationChange.h"

#include <algorithm>
#include <unordered_map>

namespace App {

using SwingModel::Annotation;

namespace {

using List = std::vector<Annotation>;

/// The id of the drawing after `index`, nothing for the last.
std::optional<std::string> nextAfter(const List& list, std::size_t index)
{
    return index + 1 < list.size() ? std::optional(list[index + 1].id) : std::nullopt;
}

List::iterator find(List& list, const std::string& id)
{
    return std::find_if(list.begin(), list.end(), [&](const Annotation& a) { return a.id == id; });
}

} // namespace

std::vector<AnnotationChange> AnnotationChange::between(const List& from, const List& to)
{
    // Both maps point into `from` and `to`, so they must not outlive these lists.
    std::unordered_map<std::string, const Annotation*> before, after;
    for (const auto& annotation : from)
        before.emplace(annotation.id, &annotation);
    for (const auto& annotation : to)
        after.emplace(annotation.id, &annotation);

    std::vector<AnnotationChange> changes;
    for (std::size_t i = 0; i < from.size(); ++i)
        if (!after.contains(from[i].id))
            changes.push_back({from[i].id, from[i], std::nullopt, nextAfter(from, i)});
    for (std::size_t i = 0; i < to.size(); ++i) {
        const auto found = before.find(to[i].id);
        // Only additions and removals record a neighbour; a changed drawing is replaced where it
        // stands.
        if (found == before.end())
            changes.push_back({to[i].id, std::nullopt, to[i], nextAfter(to, i)});
        else if (!(*found->second == to[i]))
            changes.push_back({to[i].id, *found->second, to[i], std::nullopt});
    }
    return changes;
}

std::vector<AnnotationChange>
AnnotationChange::inverse(const std::vector<AnnotationChange>& changes)
{
    std::vector<AnnotationChange> inverted;
    inverted.reserve(changes.size());
    // Going backwards lets each restored drawing find its neighbour. Removing a and b from [a, b,
    // c] records a before b, then b before c; undo inserts b before c, then a before b.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        inverted.push_back({it->id, it->after, it->before, it->nextID});
    return inverted;
}

List AnnotationChange::applied(const std::vector<AnnotationChange>& changes, List list)
{
    for (const auto& change : changes) {
        // Searched afresh for each change, since an insert or erase invalidates earlier iterators.
        const auto at = find(list, change.id);
        if (!change.after) {
            if (at != list.end())
                list.erase(at);
        } else if (at != list.end()) {
            *at = *change.after;
        } else if (!change.before) {
            // If the neighbour is gone too, `find` returns `end()` and the drawing is appended.
            const auto next = change.nextID ? find(list, *change.nextID) : list.end();
            list.insert(next, *change.after);
        }
    }
    return list;
}

} // namespace App
