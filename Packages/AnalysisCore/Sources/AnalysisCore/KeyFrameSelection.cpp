/*
 * Groups a swing's positions by the frame they fall on, then optionally shortens the list around
 * the frame holding p7. The map gives ascending, unique frames, which trim relies on when it drops
 * from either end.
 */
#include "AnalysisCore/KeyFrameSelection.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace AnalysisCore::KeyFrameSelection {

namespace {

bool holdsImpact(const Frame& f)
{
    return std::find(f.positions.begin(), f.positions.end(), PPositionName::p7) !=
           f.positions.end();
}

std::vector<Frame> trim(std::vector<Frame> frames, std::size_t limit)
{
    // With seven frames, p7 on index 4 and a limit of 3, this loop drops 6 and 5, the next drops 0
    // and 1, and 2 to 4 remain. Without p7 this loop alone reaches the limit.
    while (frames.size() > limit && !holdsImpact(frames.back()))
        frames.pop_back();
    std::size_t dropFromStart = 0;
    while (frames.size() - dropFromStart > limit && !holdsImpact(frames[dropFromStart]))
        ++dropFromStart;
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(dropFromStart));
    return frames;
}

} // namespace

std::string Frame::title() const
{
    std::string out;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0)
            out += " \u00b7 ";
        out += AnalysisCore::title(positions[i]);
    }
    return out;
}

std::string Frame::label() const
{
    std::string out;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0)
            out += '/';
        // toupper needs a value in unsigned char range, hence the cast.
        for (char c : SwingModel::rawValue(positions[i]))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::vector<Frame> frames(const std::vector<PPosition>& positions, std::int64_t limit)
{
    std::map<std::int64_t, std::vector<PPositionName>> byFrame;
    for (const auto& p : positions)
        if (p.frame)
            byFrame[*p.frame].push_back(p.name);

    std::vector<Frame> out;
    out.reserve(byFrame.size());
    for (auto& [frame, names] : byFrame) {
        // Enumerator order is swing order, whatever order the input had.
        std::stable_sort(names.begin(), names.end());
        out.push_back({frame, std::move(names)});
    }
    if (limit > 0 && static_cast<std::size_t>(limit) < out.size())
        return trim(std::move(out), static_cast<std::size_t>(limit));
    return out;
}

} // namespace AnalysisCore::KeyFrameSelection
