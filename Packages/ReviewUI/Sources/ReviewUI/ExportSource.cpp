/*
 * Tells whether an export reads the original video, and supplies the text that warns the user when
 * it reads the proxy instead.
 */
#include "ReviewUI/ExportSource.h"

namespace ReviewUI {

bool isOriginal(ExportSource source)
{
    return source == ExportSource::original;
}

std::optional<std::string> warning(ExportSource source)
{
    switch (source) {
    case ExportSource::original:
        return std::nullopt;
    case ExportSource::proxyBecauseOriginalMissing:
        return "The original video could not be found, so this exports from the proxy at review "
               "quality.";
    case ExportSource::proxyBecauseOriginalDiffers:
        return "A different video is now where this swing's original used to be, so this exports "
               "from the proxy at review quality. That usually means the library was copied from "
               "another computer.";
    }
    // Reached only by a value outside the enumerators, as each case above returns; it then counts
    // as needing no warning.
    return std::nullopt;
}

} // namespace ReviewUI
