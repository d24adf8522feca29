#include "AnalysisCore/FilmstripGeometry.h"

#include <algorithm>

namespace AnalysisCore::FilmstripGeometry {

namespace {

// Whole-number arithmetic throughout: a column whose middle falls exactly on the border of two
// shares belongs to the later frame whichever way it is computed. A range may hold up to 2^64
// frames and a strip up to 2^63 - 1 columns, so a frame count times twice a column number
// needs all 128 bits: the products below are taken unsigned, where they cannot overflow.
using Wide = unsigned __int128;

/// The number of frames the range shows, 1 to 2^64; a range whose ends are the wrong way round
/// shows one.
Wide frameCount(const SwingModel::ClosedRange<std::int64_t>& in)
{
    if (in.upperBound <= in.lowerBound)
        return 1;
    return static_cast<Wide>(static_cast<__int128>(in.upperBound) - in.lowerBound) + 1;
}

/// The frame `share` frames after the range's first; `share` is below the frame count.
std::int64_t frameAt(const SwingModel::ClosedRange<std::int64_t>& in, Wide share)
{
    return static_cast<std::int64_t>(static_cast<__int128>(in.lowerBound) +
                                     static_cast<__int128>(share));
}

/// The first column whose middle lies at or past the start of share `k` (0 the first frame's,
/// `count` the end of the last): the smallest c with c + 1/2 >= k columns / count.
std::int64_t firstColumnOfShare(Wide k, std::int64_t columns, Wide count)
{
    // k columns <= 2^64 (2^63 - 1), so the product fits. The start lies in column q, whose
    // middle lies at or past it unless the start is beyond that middle.
    const Wide start = k * static_cast<Wide>(columns);
    const Wide q = start / count;
    const Wide r = start % count;
    const Wide first = q + (2 * r > count ? 1 : 0);
    return static_cast<std::int64_t>(std::min<Wide>(first, static_cast<Wide>(columns)));
}

} // namespace

std::int64_t frame(std::int64_t atColumn, std::int64_t columns,
                   const SwingModel::ClosedRange<std::int64_t>& in)
{
    const Wide count = frameCount(in);
    if (columns < 1 || count == 1 || atColumn < 0)
        return in.lowerBound;
    // Past the strip's end is the last frame, even when more frames than columns leave it
    // without a column of its own.
    if (atColumn >= columns)
        return in.upperBound;
    // (2 atColumn + 1) < 2^64 and count <= 2^64: the product fits in 128 unsigned bits.
    const Wide share =
        (2 * static_cast<Wide>(atColumn) + 1) * count / (2 * static_cast<Wide>(columns));
    return frameAt(in, share);
}

Columns columns(std::int64_t ofFrame, std::int64_t columns,
                const SwingModel::ClosedRange<std::int64_t>& in)
{
    if (columns < 1)
        return {};
    const Wide count = frameCount(in);
    const std::int64_t last = count == 1 ? in.lowerBound : in.upperBound;
    const Wide k = static_cast<Wide>(
        static_cast<__int128>(std::clamp(ofFrame, in.lowerBound, last)) - in.lowerBound);
    return {firstColumnOfShare(k, columns, count), firstColumnOfShare(k + 1, columns, count)};
}

} // namespace AnalysisCore::FilmstripGeometry
