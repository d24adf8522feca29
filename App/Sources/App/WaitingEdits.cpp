/*
 * Joins the names of the waiting kinds into one readable phrase.
 */
#include "App/WaitingEdits.h"

#include <QStringList>

namespace App {

QString WaitingEdits::named() const
{
    QStringList kinds;
    const auto add = [&](bool waits, const char* kind) {
        // Only the first waiting kind keeps its capital: markers and tags alone give "Markers and
        // tags".
        if (waits)
            kinds << (kinds.isEmpty() ? QString(kind) : QString(kind).toLower());
    };
    add(drawings, "Drawings");
    add(markers, "Markers");
    add(shafts, "Shafts");
    add(tags, "Tags");
    add(shotValues, "Shot values");
    add(deletions, "Deletions");
    if (kinds.size() < 2)
        return kinds.join(QString());
    const QString last = kinds.takeLast();
    return kinds.join(", ") + " and " + last;
}

} // namespace App
