/*
 * Keeps the list of swings that may be cut from one clip. useWholeClip and useProposals replace
 * the list and restart the ids, addManual appends with the next id, and update and remove find
 * their entry by id. The bound helpers keep a range in order but may leave it one frame long or
 * outside the clip. Such a candidate stays in the list: isValid judges it against the frame count
 * given at each query, and chosen holds it back.
 */
#include "ReviewUI/ImportCandidates.h"

#include <algorithm>
#include <cmath>

namespace ReviewUI {

using SwingModel::SwingToImport;

SwingToImport ImportCandidates::make(std::int64_t id, Range range,
                                     std::optional<std::int64_t> impactFrame,
                                     std::optional<double> strength, bool soundsLikeContact)
{
    return SwingToImport{id, range, impactFrame, strength, soundsLikeContact, soundsLikeContact};
}

SwingToImport ImportCandidates::fromProposal(std::int64_t id,
                                             const AnalysisCore::ProposedSwing& proposal)
{
    return make(id, proposal.range, proposal.impactFrame, proposal.strength,
                proposal.soundsLikeContact);
}

bool ImportCandidates::isValid(const SwingToImport& candidate, std::int64_t frameCount)
{
    const Range& r = candidate.range;
    // Both bounds are inclusive. In a clip of 100 frames 0–99 passes, 0–100 runs past the end, and
    // 40–40 fails as a single frame.
    return r.lowerBound < r.upperBound && r.lowerBound >= 0 && r.upperBound <= frameCount - 1;
}

ImportCandidates::Range ImportCandidates::withLowerBound(Range range, std::int64_t value)
{
    return {std::min(value, range.upperBound), range.upperBound};
}

ImportCandidates::Range ImportCandidates::withUpperBound(Range range, std::int64_t value)
{
    return {range.lowerBound, std::max(value, range.lowerBound)};
}

void ImportCandidates::useWholeClip(std::int64_t frameCount)
{
    // A count of 0 or 1 still gives the range 0–1, which isValid then refuses for that clip.
    swings_ = {
        make(0, {0, std::max<std::int64_t>(frameCount - 1, 1)}, std::nullopt, std::nullopt, true)};
    nextID_ = 1;
}

void ImportCandidates::useProposals(const std::vector<AnalysisCore::ProposedSwing>& proposals)
{
    swings_.clear();
    for (std::size_t i = 0; i < proposals.size(); ++i)
        swings_.push_back(fromProposal(static_cast<std::int64_t>(i), proposals[i]));
    nextID_ = static_cast<std::int64_t>(proposals.size());
}

void ImportCandidates::addManual(std::int64_t previewFrame, std::int64_t frameCount,
                                 const SwingModel::FrameDuration& frameDuration)
{
    // A fractional rate is cut to whole frames: 29.97 a second counts as 29, so frame 100 of a
    // 300-frame clip gives 100–129, and frame 290 gives 290–299.
    const auto oneSecond = static_cast<std::int64_t>(std::trunc(frameDuration.framesPerSecond()));
    std::int64_t last = std::min(previewFrame + oneSecond, frameCount - 1);
    // Applied after the limit above, so the two-frame minimum wins: from frame 299 of 300 the
    // range is 299–300, which isValid refuses.
    last = std::max(last, previewFrame + 1);
    swings_.push_back(make(nextID_, {previewFrame, last}, std::nullopt, std::nullopt, true));
    ++nextID_;
}

void ImportCandidates::remove(std::int64_t id)
{
    std::erase_if(swings_, [id](const SwingToImport& s) { return s.id == id; });
}

void ImportCandidates::update(const SwingToImport& candidate)
{
    for (auto& s : swings_)
        if (s.id == candidate.id)
            s = candidate;
}

std::vector<SwingToImport> ImportCandidates::chosen(std::int64_t frameCount) const
{
    std::vector<SwingToImport> out;
    for (const auto& s : swings_)
        if (s.isSelected && isValid(s, frameCount))
            out.push_back(s);
    return out;
}

bool ImportCandidates::anyInvalid(std::int64_t frameCount) const
{
    return std::any_of(swings_.begin(), swings_.end(),
                       [frameCount](const SwingToImport& s) { return !isValid(s, frameCount); });
}

} // namespace ReviewUI
