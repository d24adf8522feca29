#pragma once

#include "SwingModel/Annotation.h"

#include <optional>
#include <string>
#include <vector>

namespace App {

/// One change of a swing's drawings, by identifier: a drawing added, changed or removed. Edits
/// are kept as changes rather than as whole lists, so an edit lands on the list as it is stored
/// when it is saved: what someone else added meanwhile stays, and what someone else removed is
/// not brought back by a change of an older copy.
struct AnnotationChange {
    std::string id;
    /// The drawing before the change; nothing when it was added.
    std::optional<SwingModel::Annotation> before;
    /// The drawing after the change; nothing when it was removed.
    std::optional<SwingModel::Annotation> after;
    /// The drawing that followed it in drawing order (in the list it is part of: after an
    /// addition, before a removal); nothing when it was drawn last. An added drawing goes back
    /// in front of it.
    std::optional<std::string> nextID;

    bool operator==(const AnnotationChange&) const = default;

    /// The changes that turn `from` into `to`: removals first, then additions and changes in
    /// `to`'s order. Order alone is no change.
    static std::vector<AnnotationChange> between(const std::vector<SwingModel::Annotation>& from,
                                                 const std::vector<SwingModel::Annotation>& to);
    /// The changes that undo `changes`, last first.
    static std::vector<AnnotationChange> inverse(const std::vector<AnnotationChange>& changes);
    /// `list` with `changes` applied in order. A removal of a drawing no longer there does
    /// nothing, and so does a change of one: a drawing removed elsewhere stays removed. An
    /// addition of a drawing already there replaces it.
    static std::vector<SwingModel::Annotation> applied(const std::vector<AnnotationChange>& changes,
                                                       std::vector<SwingModel::Annotation> list);
};

} // namespace App
