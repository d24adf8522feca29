#pragma once

#include <optional>
#include <string>

namespace ReviewUI {

/// Which media a clip export reads, so that the export sheet can warn when it is the proxy.
enum class ExportSource {
    /// The session's original video was found and verified.
    original,
    /// No candidate location of the original could be read.
    proxyBecauseOriginalMissing,
    /// A readable file sits where the original was, but it is another recording.
    proxyBecauseOriginalDiffers,
};

bool isOriginal(ExportSource source);

/// The sheet's warning for the two proxy cases; nothing for the original.
std::optional<std::string> warning(ExportSource source);

} // namespace ReviewUI
