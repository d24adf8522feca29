#pragma once

#include "AnalysisCore/SwingSegmentation.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/SwingToImport.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ReviewUI {

/// The candidate swings of one clip in the import sheet, in display order, and the numbering
/// of their ids (never reused, so a row keeps its identity after another is removed).
class ImportCandidates {
public:
    using Range = SwingModel::ClosedRange<std::int64_t>;

    /// A candidate that is preselected exactly when it sounded like contact.
    static SwingModel::SwingToImport make(std::int64_t id, Range range,
                                          std::optional<std::int64_t> impactFrame,
                                          std::optional<double> strength, bool soundsLikeContact);
    static SwingModel::SwingToImport fromProposal(std::int64_t id,
                                                  const AnalysisCore::ProposedSwing& proposal);

    /// Spans at least two frames and lies inside a clip of `frameCount` frames. A range
    /// outside the clip would be cut from frames that are not there, so it can never be
    /// imported.
    static bool isValid(const SwingModel::SwingToImport& candidate, std::int64_t frameCount);

    /// Writing a first frame keeps the range well formed: a first frame past the last moves up
    /// to it. Neither bound is clamped to the clip.
    static Range withLowerBound(Range range, std::int64_t value);
    /// Writing a last frame before the first moves it up to the first.
    static Range withUpperBound(Range range, std::int64_t value);

    const std::vector<SwingModel::SwingToImport>& swings() const { return swings_; }
    std::int64_t nextID() const { return nextID_; }

    /// One selected candidate over the whole clip (at least two frames long), id 0.
    void useWholeClip(std::int64_t frameCount);
    /// One candidate per proposal, ids 0… in the order given.
    void useProposals(const std::vector<AnalysisCore::ProposedSwing>& proposals);
    /// A selected candidate from `previewFrame` to one second later, never past the clip's
    /// last frame but always at least two frames long; appended last.
    void addManual(std::int64_t previewFrame, std::int64_t frameCount,
                   const SwingModel::FrameDuration& frameDuration);
    void remove(std::int64_t id);
    /// Replaces the candidate with the same id; nothing when there is none.
    void update(const SwingModel::SwingToImport& candidate);

    /// The selected, valid candidates in list order: what the import receives.
    std::vector<SwingModel::SwingToImport> chosen(std::int64_t frameCount) const;
    /// Some candidate, selected or not, is invalid.
    bool anyInvalid(std::int64_t frameCount) const;

private:
    std::vector<SwingModel::SwingToImport> swings_;
    std::int64_t nextID_ = 0;
};

} // namespace ReviewUI
