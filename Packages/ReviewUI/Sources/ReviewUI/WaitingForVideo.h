#pragma once

namespace ReviewUI::WaitingForVideo {

/// Where a swing's video is needed and it has not arrived yet (a swing from the phone whose
/// video the next sync brings): the heading and what to do.
inline constexpr const char* title = "Waiting for the video";
inline constexpr const char* text =
    "This swing's video has not arrived from your iPhone yet. Keep the phone nearby and choose "
    "Sync with iPhone… in the File menu to bring it over.";

} // namespace ReviewUI::WaitingForVideo
