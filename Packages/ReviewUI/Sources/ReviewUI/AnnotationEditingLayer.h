#pragma once

#include "ReviewUI/AnnotationTool.h"

#include "SwingModel/Annotation.h"
#include "SwingModel/NormalizedPoint.h"

#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ReviewUI {

/// The transparent layer over the video on which the mouse draws and edits annotations. With
/// the select tool a press takes a handle of the selected annotation or the topmost annotation
/// under it and the drag moves that; with a drawing tool a press creates an annotation of the
/// tool's kind and the drag shapes it. Shift snaps directions to 45 degrees. The layer edits the
/// screen's working list as the pointer moves (the overlay below draws it) and, when the button
/// is released, judges the one drawing the gesture edited (a new one that breaks the rules is
/// dropped, a moved one that still breaks them is put back as it was; every other drawing is
/// left as it is), returns to the select tool and hands the whole list to `onGestureComplete`. It
/// draws nothing and keeps nothing between gestures.
class AnnotationEditingLayer : public QWidget {
    Q_OBJECT

public:
    /// How far (normalised, x scaled by the aspect ratio) a press may lie from a point or an
    /// outline and still take it.
    static constexpr double hitTolerance = 0.02;

    /// The screen state the layer reads and writes, read afresh on every event.
    struct Bindings {
        std::function<const std::vector<SwingModel::Annotation>&()> annotations;
        std::function<void(std::vector<SwingModel::Annotation>)> setAnnotations;
        std::function<AnnotationTool()> tool;
        std::function<void(AnnotationTool)> setTool;
        std::function<std::optional<std::string>()> selectedID;
        std::function<void(std::optional<std::string>)> setSelectedID;
        /// The frame shown, counted from the swing's first frame.
        std::function<std::int64_t()> frame;
        std::function<void(const std::vector<SwingModel::Annotation>&)> onGestureComplete;
        /// After `onGestureComplete`, when the gesture placed a text annotation (its id): what
        /// the golfer types next is its label.
        std::function<void(const std::string&)> onTextPlaced{};
    };

    AnnotationEditingLayer(double aspectRatio, Bindings bindings, QWidget* parent = nullptr);

    /// The normalised frame point of a point of the layer (not clamped).
    SwingModel::NormalizedPoint normalized(const QPointF& at) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Creating {
        std::string id;
        SwingModel::Annotation::Kind kind{};
        SwingModel::NormalizedPoint start;
    };
    struct MovingBody {
        std::string id;
        std::vector<SwingModel::NormalizedPoint> origin;
        SwingModel::NormalizedPoint grabbedAt;
    };
    struct MovingHandle {
        std::string id;
        std::int64_t index = 0;
    };
    using Draft = std::variant<Creating, MovingBody, MovingHandle>;

    void changed(const QPointF& from, const QPointF& to, bool constrained);
    void begin(const SwingModel::NormalizedPoint& start,
               const SwingModel::NormalizedPoint& current);
    void finish();
    /// Puts an edited annotation back in place of the first with its id.
    void apply(const SwingModel::Annotation& edited);
    std::optional<SwingModel::Annotation> find(const std::string& id) const;

    double aspectRatio_;
    Bindings bindings_;
    std::optional<Draft> draft_;
    /// The drawing a move took up, as it was before the gesture.
    std::optional<SwingModel::Annotation> original_;
    std::optional<QPointF> pressedAt_;
    QPointF lastAt_;
};

} // namespace ReviewUI
