#pragma once

#include "App/AppEnvironment.h"
#include "SwingModel/Records.h"

namespace App {

/// Whether the swing's video is one a sync with the phone brings: it is not in the library,
/// and the swing or its session was last stamped by another library (the phone's), which
/// holds the video. A swing made on this computer and last changed here has no video to wait
/// for on a phone, whatever became of its movie.
bool waitsForPhoneVideo(const AppEnvironment& environment, const SwingModel::SwingRecord& swing);

/// Where a swing's video stands for the screens that would show it.
enum class VideoPresence {
    /// The movie is in the library.
    inLibrary,
    /// A sync with the phone brings it (`waitsForPhoneVideo`).
    waitingForPhone,
    /// It is gone from the library and no phone holds it: removed by hand, lost with a disk, or
    /// left behind by an archive.
    missing,
};
VideoPresence videoPresence(const AppEnvironment& environment,
                            const SwingModel::SwingRecord& swing);

} // namespace App
