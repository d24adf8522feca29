/*
 * Tells a video that a sync can still bring from one that is lost, by comparing the device in the
 * swing's and its session's revision with this library's own `device_id`. Both functions ask
 * `LibraryPaths::waitsForVideo` first, so the database is read only for a swing that passes that
 * check.
 */
#include "App/PhoneVideo.h"

#include "App/LibraryPaths.h"
#include "Persistence/Connection.h"

#include <optional>
#include <string>

namespace App {

bool waitsForPhoneVideo(const AppEnvironment& environment, const SwingModel::SwingRecord& swing)
{
    if (!LibraryPaths::waitsForVideo(environment.libraryRoot(), swing.proxyPath))
        return false;
    try {
        const auto own =
            environment.database().writer().read([](Persistence::Connection& connection) {
                return connection.fetchText(
                    "SELECT value FROM library_metadata WHERE key = 'device_id'");
            });
        // No revision means no; a revision while no `device_id` is stored here counts as another
        // library's.
        const auto elsewhere = [&](const std::optional<SwingModel::Revision>& revision) {
            return revision &&
                   (!own || SwingModel::Revision::compareDevices(revision->device, *own) != 0);
        };
        if (elsewhere(swing.revision))
            return true;
        // Fetched only when the swing's own stamp does not settle it.
        const auto session = environment.sessions().fetch(swing.sessionID);
        return session && elsewhere(session->revision);
    } catch (const std::exception&) {
        // Unreadable: nothing says the phone has it.
        return false;
    }
}

VideoPresence videoPresence(const AppEnvironment& environment, const SwingModel::SwingRecord& swing)
{
    if (!LibraryPaths::waitsForVideo(environment.libraryRoot(), swing.proxyPath))
        return VideoPresence::inLibrary;
    return waitsForPhoneVideo(environment, swing) ? VideoPresence::waitingForPhone
                                                  : VideoPresence::missing;
}

} // namespace App
