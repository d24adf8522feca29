#pragma once

#include <QString>

namespace App {

/// The kinds of edits the library has not stored yet, named in the same words wherever the
/// golfer is told of them: the mark on a swing and the question before quitting.
struct WaitingEdits {
    bool drawings = false;
    bool markers = false;
    bool shafts = false;
    bool tags = false;
    bool shotValues = false;
    /// Swings or sessions whose deletion the library refused: their media is gone already.
    bool deletions = false;

    bool any() const { return drawings || markers || shafts || tags || shotValues || deletions; }
    /// The kinds that wait, in this order, as one phrase whose first word is capitalised:
    /// "Drawings, markers and shafts". Empty when nothing waits.
    QString named() const;

    bool operator==(const WaitingEdits&) const = default;
};

} // namespace App
