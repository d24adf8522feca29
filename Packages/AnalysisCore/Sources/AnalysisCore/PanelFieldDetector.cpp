/*
 * Turns per-frame text observations into panel fields. `fields` splits the observations by whether
 * a shape can be inferred from their text, clusters each half by place, drops clusters seen on too
 * few frames, and gives each remaining value the nearest caption above and below it. Captions have
 * to be gathered before values are visited, and shared labels can be dropped only once the
 * candidates are complete. The helpers share no state, but the order of the observations matters:
 * the first one in a cluster fixes its place for the rest.
 */
#include "AnalysisCore/PanelFieldDetector.h"

#include "AnalysisCore/BoxOverlap.h"
#include "AnalysisCore/TextCharacters.h"

#include <algorithm>
#include <cmath>

namespace AnalysisCore::PanelFieldDetector {

namespace {

using SwingModel::NormalizedRect;

// One caption cluster reduced to its commonest text and the union of its boxes. The text stays as
// recognised and is tidied only when a value picks it.
struct Caption {
    std::string text;
    NormalizedRect box;
};

// Keeps the label's box beside the field, because `DetectedField` carries only the text and shared
// captions are told apart by place, not by wording.
struct Candidate {
    DetectedField field;
    /// The box of the caption chosen as the label, even when its text tidied to nothing.
    std::optional<NormalizedRect> caption;
};

std::vector<NormalizedRect> boxes(const std::vector<TextObservation>& observations)
{
    std::vector<NormalizedRect> result;
    result.reserve(observations.size());
    for (const auto& o : observations)
        result.push_back(o.rect);
    return result;
}

bool overlapsHorizontally(const NormalizedRect& caption, const NormalizedRect& value)
{
    // Both comparisons are strict, so boxes that merely touch do not overlap: a caption ending at
    // x 0.3 is not over a value starting at 0.3.
    return caption.x < value.maxX() && value.x < caption.maxX();
}

/// The nearest caption above the value: the lowest bottom edge from `captionReach` heights
/// above its top down to a quarter height into it.
const Caption* labelCaption(const std::vector<Caption>& captions, const NormalizedRect& u,
                            double reach)
{
    const Caption* chosen = nullptr;
    for (const auto& c : captions) {
        const double bottom = c.box.maxY();
        // With a value top of 0.40, a height of 0.08 and a reach of 2, bottoms from 0.24 to 0.42
        // are accepted. The quarter height of slack admits a caption whose box runs slightly into
        // the value's.
        if (bottom < u.y - reach * u.height || bottom > u.y + 0.25 * u.height ||
            !overlapsHorizontally(c.box, u))
            continue;
        // The strict comparison leaves the earlier caption in place when two bottoms are equal.
        if (!chosen || bottom > chosen->box.maxY())
            chosen = &c;
    }
    return chosen;
}

/// The nearest caption below the value, mirrored.
const Caption* unitCaption(const std::vector<Caption>& captions, const NormalizedRect& u,
                           double reach)
{
    const Caption* chosen = nullptr;
    const double valueBottom = u.maxY();
    for (const auto& c : captions) {
        const double top = c.box.y;
        // For the same value, whose bottom is at 0.48, tops from 0.46 to 0.64 are accepted.
        if (top < valueBottom - 0.25 * u.height || top > valueBottom + reach * u.height ||
            !overlapsHorizontally(c.box, u))
            continue;
        if (!chosen || top < chosen->box.y)
            chosen = &c;
    }
    return chosen;
}

// Folds "no caption" and "a caption with no usable text" into one absent result, so a field never
// carries an empty label or unit.
std::optional<std::string> nonEmptyTidy(const Caption* caption)
{
    if (!caption)
        return std::nullopt;
    auto text = tidy(caption->text);
    if (text.empty())
        return std::nullopt;
    return text;
}

/// Reading order: by top when the tops differ by more than 0.01, else by x.
bool readsBefore(const DetectedField& a, const DetectedField& b)
{
    if (std::fabs(a.rect.y - b.rect.y) > 0.01)
        return a.rect.y < b.rect.y;
    return a.rect.x < b.rect.x;
}

/// The tolerance band makes `readsBefore` no strict weak ordering (a ~ b and b ~ c do not give
/// a ~ c), which std::sort and std::stable_sort require. Insertion applies it pair by pair and
/// keeps equal fields in their input order.
void sortInReadingOrder(std::vector<DetectedField>& fields)
{
    // Tops of 0.100, 0.108 and 0.116 show the problem: each neighbouring pair ties and falls back
    // to x, yet the first and last differ by 0.016 and are ordered by top. Each field moves left
    // only until it meets one it does not precede, so the loop ends whatever the comparison says.
    for (std::size_t i = 1; i < fields.size(); ++i) {
        DetectedField moving = std::move(fields[i]);
        std::size_t j = i;
        for (; j > 0 && readsBefore(moving, fields[j - 1]); --j)
            fields[j] = std::move(fields[j - 1]);
        fields[j] = std::move(moving);
    }
}

} // namespace

bool overlaps(const NormalizedRect& a, const NormalizedRect& b, double share)
{
    const auto overlap = boxOverlap(a, b);
    // Boxes for which `boxOverlap` gives no value do not overlap, even when `share` is 0.
    return overlap && *overlap >= share;
}

Clusters cluster(const std::vector<std::vector<TextObservation>>& frames, const Settings& settings)
{
    Clusters result;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (const auto& o : frames[f]) {
            std::size_t k = 0;
            // Only the first member is compared. A box that drifts from frame to frame therefore
            // starts a new cluster once it no longer overlaps that first box enough, instead of
            // stretching the old one.
            while (k < result.members.size() &&
                   !overlaps(result.members[k].front().rect, o.rect, settings.minimumOverlap))
                ++k;
            if (k == result.members.size()) {
                // Both lists grow together, so index k means the same cluster in `members` and in
                // `appearances`.
                result.members.push_back({o});
                result.appearances.push_back({static_cast<std::int64_t>(f)});
            } else {
                result.members[k].push_back(o);
                // The set counts a frame once, even when several of its observations join the same
                // cluster.
                result.appearances[k].insert(static_cast<std::int64_t>(f));
            }
        }
    }
    return result;
}

