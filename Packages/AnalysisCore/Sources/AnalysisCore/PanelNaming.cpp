/*
 * Gives unnamed fields the names used in another session with a fitting screen layout. `donors`
 * filters and orders the candidate profiles, and `inherited` tries them one by one through
 * `PanelLayout::named`, stopping at the first that yields a result.
 */
#include "AnalysisCore/PanelNaming.h"

#include "AnalysisCore/PanelLayout.h"

#include <algorithm>

namespace AnalysisCore::PanelNaming {

namespace {

// The returned pointers lead into `sessions`, so they hold only while that vector is alive and
// unchanged.
std::vector<const SwingModel::SimProfile*>
donors(const std::vector<SwingModel::SessionRecord>& sessions,
       const std::optional<std::string>& excluding, const SwingModel::DisplaySize& size)
{
    std::vector<const SwingModel::SessionRecord*> others;
    for (const auto& s : sessions)
        if (!excluding || s.id != *excluding)
            others.push_back(&s);
    // Stored times share one fixed form, so the text that sorts last is the newest.
    std::stable_sort(others.begin(), others.end(),
                     [](const auto* a, const auto* b) { return a->createdAt > b->createdAt; });

    std::vector<const SwingModel::SimProfile*> result;
    for (const auto* s : others) {
        if (!s->simProfile)
            continue;
        const auto& profile = *s->simProfile;
        // `fits` is the same-aspect-ratio test, and refuses a layout without an authored size.
        if (profile.isEmpty() || !profile.fits(size))
            continue;
        // A layout that carries units but no names is passed over.
        if (std::none_of(profile.fields.begin(), profile.fields.end(),
                         [](const auto& f) { return f.isNamed(); }))
            continue;
        result.push_back(&profile);
    }
    return result;
}

} // namespace

std::optional<std::vector<SwingModel::SimField>>
inherited(const std::vector<SwingModel::SimField>& fields, const SwingModel::DisplaySize& size,
          const std::optional<std::string>& excluding,
          const std::vector<SwingModel::SessionRecord>& sessions)
{
    const PanelLayout::Settings settings{0.5, 0.6, 3};
    // A donor that matches but has nothing to add also gives no result, so the search moves on to
    // older sessions instead of ending there.
    for (const auto* donor : donors(sessions, excluding, size))
        if (auto result = PanelLayout::named(fields, donor->fields, settings))
            return result;
    return std::nullopt;
}

} // namespace AnalysisCore::PanelNaming
