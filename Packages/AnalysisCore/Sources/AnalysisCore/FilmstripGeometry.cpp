#include "AnalysisCore/FilmstripGeometry.h"

#include <algorithm>

namespace AnalysisCore::FilmstripGeometry {

namespace {

// Whole-number arithmetic throughout: a column whose middle falls exactly on the border of two
// shares belongs to the later frame whichever way it is computed. 128 bits keep any frame count
// times any strip width exact.
using Wide = __int128;

/// The number of frames the range shows; a range whose ends are the wrong way round shows one.
std::int64_t frameCount(const SwingModel::ClosedRange<std::int64_t>& in)
{
    return in.upperBound > in.lowerBound ? in.upperBound - in.lowerBound + 1 : 1;
}

Wide ceilingOf(Wide numerator, Wide denominator) // denominator > 0
{
    return numerator >= 0 ? (numerator + denominator - 1) / denominator
                          : -(-numerator / denominator);
}

/// The first column whose middle lies at or past the start of share `k` (0 the first frame's).
std::int64_t firstColumnOfShare(std::int64_t k, std::int64_t columns, std::int64_t count)
{
    // Column c's middle, c + 1/2, lies in share k when k <= (2c + 1) count / 2 columns < k + 1.
    const Wide first = ceilingOf(Wide(2) * columns * k - count, Wide(2) * count);
    return static_cast<std::int64_t>(std::clamp<Wide>(first, 0, columns));
}

} // namespace

std::int64_t frame(std::int64_t atColumn, std::int64_t columns,
                   const SwingModel::ClosedRange<std::int64_t>& in)
{
    const std::int64_t count = frameCount(in);
    if (columns < 1 || count == 1 || atColumn < 0)
        return in.lowerBound;
    // Past the strip's end is the last frame, even when more frames than columns leave it
    // without a column of its own.
    if (atColumn >= columns)
        return in.lowerBound + count - 1;
    const Wide share = (Wide(2) * atColumn + 1) * count / (Wide(2) * columns);
    return in.lowerBound + static_cast<std::int64_t>(share);
}

Columns columns(std::int64_t ofFrame, std::int64_t columns,
                const SwingModel::ClosedRange<std::int64_t>& in)
{
    if (columns < 1)
        return {};
    const std::int64_t count = frameCount(in);
    const std::int64_t k =
        std::clamp<std::int64_t>(ofFrame, in.lowerBound, in.lowerBound + count - 1) - in.lowerBound;
    return {firstColumnOfShare(k, columns, count), firstColumnOfShare(k + 1, columns, count)};
}

} // namespace AnalysisCore::FilmstripGeometry