std::string commonText(const std::vector<TextObservation>& observations)
{
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const auto& o : observations) {
        auto entry = std::find_if(counts.begin(), counts.end(),
                                  [&](const auto& c) { return c.first == o.text; });
        if (entry == counts.end())
            counts.emplace_back(o.text, 1);
        else
            ++entry->second;
    }
    // The comparison puts higher counts first, hence the minimum is the winner. With "152" twice,
    // "150" twice and "15" once, the result is "150", whatever order they were seen in.
    const auto best = std::min_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return best == counts.end() ? std::string() : best->first;
}

std::optional<ShotFieldKind> commonKind(const std::vector<TextObservation>& observations)
{
    std::vector<std::pair<ShotFieldKind, std::int64_t>> counts;
    for (const auto& o : observations) {
        // Texts without a shape cast no vote, so they cannot outnumber the ones that have one.
        auto kind = ShotFieldKind::inferred(o.text, SidePair::standard());
        if (!kind)
            continue;
        auto entry = std::find_if(counts.begin(), counts.end(),
                                  [&](const auto& c) { return c.first == *kind; });
        if (entry == counts.end())
            counts.emplace_back(std::move(*kind), 1);
        else
            ++entry->second;
    }
    // `max_element` returns the first of equal maxima, and `counts` is in order of first sighting,
    // which settles ties.
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    if (best == counts.end())
        return std::nullopt;
    return best->first;
}

// Characters other than letters, slashes and spaces are dropped without ending the word:
// "Ball-Speed (mph)" becomes "Ballspeed mph".
std::string tidy(std::string_view caption)
{
    std::vector<std::vector<std::string_view>> words(1);
    for (const auto character : TextCharacters::characters(caption)) {
        if (character == " ") {
            // A new word is opened only after a non-empty one, so leading and repeated spaces add
            // nothing and only the last word can be empty.
            if (!words.back().empty())
                words.emplace_back();
        } else if (character == "/" || TextCharacters::isLetter(character)) {
            words.back().push_back(character);
        }
    }
    if (words.back().empty())
        words.pop_back();
    // The length is counted in characters, not bytes, so a first word of one accented letter is
    // refused as well. "m/s" has three and passes.
    if (words.empty() || words.front().size() < 2)
        return {};
    std::string joined;
    for (const auto& word : words) {
        if (!joined.empty())
            joined += ' ';
        for (const auto character : word)
            joined += character;
    }
    const std::string lower = TextCharacters::lowercased(joined);
    const auto first = TextCharacters::characters(lower).front();
    // The rest is cut after the whole first character, which may take more than one byte.
    return TextCharacters::uppercased(first) + lower.substr(first.size());
}

