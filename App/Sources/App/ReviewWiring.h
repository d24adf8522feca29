#pragma once

#include "SwingModel/Records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ReviewUI {
class PlayerView;
}

namespace App {

class AnnotationStores;
class ImpactCalibration;
class LibraryViewModel;
class SessionAnalysis;
class SessionSummaryCoordinator;
class ShotDataCoordinator;
class SimProfileCoordinator;
class PoseCoordinator;
class ShaftCoordinator;
class SwingReviewModel;
class UndoManager;

/// The coordinators of the library window that the review screen of a swing reads and calls.
struct ReviewCoordinators {
    std::filesystem::path libraryRoot;
    LibraryViewModel* library = nullptr;
    SwingReviewModel* review = nullptr;
    PoseCoordinator* pose = nullptr;
    ShaftCoordinator* shaft = nullptr;
    AnnotationStores* stores = nullptr;
    ShotDataCoordinator* shotData = nullptr;
    SimProfileCoordinator* simProfile = nullptr;
    ImpactCalibration* calibration = nullptr;
    /// Told when impacts move, so the session's summary is measured again.
    SessionSummaryCoordinator* summary = nullptr;
    /// The background analysis, which may still look for the session's screen.
    SessionAnalysis* analysis = nullptr;
    /// The window's undo history; nothing leaves annotation edits without undo.
    UndoManager* undo = nullptr;
    /// Open the sheets of the swing's commands, given the swing's identifier: the screen is not
    /// built again when the swing is tagged or corrected, so the window reads the swing as stored
    /// when the command runs. One left empty leaves its command out.
    std::function<void(const std::string& swingID)> askCoach;
    std::function<void(const std::string& swingID)> showKeyFrames;
    std::function<void(const std::string& swingID)> exportSwing;
    std::function<void(const std::string& swingID)> compare;
};

/// The frame of the first marker labelled exactly "Impact", in the listed order.
std::optional<std::int64_t> impactFrame(const std::vector<SwingModel::MarkerRecord>& markers);

/// Makes `swing` the one under review (its markers, then its pose track with the impact frame
/// read from them, then its shaft placements), and builds its review screen with the analysis
/// panels in its inspector, fed from the coordinators as they change and calling them back for
/// every edit. While it is shown, every `LibraryViewModel::reloaded()` reads the swing's
/// markers, shaft placements and drawings again. The review screen's commands whose screens are
/// not part of the program are hidden.
ReviewUI::PlayerView* makeReviewScreen(const SwingModel::SwingRecord& swing,
                                       const ReviewCoordinators& coordinators);

} // namespace App
