/*
 * Carries a question about a swing or a session to a worker and brings its outcome back. The two
 * asking methods gather what the question needs into values and hand run three things: a possible
 * refusal, the question and a way to store the answer. The worker then checks the key, the
 * refusal, the request and the storing in that order, and stops at the first that fails. It
 * changes the state on show only through posted closures, which are dropped once show has
 * cancelled the task, so a late outcome cannot appear under another swing.
 */
#include "App/CoachingCoordinator.h"

#include "AnalysisCore/KeyFrameSelection.h"
#include "App/AppSettings.h"
#include "App/FailureText.h"
#include "App/LibraryPaths.h"
#include "Coaching/AnthropicProvider.h"
#include "Coaching/CoachingError.h"
#include "Coaching/CurlTransport.h"
#include "Persistence/Timestamp.h"

#include <QtGlobal>

#include <algorithm>
#include <stdexcept>

namespace App {

using Coaching::CoachingError;
using Coaching::CoachingContract::Frame;

CoachingCoordinator::Services CoachingCoordinator::Services::standard()
{
    return {AppSettings::shared().keychain(), std::make_shared<ExtractedKeyFrameStills>(),
            [](const std::string& key, Coaching::FaultLibrary library) {
                // The factory runs once for each question, so every question gets its own
                // provider, with the key and catalogue of that moment, while the transport is
                // shared between them.
                return std::make_unique<Coaching::AnthropicProvider>(
                    key, Coaching::CurlTransport::shared(), std::move(library));
            }};
}

CoachingCoordinator::CoachingCoordinator(std::shared_ptr<AppEnvironment> environment,
                                         Services services, QObject* parent)
    : Coordinator(parent), environment_(std::move(environment)), services_(std::move(services))
{
    // The member is tested because the parameter has been moved from by now and would be empty
    // even when a library is open.
    if (!environment_)
        throw std::logic_error("The coaching coordinator needs an open library.");
}

void CoachingCoordinator::show(const SwingModel::SwingRecord& swing)
{
    // Cancelling comes first: from here on, what the old request still posts through postIfCurrent
    // no longer counts as current and cannot overwrite the state set below.
    cancelTask();
    setSubjectID(swing.id);
    // Cleared by hand, because the closing callback of a cancelled task leaves this flag alone.
    assign(isAsking_, false, &CoachingCoordinator::isAskingChanged);
    assign(errorMessage_, std::optional<std::string>(), &CoachingCoordinator::errorMessageChanged);
    assign(isKeyNeeded_, false, &CoachingCoordinator::isKeyNeededChanged);
    assign(helpsToAskAgain_, true, &CoachingCoordinator::helpsToAskAgainChanged);
    setReport(swing.coaching, false);
}

void CoachingCoordinator::keyStored()
{
    if (!isKeyNeeded_ || isAsking_)
        return;
    // helpsToAskAgain_ needs no reset here, since a failure for want of a key already leaves it
    // true.
    assign(errorMessage_, std::optional<std::string>(), &CoachingCoordinator::errorMessageChanged);
    assign(isKeyNeeded_, false, &CoachingCoordinator::isKeyNeededChanged);
}

void CoachingCoordinator::setReport(std::optional<SwingModel::CoachingReport> report, bool unsaved)
{
    // One signal serves both values, so they are compared together: the same report still counts
    // as a change when only its unsaved mark differs. Both are set before the signal goes out, so
    // a listener never reads a mismatched pair.
    if (report == report_ && unsaved == isReportUnsaved_)
        return;
    report_ = std::move(report);
    isReportUnsaved_ = unsaved;
    emit reportChanged();
}

void CoachingCoordinator::setSubjectID(const std::string& id)
{
    assign(subjectID_, std::optional(id), &CoachingCoordinator::subjectIDChanged);
}

// A missing key sets keyNeeded and leaves asking again on offer; a refusal sets hopeless, which
// withdraws that offer; a failed request sets neither, so a plain retry is offered.
void CoachingCoordinator::fail(const std::string& text, bool keyNeeded, bool hopeless)
{
    // Told before the text changes, so a screen showing the text knows already what to offer.
    assign(helpsToAskAgain_, !hopeless, &CoachingCoordinator::helpsToAskAgainChanged);
    assign(isKeyNeeded_, keyNeeded, &CoachingCoordinator::isKeyNeededChanged);
    assign(errorMessage_, std::optional(text), &CoachingCoordinator::errorMessageChanged);
}

// Posted only after the key and the refusal have been checked, so a question stopped by either
// leaves the earlier report on show.
void CoachingCoordinator::accept()
{
    setReport(std::nullopt, false);
}

std::filesystem::path CoachingCoordinator::faultsFile() const
{
    return environment_->libraryRoot() / "faults.json";
}

Coaching::FaultLibrary CoachingCoordinator::library() const
{
    return Coaching::FaultLibrary::loaded(faultsFile());
}

void CoachingCoordinator::ask(const SwingModel::SwingRecord& swing,
                              const std::optional<SwingModel::SessionRecord>& session,
                              const std::vector<AnalysisCore::PPosition>& positions,
                              std::optional<AnalysisCore::Handedness> handedness,
                              const std::optional<AnalysisCore::SwingTempo>& tempo,
                              std::optional<std::string> whyNothingToSend)
{
    // Returns before the subject is touched, so the running question keeps the swing or session it
    // belongs to.
    if (isTaskRunning())
        return;
    setSubjectID(swing.id);
    const auto keyFrames = AnalysisCore::KeyFrameSelection::frames(positions, keyFrameLimit);
    std::optional<std::string> refusal = std::move(whyNothingToSend);
    // The caller's own reason takes precedence. The refusal is not shown here but passed to run,
    // which reports a key problem ahead of it.
    if (!refusal && keyFrames.empty())
        refusal = CoachingError::nothingToLookAt().what();

    std::vector<std::int64_t> frames;
    for (const auto& k : keyFrames)
        frames.push_back(k.frame);
    // Everything the worker needs is worked out here and captured by value, because the references
    // passed in may be gone by the time it runs. The time is also taken now, so a wait for the
    // keyring does not shift it.
    const auto proxy = LibraryPaths::mediaFile(environment_->libraryRoot(), swing.proxyPath);
    const auto facts = Coaching::CoachingContract::Facts::of(swing, session, handedness, tempo);
    const auto askedAt = Persistence::Timestamp::now();
    const auto frameDuration = swing.frameDuration;
    run(
        refusal,
        [stills = services_.stills, proxy, keyFrames, frames, frameDuration, facts,
         askedAt](Coaching::CoachingProvider& provider, std::stop_token stop) {
            std::vector<Frame> sent;
            // Without a media file the list stays empty and the provider is given the facts alone.
            if (proxy) {
                for (auto& still : stills->stills(*proxy, frames, frameDuration, maximumStillHeight,
                                                  jpegQuality, stop)) {
                    // Stills are matched to key frames by frame number and not by position, so a
                    // gap in the stills cannot put a label on the wrong picture.
                    const auto key = std::ranges::find(
                        keyFrames, still.frame, &AnalysisCore::KeyFrameSelection::Frame::frame);
                    // A still without an image is left out and the rest still go: three frames
                    // with one failed decode send two.
                    if (key == keyFrames.end() || !still.jpeg)
                        continue;
                    // The image is moved, not copied; the list of stills is a temporary that
                    // nothing else reads.
                    sent.push_back(
                        {key->label(), key->title(), still.frame, std::move(*still.jpeg)});
                }
            }
            return provider.report(sent, facts, askedAt, stop);
        },
        [swings = environment_->swings(), id = swing.id](const SwingModel::CoachingReport& answer) {
            // Only the coaching field, on the swing as it is stored now: edits made while the
            // question was out stay, and a swing deleted meanwhile stays as it was.
            if (!swings.update(id, [&](SwingModel::SwingRecord& r) { r.coaching = answer; }))
                throw std::runtime_error("The swing is no longer in the library.");
        });
}

void CoachingCoordinator::askSession(
    const SwingModel::SessionRecord& session, const std::vector<SwingModel::SwingRecord>& swings,
    const std::vector<Coaching::CoachingContract::Measurement>& measurements,
    const std::vector<std::string>& captureNotes)
{
    if (isTaskRunning())
        return;
    setSubjectID(session.id);
    auto ordered = swings;
    // Sorts a copy into the order of the recording; being stable, it keeps the caller's order for
    // swings that start on the same frame.
    std::ranges::stable_sort(ordered, {}, &SwingModel::SwingRecord::sourceStartFrame);
    // The count covers all the swings, also those without a report: five swings of which two were
    // read give a count of 5 and two reads. The empty braces are those reads, filled in below.
    Coaching::CoachingContract::SessionBrief brief{
        session.title, static_cast<std::int64_t>(swings.size()), {}, measurements, captureNotes};
    // Ordinals count from zero and titles from one, so ordinal 0 becomes "Swing 1".
    for (const auto& swing : ordered)
        if (swing.coaching)
            brief.reads.push_back({"Swing " + std::to_string(swing.ordinal + 1), *swing.coaching});
    std::optional<std::string> refusal;
    if (brief.reads.empty())
        refusal = CoachingError::nothingRead().what();

    const auto askedAt = Persistence::Timestamp::now();
    run(
        refusal,
        [brief, askedAt](Coaching::CoachingProvider& provider, std::stop_token stop) {
            return provider.sessionReport(brief, askedAt, stop);
        },
        [sessions = environment_->sessions(),
         id = session.id](const SwingModel::CoachingReport& answer) {
            // An update that finds no such session returns false; throwing turns that into a
            // failed save, so run keeps the answer on show as unsaved.
            if (!sessions.update(id, [&](SwingModel::SessionRecord& r) { r.coaching = answer; }))
                throw std::runtime_error("The session is no longer in the library.");
        });
}

void CoachingCoordinator::run(std::optional<std::string> refusal, Question question,
                              std::function<void(const SwingModel::CoachingReport&)> store)
{
    // The old failure is cleared before the task starts, so nothing the task posts can be wiped by
    // these lines.
    assign(isAsking_, true, &CoachingCoordinator::isAskingChanged);
    assign(errorMessage_, std::optional<std::string>(), &CoachingCoordinator::errorMessageChanged);
    assign(isKeyNeeded_, false, &CoachingCoordinator::isKeyNeededChanged);
    assign(helpsToAskAgain_, true, &CoachingCoordinator::helpsToAskAgainChanged);
    // The keychain, the factory and the catalogue's path are copied into the closure here. The
    // worker uses the coordinator itself only inside the closures it posts.
    startTask(
        [this, keychain = services_.keychain, makeProvider = services_.makeProvider,
         faults = faultsFile(), refusal, question = std::move(question),
         store = std::move(store)](TaskContext& task) {
            // Reading the key may wait for the person to unlock the keyring: it is read here,
            // and checked before anything else, so a missing key is what the sheet says first.
            std::int32_t status = Persistence::SecretStatus::success;
            // An absent key becomes an empty string and so goes through the same check as a
            // malformed one.
            const auto key = keychain.secret(Persistence::KeychainStore::coachingKeyAccount, status)
                                 .value_or("");
            // A key behind a keyring that stayed locked is stored all the same: never "add one".
            if (status == Persistence::SecretStatus::locked) {
                task.postIfCurrent([this] { fail(lockedKeyText); });
                return;
            }
            try {
                Coaching::AnthropicProvider::requireUsableKey(key);
            } catch (const CoachingError& error) {
                // The text is copied out because the exception no longer exists when the posted
                // closure runs.
                task.postIfCurrent([this, text = std::string(error.what())] { fail(text, true); });
                return;
            }
            // What the swing lacks stays lacking however often it is asked about.
            if (refusal) {
                task.postIfCurrent([this, text = *refusal] { fail(text, false, true); });
                return;
            }
            task.postIfCurrent([this] { accept(); });
            // Declared outside the try block so that asking and storing have separate handlers: a
            // failed request has no answer to show, a failed save does.
            std::optional<SwingModel::CoachingReport> answer;
            // Loading the catalogue and making the provider are inside the block too, so their
            // exceptions are shown like a failed request.
            try {
                const auto provider = makeProvider(key, Coaching::FaultLibrary::loaded(faults));
                answer = question(*provider, task.stopToken());
            } catch (const Coaching::TransportError& error) {
                // The transport's own words (a host it could not resolve) go to the log; the
                // golfer reads what became of the request.
                qWarning("The coaching request was not carried: %s (%s)", error.what(),
                         error.detail().c_str());
                task.postIfCurrent([this, text = std::string(error.what())] { fail(text); });
                return;
            } catch (const std::exception& error) {
                // A request superseded by `show` writes nothing: the state is another swing's.
                task.postIfCurrent([this, text = std::string(error.what())] { fail(text); });
                return;
            }
            try {
                // Nothing checks here whether the task is still current: an answer that arrives
                // after show has moved on is still stored with the swing or session it was asked
                // about.
                store(*answer);
            } catch (const std::exception& error) {
                // A paid answer is not thrown away for want of a place to keep it: it stays on
                // show, marked as not saved, and nothing reloads as if it had been stored.
                task.postIfCurrent([this, answer, text = failureText(error)] {
                    setReport(answer, true);
                    fail("Could not save this answer: " + text);
                });
                return;
            }
            task.postIfCurrent([this, answer] { setReport(answer, false); });
            // Uses post where the line above uses postIfCurrent: the library has changed even when
            // another swing is on show by now, so it has to be reloaded either way.
            task.post([this] {
                if (onSaved_)
                    onSaved_();
            });
        },
        [this](bool wasCurrent) {
            // A superseded task must not clear the flag, which may already belong to a newer
            // question.
            if (wasCurrent)
                assign(isAsking_, false, &CoachingCoordinator::isAskingChanged);
        });
}

std::optional<std::string> CoachingCoordinator::doubt(const SwingModel::CoachingFault& fault,
                                                      SwingModel::ViewAngle view) const
{
    // A fault without a catalogue identifier has no entry to look its camera angles up in.
    if (!fault.libraryID)
        return std::nullopt;
    const std::string token(SwingModel::rawValue(view));
    // Only this one identifier is passed, so an empty result means the angle is no obstacle to
    // judging it.
    if (library().unseeable({*fault.libraryID}, token).empty())
        return std::nullopt;
    return std::string("The camera was ") +
           (view == SwingModel::ViewAngle::downTheLine ? "down the line" : "face on") +
           ", which is not an angle this shows clearly. Worth checking against the footage "
           "before working on it, or asking again now the angle is recorded.";
}

} // namespace App
