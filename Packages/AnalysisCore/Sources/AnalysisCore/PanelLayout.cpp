/*
 * Pairs the boxes of two layouts by overlap and fills the gaps in one field list from the other
 * along those pairs. `alignment` collects the possible pairs, accepts them from the best down and
 * then checks that enough were found. `named` passes it the boxes of both lists in field order, so
 * the returned indexes lead straight back to the fields.
 */
#include "AnalysisCore/PanelLayout.h"

#include "AnalysisCore/BoxOverlap.h"

#include <algorithm>
#include <cmath>

namespace AnalysisCore::PanelLayout {

std::optional<std::vector<std::optional<std::size_t>>>
alignment(const std::vector<SwingModel::NormalizedRect>& boxes,
          const std::vector<SwingModel::NormalizedRect>& reference, const Settings& settings)
{
    if (boxes.empty() || reference.empty())
        return std::nullopt;

    struct Pair {
        std::size_t i;
        std::size_t j;
        double share;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = 0; j < reference.size(); ++j) {
            const double share = boxOverlap(boxes[i], reference[j]).value_or(0);
            if (share >= settings.minimumOverlap)
                pairs.push_back({i, j, share});
        }
    // The stable sort keeps pairs of equal share in the order they were built, so ties go to the
    // earlier box, then the earlier reference.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.share > b.share; });

    std::vector<std::optional<std::size_t>> partners(boxes.size());
    std::vector<bool> taken(reference.size(), false);
    std::int64_t matched = 0;
    for (const auto& pair : pairs) {
        // An accepted pair is not revisited: a box whose only partner went to a better overlap
        // stays unmatched.
        if (partners[pair.i] || taken[pair.j])
            continue;
        partners[pair.i] = pair.j;
        taken[pair.j] = true;
        ++matched;
    }

    const auto smaller = static_cast<double>(std::min(boxes.size(), reference.size()));
    const auto matches = static_cast<double>(matched);
    // Compared as doubles: a share that is no number then matches nothing.
    if (!(matches >= std::ceil(settings.minimumMatchedShare * smaller) &&
          matches >= static_cast<double>(settings.minimumMatchedTiles)))
        return std::nullopt;
    return partners;
}

std::optional<std::vector<SwingModel::SimField>>
named(const std::vector<SwingModel::SimField>& fields,
      const std::vector<SwingModel::SimField>& donor, const Settings& settings)
{
    std::vector<SwingModel::NormalizedRect> boxes;
    for (const auto& f : fields)
        boxes.push_back(f.rect);
    std::vector<SwingModel::NormalizedRect> donorBoxes;
    for (const auto& d : donor)
        donorBoxes.push_back(d.rect);
    const auto partners = alignment(boxes, donorBoxes, settings);
    if (!partners)
        return std::nullopt;

    auto result = fields;
    bool copied = false;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (!(*partners)[i])
            continue;
        const auto& d = donor[*(*partners)[i]];
        auto& field = result[i];
        // Name and unit are judged separately, so a field that has its own name can still receive
        // the donor's unit.
        if (!field.isNamed() && d.isNamed()) {
            field.name = d.name;
            copied = true;
        }
        if (!field.unit && d.unit) {
            field.unit = d.unit;
            copied = true;
        }
    }
    if (!copied)
        return std::nullopt;
    return result;
}

} // namespace AnalysisCore::PanelLayout
