#pragma once

#include "SwingModel/Annotation.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace ReviewUI {
class AnnotationEditingLayer;
class AnnotationListSection;
class AnnotationShapeSection;
class AnnotationToolPalette;
class MarkerListSection;
class PlayerView;
class ShaftPanel;
class ShaftPlacementLayer;
class SimProfileLayer;
} // namespace ReviewUI

namespace App {

class AnnotationStore;
class PoseCoordinator;
class ShaftCoordinator;
class SimProfileCoordinator;
class SwingReviewModel;
class UndoManager;

/// Puts the drawing tools on one review screen and ties them to the coordinators: the tool
/// palette and the three layers over the video (annotation editing, shaft placement while
/// placing, simulator fields while a layout is marked) and the inspector's shape, annotations,
/// markers and club sections. Finished annotation edits go to the swing's annotation store as
/// one undoable "Edit Annotation" each; what the store holds after a commit, undo, redo or a
/// change in the library comes back as the screen's list, with an edit still under way on the
/// screen kept on top. The binding lives as long as the screen (its parent).
///
/// Section order in the inspector: shape, annotations, markers, club; `insertAnalysisSections`
/// puts the analysis panels in their places around them.
class ReviewDrawingBinding : public QObject {
    Q_OBJECT
public:
    struct Coordinators {
        AnnotationStore* annotations = nullptr;
        UndoManager* undoManager = nullptr;
        SwingReviewModel* review = nullptr;
        PoseCoordinator* pose = nullptr;
        ShaftCoordinator* shaft = nullptr;
        SimProfileCoordinator* simProfile = nullptr;
    };

    ReviewDrawingBinding(ReviewUI::PlayerView& view, Coordinators coordinators);
    ~ReviewDrawingBinding() override;

    ReviewUI::AnnotationToolPalette* palette() const { return palette_; }
    ReviewUI::AnnotationEditingLayer* editingLayer() const { return editing_; }
    ReviewUI::ShaftPlacementLayer* shaftLayer() const { return shaftLayer_; }
    ReviewUI::SimProfileLayer* simProfileLayer() const { return simLayer_; }
    ReviewUI::AnnotationShapeSection* shapeSection() const { return shape_; }
    ReviewUI::AnnotationListSection* annotationsSection() const { return list_; }
    ReviewUI::MarkerListSection* markersSection() const { return markers_; }
    ReviewUI::ShaftPanel* shaftPanel() const { return shaftPanel_; }

    /// Places the analysis panels (shot, shot data, body pose, guides, positions, impact,
    /// tempo, as `AnalysisPanelsView::sections()` lists them) around the drawing sections: the
    /// shot sections above the shape section, the others between markers and club.
    void insertAnalysisSections(const std::vector<QWidget*>& sections);

protected:
    /// Commits an edit under way in the shape section while the screen is still whole: when it
    /// is hidden or about to be deleted later.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// False from the moment the screen starts going away; nothing may reach into it then.
    bool isScreenWhole() const;
    /// Brings every part of the drawing tools up to what the screen and coordinators hold now.
    void refresh();

    struct Shared;
    ReviewUI::PlayerView& view_;
    /// The screen as a plain object, taken while it was whole: only this is asked about the
    /// screen once it has started going away.
    const QObject* viewObject_;
    Coordinators coordinators_;
    std::shared_ptr<Shared> shared_;
    /// The store's list as last handed to the screen; the screen's list differs from it by the
    /// edit under way.
    std::vector<SwingModel::Annotation> shownStored_;
    ReviewUI::AnnotationToolPalette* palette_ = nullptr;
    ReviewUI::AnnotationEditingLayer* editing_ = nullptr;
    ReviewUI::ShaftPlacementLayer* shaftLayer_ = nullptr;
    ReviewUI::SimProfileLayer* simLayer_ = nullptr;
    ReviewUI::AnnotationShapeSection* shape_ = nullptr;
    ReviewUI::AnnotationListSection* list_ = nullptr;
    ReviewUI::MarkerListSection* markers_ = nullptr;
    ReviewUI::ShaftPanel* shaftPanel_ = nullptr;
};

} // namespace App
