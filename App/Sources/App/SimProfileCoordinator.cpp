/*
 * Turns boxes on a filmed simulator screen into a draft list of fields and stores that list as the
 * session's profile. Fields enter the draft by a search over a few frames, from a stored profile,
 * or one at a time from a drawn box; the slow reading runs in tasks that hand their results back
 * through task.post, and found and boxRead then change the state. Samples are tied to draft fields
 * by field id. Finishing or clearing writes to the database first, and the draft is emptied only
 * once that write has succeeded.
 */
#include "App/SimProfileCoordinator.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"
#include "App/ShotDataEdits.h"
#include "App/SimProfileSearch.h"

#include "AnalysisCore/PanelNaming.h"
#include "AnalysisCore/ShotFieldKind.h"
#include "Persistence/SessionRepository.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/PanelReader.h"

namespace App {

namespace {

using AnalysisCore::DetectedField;

constexpr const char* sessionGone = "The session is no longer in the library.";

// Surveys the given regions of the frames and reduces what was seen to fields. A proxy that cannot
// be read gives an empty list, so it ends in the same message as a frame without numbers.
std::vector<DetectedField> look(const std::filesystem::path& proxy,
                                const std::vector<std::int64_t>& frames,
                                const SwingModel::FrameDuration& frameDuration,
                                const std::vector<SwingModel::NormalizedRect>& regions)
{
    try {
        auto seen = ZuruvEri::PanelReader::survey(proxy, frames, frameDuration, regions);
        return AnalysisCore::PanelFieldDetector::fields(seen, SimProfileSearch::detectorSettings);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

SimProfileCoordinator::SimProfileCoordinator(const AppEnvironment& environment, QObject* parent)
    : Coordinator(parent), database_(environment.database())
{
}

void SimProfileCoordinator::fail(const std::string& text)
{
    // Told every time, also when it repeats the last failure: the golfer tried again.
    errorMessage_ = text;
    emit errorMessageChanged();
}

// The size is cast to signed for the comparison; compared as unsigned, an index of -1 would turn
// into a huge number.
bool SimProfileCoordinator::isIndex(std::int64_t index) const
{
    return index >= 0 && index < static_cast<std::int64_t>(draft_.size());
}

void SimProfileCoordinator::autoDetect(const std::filesystem::path& proxyURL, std::int64_t around,
                                       std::int64_t frameCount,
                                       const SwingModel::FrameDuration& frameDuration,
                                       const SwingModel::DisplaySize& displaySize,
                                       const std::string& sessionID)
{
    // The flag is set before the task starts and cleared in found, so a second call in between
    // returns here and cannot replace the draft twice.
    if (isDetecting_)
        return;
    assign(isDetecting_, true, &SimProfileCoordinator::isDetectingChanged);
    assign(isMarking_, true, &SimProfileCoordinator::isMarkingChanged);
    auto frames = SimProfileSearch::frames(around, frameCount);
    // A search always runs to its end, also when a box read starts meanwhile.
    startTask([this, proxyURL, frames, frameDuration, displaySize, sessionID](TaskContext& task) {
        auto detected = look(proxyURL, frames, frameDuration, {{0, 0, 1, 1}});
        // The whole frame is tried first. With two fields or fewer the frames are surveyed again
        // in the regions of a grid, and that result replaces the first one rather than adding to
        // it: 3 fields are kept, 2 lead to the second pass.
        if (detected.size() <= 2) {
            detected = look(proxyURL, frames, frameDuration,
                            AnalysisCore::PanelFieldDetector::searchGrid(3, 0.25));
        }
        // Texts and fields are both built from the detected list in its order, which lets found
        // pair them by position. They travel by value because the locals here end with the task.
        std::vector<std::string> texts;
        for (const auto& field : detected)
            texts.push_back(field.sample);
        auto fields = SimProfileSearch::draftFields(detected);
        task.post([this, fields = std::move(fields), texts = std::move(texts), displaySize,
                   sessionID] { found(fields, texts, displaySize, sessionID); });
    });
}

void SimProfileCoordinator::found(const std::vector<SwingModel::SimField>& fields,
                                  const std::vector<std::string>& texts,
                                  const SwingModel::DisplaySize& displaySize,
                                  const std::string& sessionID)
{
    // Cleared before the result is looked at, so a search that found nothing can be started again.
    // In that case the draft and samples stay as they were.
    assign(isDetecting_, false, &SimProfileCoordinator::isDetectingChanged);
    if (fields.empty()) {
        fail("No numbers found on this frame. Scrub to one where the simulator is showing a "
             "shot, then try again \u2014 or draw the boxes by hand.");
        return;
    }
    std::vector<SwingModel::SessionRecord> sessions;
    // A library that cannot be read leaves the list of sessions empty; the detected fields are
    // still used, since earlier names are only an addition.
    try {
        sessions = Persistence::SessionRepository(database_).fetchAll();
    } catch (const std::exception&) {
    }
    auto named = AnalysisCore::PanelNaming::inherited(fields, displaySize, sessionID, sessions);
    std::vector<SwingModel::SimField> draft = named ? *named : fields;
    // Samples are keyed by the ids of the draft finally chosen, which may be the named list rather
    // than the detected one. Pairing is by position, so the named list has to keep the detected
    // order; the double bound guards against lists of different length.
    std::map<std::string, std::string> samples;
    for (std::size_t i = 0; i < draft.size() && i < texts.size(); ++i)
        samples[draft[i].id] = texts[i];
    assign(draft_, std::move(draft), &SimProfileCoordinator::draftChanged);
    assign(samples_, std::move(samples), &SimProfileCoordinator::samplesChanged);
}

void SimProfileCoordinator::beginMarking(const std::optional<SwingModel::SimProfile>& profile,
                                         const std::optional<SwingModel::ShotData>& shotData)
{
    assign(draft_, profile ? profile->fields : std::vector<SwingModel::SimField>{},
           &SimProfileCoordinator::draftChanged);
    // When two readings carry the same field id, emplace keeps the first. Without shot data the
    // map stays empty, which also drops the samples of an earlier edit.
    std::map<std::string, std::string> samples;
    if (shotData)
        for (const auto& reading : shotData->readings)
            samples.emplace(reading.fieldID, reading.rawString);
    assign(samples_, std::move(samples), &SimProfileCoordinator::samplesChanged);
    assign(isMarking_, true, &SimProfileCoordinator::isMarkingChanged);
}

void SimProfileCoordinator::mark(const SwingModel::NormalizedRect& box,
                                 const std::filesystem::path& proxyURL, std::int64_t frame,
                                 const SwingModel::FrameDuration& frameDuration)
{
    // Counted when the box is drawn, not when its read ends: with two fields in the draft the new
    // one is called "Field 3".
    const auto number = static_cast<std::int64_t>(draft_.size()) + 1;
    // Box reads are not guarded: several may run at once, each adds its field when it ends.
    startTask([this, box, proxyURL, frame, frameDuration, number](TaskContext& task) {
        // Stays empty when the read throws or returns nothing; boxRead then reports that no number
        // was found.
        std::string text;
        try {
            // Read as any text: the shape of the value is taken from what is read, and a box
            // around a caption is told apart from one around a number.
            auto readings = ZuruvEri::PanelReader::read(
                proxyURL, {frame}, {{"probe", box, std::nullopt}}, frameDuration);
            if (!readings.empty() && !readings.front().rawStrings.empty())
                text = readings.front().rawStrings.front();
        } catch (const std::exception&) {
        }
        task.post([this, box, number, text] { boxRead(box, number, text); });
    });
}

void SimProfileCoordinator::boxRead(const SwingModel::NormalizedRect& box, std::int64_t number,
                                    const std::string& text)
{
    // The kind comes from the text alone. Without one no field is added, and the message tells an
    // empty box from one holding text that is no number.
    auto kind = AnalysisCore::ShotFieldKind::inferred(text, AnalysisCore::SidePair::standard());
    if (!kind) {
        if (text.empty())
            fail("No number found in that box. Pause on a frame where the panel is showing a "
                 "shot, and draw around one figure.");
        else
            fail("That box reads \u201C" + text +
                 "\u201D, which is not a number this can follow. Try drawing it around a single "
                 "figure.");
        return;
    }
    SwingModel::SimField field{SwingModel::Uuid::random(), "Field " + std::to_string(number),
                               std::nullopt, AnalysisCore::simFieldKind(*kind), box};
    // The sample is stored first because the next line moves the field away, and its id with it.
    // Both containers are complete before either signal goes out, so a listener finds the new
    // field together with its text.
    samples_[field.id] = text;
    draft_.push_back(std::move(field));
    emit draftChanged();
    emit samplesChanged();
}

void SimProfileCoordinator::rename(std::int64_t index, const std::string& name)
{
    if (!isIndex(index))
        return;
    draft_[static_cast<std::size_t>(index)].name = name;
    emit draftChanged();
}

void SimProfileCoordinator::setUnit(std::int64_t index, const std::string& unit)
{
    if (!isIndex(index))
        return;
    const std::string trimmed(ShotDataEdits::trimmedSpaces(unit));
    // A unit of blanks only is stored as absent, so there is one form of "no unit" and not an
    // empty string beside it.
    draft_[static_cast<std::size_t>(index)].unit =
        trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    emit draftChanged();
}

void SimProfileCoordinator::removeField(std::int64_t index)
{
    if (!isIndex(index))
        return;
    // The sample goes first, while the index still points at the field whose id is needed. After
    // the erase below the same index would mean the following field, or the end of the list.
    samples_.erase(draft_[static_cast<std::size_t>(index)].id);
    emit samplesChanged();
    draft_.erase(draft_.begin() + index);
    emit draftChanged();
}

void SimProfileCoordinator::finish(const SwingModel::SessionRecord& session,
                                   const SwingModel::DisplaySize& size,
                                   std::function<void()> onSaved)
{
    // An empty draft only ends the editing: nothing is written, a profile already stored stays,
    // and onSaved is not called. Removing a profile is the job of clearProfile.
    if (draft_.empty()) {
        assign(isMarking_, false, &SimProfileCoordinator::isMarkingChanged);
        return;
    }
    // The draft is passed without being moved from, because the two failure paths below leave it
    // in place for another try.
    SwingModel::SimProfile profile(session.title, size, draft_);
    std::optional<SwingModel::SessionRecord> saved;
    try {
        // Only the profile changes, in the session as stored now.
        saved = Persistence::SessionRepository(database_).update(
            session.id, [&](SwingModel::SessionRecord& stored) { stored.simProfile = profile; });
    } catch (const std::exception& error) {
        // Still being edited: the layer keeps showing the draft, and the next box drawn adds
        // to it rather than starting again from the stored layout.
        fail(std::string("Could not save that layout: ") + failureText(error));
        return;
    }
    // A session deleted meanwhile took nothing: the drawn layout stays, to be finished again.
    if (!saved) {
        fail(std::string("Could not save that layout: ") + sessionGone);
        return;
    }
    // Reached only after a successful write. The callback comes last, so whatever it reads or
    // starts here finds editing ended and the draft empty.
    assign(isMarking_, false, &SimProfileCoordinator::isMarkingChanged);
    assign(draft_, std::vector<SwingModel::SimField>{}, &SimProfileCoordinator::draftChanged);
    assign(samples_, std::map<std::string, std::string>{}, &SimProfileCoordinator::samplesChanged);
    if (onSaved)
        onSaved();
}

std::optional<std::string>
SimProfileCoordinator::clearProfile(const SwingModel::SessionRecord& session,
                                    std::function<void()> onCleared)
{
    std::optional<SwingModel::SessionRecord> saved;
    // Stands for the case where update returns no session without throwing; an exception replaces
    // it with its own text. Both cases then leave saved empty and share one failure path.
    std::string why = sessionGone;
    try {
        saved = Persistence::SessionRepository(database_).update(
            session.id, [](SwingModel::SessionRecord& stored) { stored.simProfile.reset(); });
    } catch (const std::exception& error) {
        why = failureText(error);
    }
    if (!saved) {
        const auto message = "Could not remove that layout: " + why;
        fail(message);
        return message;
    }
    assign(draft_, std::vector<SwingModel::SimField>{}, &SimProfileCoordinator::draftChanged);
    if (onCleared)
        onCleared();
    // No value means success here; a returned string is the failure text.
    return std::nullopt;
}

} // namespace App
