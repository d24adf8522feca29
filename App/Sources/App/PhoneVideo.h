#pragma once

#include "App/AppEnvironment.h"
#include "SwingModel/Records.h"

namespace App {

/// Whether the swing's video is one a sync with the phone brings: it is not in the library,
/// and the swing or its session was last stamped by another library (the phone's), which
/// holds the video. A swing made on this computer and last changed here has no video to wait
/// for on a phone, whatever became of its movie.
bool waitsForPhoneVideo(const AppEnvironment& environment, const SwingModel::SwingRecord& swing);

} // namespace App
