#pragma once

#include "App/Coordinator.h"

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/NormalizedRect.h"
#include "SwingModel/Records.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace App {

class AppEnvironment;

/// Authoring a session's simulator profile: where the filmed launch-monitor screen shows each
/// number. The layout is a draft held here (`draft`, with the text read in each box in
/// `samples`) until it is finished and stored in the session. Searches and box reads run on
/// workers and always run to their end.
class SimProfileCoordinator : public Coordinator {
    Q_OBJECT
public:
    explicit SimProfileCoordinator(const AppEnvironment& environment, QObject* parent = nullptr);

    bool isMarking() const { return isMarking_; }
    const std::vector<SwingModel::SimField>& draft() const { return draft_; }
    /// The text read in each draft field's box, by field id.
    const std::map<std::string, std::string>& samples() const { return samples_; }
    bool isDetecting() const { return isDetecting_; }
    /// The text of the last failure, until it is cleared. Each failure notifies, also one that
    /// repeats the text already there.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(),
               &SimProfileCoordinator::errorMessageChanged);
    }

    /// Searches up to five frames around `around` of the proxy for the screen's numbers and,
    /// when some are found, makes them the draft, named after earlier sessions where possible
    /// (`sessionID` is not asked). Nothing while a search runs.
    void autoDetect(const std::filesystem::path& proxyURL, std::int64_t around,
                    std::int64_t frameCount, const SwingModel::FrameDuration& frameDuration,
                    const SwingModel::DisplaySize& displaySize, const std::string& sessionID);
    /// Starts editing with the profile's fields and, as samples, the raw texts of the shot data.
    void beginMarking(const std::optional<SwingModel::SimProfile>& profile,
                      const std::optional<SwingModel::ShotData>& shotData);
    /// Reads the text in a drawn box on one frame and, when it is a number, adds a field.
    void mark(const SwingModel::NormalizedRect& box, const std::filesystem::path& proxyURL,
              std::int64_t frame, const SwingModel::FrameDuration& frameDuration);
    void rename(std::int64_t index, const std::string& name);
    /// Trims spaces and tabs; an empty unit clears it.
    void setUnit(std::int64_t index, const std::string& unit);
    void removeField(std::int64_t index);
    /// Ends editing and stores the draft as the session's profile, authored against `size`;
    /// `onSaved` is called after a successful save. Only the profile of the stored session
    /// changes. When nothing was stored (a failed save, or a session deleted meanwhile) editing
    /// goes on with the draft as it is, and `errorMessage` says why.
    void finish(const SwingModel::SessionRecord& session, const SwingModel::DisplaySize& size,
                std::function<void()> onSaved);
    /// Stores the session without a profile and empties the draft; `onCleared` follows. When
    /// nothing was cleared (a failed save, or a session deleted meanwhile) the draft stays,
    /// `onCleared` is not called, and `errorMessage` says why; that text is also returned, so
    /// the screen that asked can show it.
    std::optional<std::string> clearProfile(const SwingModel::SessionRecord& session,
                                            std::function<void()> onCleared);

signals:
    void isMarkingChanged();
    void draftChanged();
    void samplesChanged();
    void isDetectingChanged();
    void errorMessageChanged();

private:
    void fail(const std::string& text);
    bool isIndex(std::int64_t index) const;
    void found(const std::vector<SwingModel::SimField>& fields,
               const std::vector<std::string>& texts, const SwingModel::DisplaySize& displaySize,
               const std::string& sessionID);
    void boxRead(const SwingModel::NormalizedRect& box, std::int64_t number,
                 const std::string& text);

    Persistence::LibraryDatabase database_;
    bool isMarking_ = false;
    std::vector<SwingModel::SimField> draft_;
    std::map<std::string, std::string> samples_;
    bool isDetecting_ = false;
    std::optional<std::string> errorMessage_;
};

} // namespace App
