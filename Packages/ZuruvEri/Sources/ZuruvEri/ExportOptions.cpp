/*
 * Supplies the titles and file extension for the export choices, and settles an export's numbers
 * in the constructor so that the frame count can use them as they are.
 */
#include "ZuruvEri/ExportOptions.h"

namespace ZuruvEri {

std::string_view title(ExportCodec codec)
{
    switch (codec) {
    case ExportCodec::hevc:
        return "HEVC (smaller)";
    case ExportCodec::h264:
        return "H.264 (most compatible)";
    }
    // Reached only by a value that names no enumerator, such as one made by a cast.
    return {};
}

std::string_view title(ExportContainer container)
{
    switch (container) {
    case ExportContainer::mov:
        return "QuickTime (.mov)";
    case ExportContainer::mp4:
        return "MP4 (most compatible)";
    }
    return {};
}

std::string_view fileExtension(ExportContainer container)
{
    return SwingModel::rawValue(container);
}

ExportOptions::ExportOptions(SwingModel::ClosedRange<std::int64_t> frameRange,
                             std::int64_t speedDenominator, std::int64_t loopCount,
                             ExportCodec codec, ExportContainer container,
                             std::optional<std::int64_t> maxShortEdge, bool includeAudio)
    : frameRange_(frameRange), speedDenominator_(speedDenominator < 2 ? 1 : speedDenominator),
      loopCount_(loopCount < 2 ? 1 : loopCount), codec_(codec), container_(container),
      maxShortEdge_(maxShortEdge), includeAudio_(includeAudio)
{
}

std::int64_t ExportOptions::outputFrameCount() const
{
    // Both ends count, hence the + 1: frames 10 to 19 looped 3 times give (19 - 10 + 1) * 3 = 30.
    return (frameRange_.upperBound - frameRange_.lowerBound + 1) * loopCount_;
}

} // namespace ZuruvEri
