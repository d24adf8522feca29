#pragma once

#include "AnalysisCore/Handedness.h"
#include "AnalysisCore/PPosition.h"
#include "AnalysisCore/SwingTempo.h"
#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "App/KeyFrameStills.h"
#include "Coaching/CoachingContract.h"
#include "Coaching/CoachingProvider.h"
#include "Coaching/FaultLibrary.h"
#include "Persistence/KeychainStore.h"
#include "SwingModel/CoachingReport.h"
#include "SwingModel/Records.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace App {

/// Asks the hosted coaching model about one swing (its key-frame stills and measured facts,
/// never the video) or about a session (the reports its swings already hold), stores each
/// answer with its swing or session, and words the camera-angle caution of a fault. One
/// request at a time; `show` cancels it. GUI thread only.
class CoachingCoordinator : public Coordinator {
    Q_OBJECT
public:
    static constexpr std::int64_t keyFrameLimit = 10;
    static constexpr std::int64_t maximumStillHeight = 1024;
    static constexpr double jpegQuality = 0.8;
    /// Asked while the keyring holding the key stayed locked (its unlock prompt dismissed).
    static constexpr const char* lockedKeyText =
        "The key was not read: the keyring stayed locked. Coaching uses it once the keyring is "
        "unlocked.";

    /// Makes the client for one question from the service key and the catalogue of that moment;
    /// called on the question's worker thread.
    using ProviderFactory = std::function<std::unique_ptr<Coaching::CoachingProvider>(
        const std::string& key, Coaching::FaultLibrary library)>;

    /// What the coordinator asks of the rest of the program.
    struct Services {
        /// Where the service key is kept (account "anthropic.apiKey").
        Persistence::KeychainStore keychain;
        std::shared_ptr<const KeyFrameStills> stills;
        ProviderFactory makeProvider;

        /// The settings' keyring, stills decoded from the proxy, and the Anthropic service.
        static Services standard();
    };

    /// Throws std::logic_error without an open library.
    explicit CoachingCoordinator(
        std::shared_ptr<AppEnvironment> environment = AppEnvironment::current(),
        Services services = Services::standard(), QObject* parent = nullptr);

    /// The report on show: the stored one of the swing last shown, or the last answer.
    const std::optional<SwingModel::CoachingReport>& report() const { return report_; }
    /// The report on show is an answer that could not be stored; `errorMessage` says why.
    bool isReportUnsaved() const { return isReportUnsaved_; }
    bool isAsking() const { return isAsking_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// The last failure was that no usable key is stored: asking again cannot help until one
    /// is.
    bool isKeyNeeded() const { return isKeyNeeded_; }
    /// Whether asking again could end otherwise than the last failure: not after a check the
    /// swing itself failed (nothing to send), which only a change to the swing undoes.
    bool helpsToAskAgain() const { return helpsToAskAgain_; }
    /// A key was stored since: a failure for want of one is no longer news, and the sheet offers
    /// to ask again. Nothing while a question is out or after another failure.
    void keyStored();
    /// The swing or session (its identifier) that the last question, or the sheet on show, is
    /// about: `isAsking` and `errorMessage` belong to it and to nothing else.
    const std::optional<std::string>& subjectID() const { return subjectID_; }
    /// Called after an answer was stored (the main window reloads the library); never for one
    /// that could not be.
    void setOnSaved(std::function<void()> onSaved) { onSaved_ = std::move(onSaved); }

    /// Prepares for that swing's sheet: cancels a running request, shows its stored report.
    void show(const SwingModel::SwingRecord& swing);
    /// Starts a request about one swing; ignored while one runs. `whyNothingToSend` is the
    /// caller's reason the swing has nothing to send (its video is gone, its body not tracked
    /// yet), said in place of the bare "no positions" once the key has been checked.
    void ask(const SwingModel::SwingRecord& swing,
             const std::optional<SwingModel::SessionRecord>& session,
             const std::vector<AnalysisCore::PPosition>& positions,
             std::optional<AnalysisCore::Handedness> handedness,
             const std::optional<AnalysisCore::SwingTempo>& tempo,
             std::optional<std::string> whyNothingToSend = std::nullopt);
    /// Starts a session read built from the reports its swings hold; ignored while one runs.
    void askSession(const SwingModel::SessionRecord& session,
                    const std::vector<SwingModel::SwingRecord>& swings,
                    const std::vector<Coaching::CoachingContract::Measurement>& measurements,
                    const std::vector<std::string>& captureNotes);
    /// The caution for a catalogue fault that cannot be judged from the swing's camera angle.
    std::optional<std::string> doubt(const SwingModel::CoachingFault& fault,
                                     SwingModel::ViewAngle view) const;

signals:
    void reportChanged();
    void isAskingChanged();
    void errorMessageChanged();
    void isKeyNeededChanged();
    void helpsToAskAgainChanged();
    void subjectIDChanged();

private:
    using Question =
        std::function<SwingModel::CoachingReport(Coaching::CoachingProvider&, std::stop_token)>;

    /// Clears the report on show once a question is on its way.
    void accept();
    /// Shows `report`; `unsaved` when it is an answer the library did not take.
    void setReport(std::optional<SwingModel::CoachingReport> report, bool unsaved);
    /// Shows the failure; `keyNeeded` when it is for want of a usable key, `hopeless` when
    /// asking again cannot change it.
    void fail(const std::string& text, bool keyNeeded = false, bool hopeless = false);
    void setSubjectID(const std::string& id);
    /// The library's own copy of the catalogue, preferred when it is there.
    std::filesystem::path faultsFile() const;
    Coaching::FaultLibrary library() const;
    /// Shows that it is asking (the last error goes), then on a worker reads the key from the
    /// keyring (which may wait on its unlock prompt) and, when it is usable and there is no
    /// `refusal` (a check made beforehand that comes after the key's), runs `question`; stores its
    /// answer with `store` (which throws when it cannot) and shows it while current.
    void run(std::optional<std::string> refusal, Question question,
             std::function<void(const SwingModel::CoachingReport&)> store);

    std::shared_ptr<AppEnvironment> environment_;
    Services services_;
    std::optional<SwingModel::CoachingReport> report_;
    bool isReportUnsaved_ = false;
    bool isAsking_ = false;
    std::optional<std::string> errorMessage_;
    bool isKeyNeeded_ = false;
    bool helpsToAskAgain_ = true;
    std::optional<std::string> subjectID_;
    std::function<void()> onSaved_;
};

} // namespace App
