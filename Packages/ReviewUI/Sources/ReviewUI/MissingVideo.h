#pragma once

#include <string>

namespace ReviewUI::MissingVideo {

/// Where a swing's video is needed and its movie is gone from the library (removed by hand, lost
/// with a disk, left behind by an archive), with no phone to bring it: the heading, and where it
/// was looked for with what to do.
inline constexpr const char* title = "The video is missing";
inline std::string text(const std::string& lookedFor)
{
    return "This swing's video is not in the library. It was looked for at \u201C" + lookedFor +
           "\u201D. Put the file back there and select the swing again to watch it.";
}

} // namespace ReviewUI::MissingVideo