std::vector<DetectedField> fields(const std::vector<std::vector<TextObservation>>& frames,
                                  const Settings& settings)
{
    const auto n = static_cast<std::int64_t>(frames.size());
    if (n == 0)
        return {};
    const double p = settings.padding;
    const double r = settings.captionReach;

    std::vector<std::vector<TextObservation>> valueTexts(frames.size());
    std::vector<std::vector<TextObservation>> otherTexts(frames.size());
    // Splitting before clustering keeps a caption from joining a value's cluster where their boxes
    // overlap.
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (const auto& o : frames[f])
            (ShotFieldKind::inferred(o.text, SidePair::standard()) ? valueTexts : otherTexts)[f]
                .push_back(o);

    // Compared as a double: a share that is no number then lets nothing qualify.
    const double required = std::ceil(settings.minimumFrameShare * static_cast<double>(n));
    const auto qualifies = [&](const std::set<std::int64_t>& seen) {
        return static_cast<double>(seen.size()) >= required;
    };

    std::vector<Caption> captions;
    const auto captionClusters = cluster(otherTexts, settings);
    for (std::size_t k = 0; k < captionClusters.members.size(); ++k) {
        if (!qualifies(captionClusters.appearances[k]))
            continue;
        const auto& members = captionClusters.members[k];
        if (const auto box = boxUnion(boxes(members)))
            captions.push_back({commonText(members), *box});
    }

    std::vector<Candidate> candidates;
    const auto valueClusters = cluster(valueTexts, settings);
    for (std::size_t k = 0; k < valueClusters.members.size(); ++k) {
        if (!qualifies(valueClusters.appearances[k]))
            continue;
        const auto& members = valueClusters.members[k];
        const auto kind = commonKind(members);
        if (!kind)
            continue;
        // A cluster may hold texts of other shapes than the winning one, so the sample is the
        // first text that parses as that kind. The first member stands in when none does.
        const auto parsed = std::find_if(members.begin(), members.end(), [&](const auto& o) {
            return kind->parse(o.text).has_value();
        });
        const std::string sample = (parsed == members.end() ? members.front() : *parsed).text;
        const auto u = boxUnion(boxes(members));
        if (!u)
            continue;
        // At a padding of 0.35, a box at x 0.02 with width 0.20 would start at -0.05. Its origin
        // is held at 0 while the width still becomes 0.34.
        const double w = u->width;
        const double h = u->height;
        // Only the origin is held inside the frame and the size capped at the frame's: the box
        // keeps its grown size, so its height still tells the text's (stored layouts, the phone's
        // among them, carry boxes made this way). The reader clips its crop to the frame.
        const NormalizedRect padded{std::max(u->x - p * w, 0.0), std::max(u->y - p * h, 0.0),
                                    std::min(w + 2 * p * w, 1.0), std::min(h + 2 * p * h, 1.0)};
        // Written as a negation so that a size that is no number is rejected along with zero and
        // negative ones.
        if (!(padded.width > 0 && padded.height > 0))
            continue;

        // The captions are sought from the unpadded box, so changing the padding does not change
        // how far a caption may lie.
        const Caption* label = labelCaption(captions, *u, r);
        const Caption* unit = unitCaption(captions, *u, r);
        candidates.push_back(Candidate{
            DetectedField{padded, *kind, sample, nonEmptyTidy(label), nonEmptyTidy(unit),
                          static_cast<std::int64_t>(valueClusters.appearances[k].size()), n},
            label ? std::optional(label->box) : std::nullopt});
    }

    // A caption over several values (a panel heading, say) names none of them.
    std::vector<bool> sharesCaption(candidates.size(), false);
    // Each pair is visited in both orders, so both values lose the label. Boxes are compared, so
    // two separate captions with the same wording are both kept.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        for (std::size_t j = 0; j < candidates.size() && candidates[i].caption; ++j)
            if (j != i && candidates[j].caption &&
                overlaps(*candidates[i].caption, *candidates[j].caption, settings.minimumOverlap))
                sharesCaption[i] = true;

    std::vector<DetectedField> result;
    result.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Only the label is cleared; a unit caption below several values stays with each of them.
        if (sharesCaption[i])
            candidates[i].field.label.reset();
        result.push_back(std::move(candidates[i].field));
    }
    sortInReadingOrder(result);
    return result;
}

std::vector<NormalizedRect> searchGrid(std::int64_t divisions, double overlap)
{
    // Fewer than two divisions means one tile over the whole frame, which also keeps zero out of
    // the division below.
    if (divisions < 2)
        return {NormalizedRect{0, 0, 1, 1}};
    const double step = 1.0 / static_cast<double>(divisions);
    // For 4 divisions and an overlap of 0.2, the step is 0.25, the side 0.3 and the last origin
    // 0.7. The tiles start at 0, 0.25, 0.5 and 0.7, the final one pulled back from 0.75 to end at
    // the edge.
    const double side = std::min(step * (overlap + 1), 1.0);
    const double last = 1 - side;
    std::vector<NormalizedRect> tiles;
    // An overlap of -1 or less leaves no tile area and gives an empty grid, as does one that is no
    // number.
    if (!(side > 0))
        return tiles;
    for (std::int64_t i = 0; i < divisions; ++i)
        for (std::int64_t j = 0; j < divisions; ++j)
            tiles.push_back({std::min(step * static_cast<double>(j), last),
                             std::min(step * static_cast<double>(i), last), side, side});
    return tiles;
}

// Undoes the growth made in `fields`: at a padding of 0.35, a padded height of 0.17 gives back
// 0.10.
double textHeight(double paddedHeight, const Settings& settings)
{
    return paddedHeight / (2 * settings.padding + 1);
}

} // namespace AnalysisCore::PanelFieldDetector
