/*
 * Turns a left-button drag into the creation, move or reshaping of one annotation. A press records
 * its position and runs the same step as each move: if no draft exists yet, one is begun from the
 * tool and the press point, and the draft's annotation is then updated in the screen's list. The
 * release applies a last position, ends the draft and checks the result. The draft holds an id
 * instead of an annotation, so every step looks the annotation up again and copes with one that
 * has gone.
 */
#include "ReviewUI/AnnotationEditingLayer.h"

#include "AnalysisCore/AnnotationEditing.h"
#include "AnalysisCore/AnnotationGeometry.h"
#include "AnalysisCore/VideoRect.h"
#include "SwingModel/Uuid.h"

#include <QMouseEvent>

#include <algorithm>

namespace ReviewUI {

using SwingModel::Annotation;
using SwingModel::NormalizedPoint;

namespace {

/// The most points a freehand stroke may keep.
std::size_t freehandLimit()
{
    return static_cast<std::size_t>(
        SwingModel::requiredPointCount(Annotation::Kind::freehand).upperBound);
}

bool isValid(const Annotation& annotation)
{
    // Turns the exception into an answer. Other exception types pass through.
    try {
        annotation.validate();
        return true;
    } catch (const Annotation::ValidationError&) {
        return false;
    }
}

} // namespace

AnnotationEditingLayer::AnnotationEditingLayer(double aspectRatio, Bindings bindings,
                                               QWidget* parent)
    : QWidget(parent), aspectRatio_(aspectRatio), bindings_(std::move(bindings))
{
    setObjectName(QStringLiteral("annotationEditingLayer"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events arrive only while a button is held.
    setMouseTracking(false);
}

NormalizedPoint AnnotationEditingLayer::normalized(const QPointF& at) const
{
    // The video's place is worked out from the current widget size on each call, so a resize needs
    // no extra handling.
    const auto video =
        AnalysisCore::VideoRect::fit(aspectRatio_, {0, 0, double(width()), double(height())});
    return AnalysisCore::VideoRect::normalized({at.x(), at.y()}, video);
}

void AnnotationEditingLayer::mousePressEvent(QMouseEvent* event)
{
    // While a gesture runs, further presses are ignored, so its starting point cannot be replaced
    // halfway.
    if (event->button() != Qt::LeftButton || pressedAt_) {
        event->ignore();
        return;
    }
    // Every press on the video is a gesture: there is no distance to cover first.
    pressedAt_ = event->position();
    lastAt_ = event->position();
    // Start and current point are equal here, so a click without any drag already begins a draft.
    changed(*pressedAt_, lastAt_, event->modifiers().testFlag(Qt::ShiftModifier));
    event->accept();
}

void AnnotationEditingLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressedAt_)
        return;
    lastAt_ = event->position();
    changed(*pressedAt_, lastAt_, event->modifiers().testFlag(Qt::ShiftModifier));
}

void AnnotationEditingLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressedAt_)
        return;
    // The release may lie beyond the last move event. An unchanged position is skipped, which
    // keeps a freehand stroke from getting its last point twice.
    if (event->position() != lastAt_)
        changed(*pressedAt_, event->position(), event->modifiers().testFlag(Qt::ShiftModifier));
    // Cleared before finish calls out to the bindings, so the press is over by the time they run.
    pressedAt_.reset();
    finish();
}

std::optional<Annotation> AnnotationEditingLayer::find(const std::string& id) const
{
    const auto& list = bindings_.annotations();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Annotation& a) { return a.id == id; });
    if (it == list.end())
        return std::nullopt;
    // Returns a copy: edits to it reach the screen only through apply.
    return *it;
}

void AnnotationEditingLayer::changed(const QPointF& from, const QPointF& to, bool constrained)
{
    const NormalizedPoint start = normalized(from);
    NormalizedPoint current = normalized(to);
    if (!draft_)
        begin(start, current);
    // No draft means the select tool found nothing to take at the press point. Later moves try
    // again with that same point, not with the pointer's current one.
    if (!draft_)
        return;

    if (const auto* moving = std::get_if<MovingBody>(&*draft_)) {
        auto annotation = find(moving->id);
        if (!annotation)
            return;
        // Moves the points as they were at the press by the whole distance since then, so steps do
        // not add up: grabbed at x 0.40 with the pointer now at 0.55, the shift is 0.15 however
        // many events came between.
        annotation->points = AnalysisCore::AnnotationEditing::moved(
            moving->origin, {current.x - moving->grabbedAt.x, current.y - moving->grabbedAt.y});
        apply(*annotation);
    } else if (const auto* handle = std::get_if<MovingHandle>(&*draft_)) {
        auto annotation = find(handle->id);
        // The list is read afresh, so the annotation may have gone or have fewer points than when
        // the handle was taken.
        if (!annotation || handle->index < 0 ||
            handle->index >= static_cast<std::int64_t>(annotation->points.size()))
            return;
        // Directions are snapped around the first point, so the first point itself, having no
        // other anchor, moves freely.
        if (constrained && handle->index != 0)
            current = AnalysisCore::AnnotationGeometry::constrain(
                current, annotation->points.front(), aspectRatio_);
        annotation->points[static_cast<std::size_t>(handle->index)] = current;
        apply(*annotation);
    } else if (const auto* creating = std::get_if<Creating>(&*draft_)) {
        auto annotation = find(creating->id);
        if (!annotation)
            return;
        using Kind = Annotation::Kind;
        if (constrained && creating->kind != Kind::freehand)
            current =
                AnalysisCore::AnnotationGeometry::constrain(current, creating->start, aspectRatio_);
        // Each kind rebuilds its points from the start and the current position, except freehand,
        // which grows by one point per event.
        switch (creating->kind) {
        case Kind::angle:
            // The middle point starts halfway: from (0.2, 0.4) to (0.6, 0.8) it is (0.4, 0.6).
            annotation->points = {
                creating->start,
                {(creating->start.x + current.x) / 2, (creating->start.y + current.y) / 2},
                current};
            break;
        case Kind::freehand:
            // A stroke at its limit keeps what it has rather than growing past what a drawing
            // may hold and being dropped whole when the button comes up.
            if (annotation->points.size() >= freehandLimit())
                return;
            annotation->points.push_back(current);
            break;
        case Kind::text:
        case Kind::guide:
            // These kinds keep one point, which follows the pointer; the start is not used.
            annotation->points = {current};
            break;
        default:
            annotation->points = {creating->start, current};
            break;
        }
        apply(*annotation);
    }
}

void AnnotationEditingLayer::begin(const NormalizedPoint& start, const NormalizedPoint& current)
{
    // The qualified name is needed: inside its own initialiser, the new variable already hides the
    // function.
    const auto kind = ReviewUI::kind(bindings_.tool());
    if (!kind) {
        using AnalysisCore::AnnotationEditing::Target;
        const Target target = AnalysisCore::AnnotationEditing::target(
            start, bindings_.annotations(), bindings_.frame(), bindings_.selectedID(), aspectRatio_,
            hitTolerance);
        if (const auto* handle = std::get_if<Target::Handle>(&target.value)) {
            // Kept so that finish can put the drawing back if the edit leaves it breaking the
            // rules.
            original_ = find(handle->id);
            draft_ = MovingHandle{handle->id, handle->index};
        } else if (const auto* body = std::get_if<Target::Body>(&target.value)) {
            const auto annotation = find(body->id);
            if (!annotation)
                return;
            // The body is selected at the press, so a plain click selects it even if nothing
            // moves.
            bindings_.setSelectedID(body->id);
            original_ = annotation;
            draft_ = MovingBody{body->id, annotation->points, start};
        } else {
            bindings_.setSelectedID(std::nullopt);
        }
        return;
    }

    Annotation created;
    created.id = SwingModel::Uuid::random();
    created.kind = *kind;
    // Only a first form: changed goes on in the same call and shapes the points for the kind, so a
    // text or guide ends the press with one point.
    created.points =
        *kind == Annotation::Kind::freehand ? std::vector{start} : std::vector{start, current};
    created.style = Annotation::Style::defaultStyle();
    created.binding = AnalysisCore::AnnotationEditing::defaultBinding;
    if (*kind == Annotation::Kind::text)
        created.text = "Label";
    created.opacity = 1;
    auto list = bindings_.annotations();
    list.push_back(created);
    bindings_.setAnnotations(std::move(list));
    bindings_.setSelectedID(created.id);
    // From here on the drag shapes the new annotation by its id; original_ stays empty, as there
    // is no earlier state to return to.
    draft_ = Creating{created.id, *kind, start};
}

void AnnotationEditingLayer::finish()
{
    // A press on empty ground with the select tool ends here, so onGestureComplete is not called
    // for it.
    if (!draft_)
        return;
    const auto* creating = std::get_if<Creating>(&*draft_);
    // Everything needed from the draft is copied before the reset below, after which the pointer
    // to it must not be used.
    const std::string editedID = std::visit([](const auto& draft) { return draft.id; }, *draft_);
    const std::optional<std::string> placedText =
        creating && creating->kind == Annotation::Kind::text ? std::optional(creating->id)
                                                             : std::nullopt;
    const bool created = creating != nullptr;
    draft_.reset();
    std::optional<Annotation> original;
    std::swap(original, original_);
    // Only the drawing this gesture edited is judged: a drawing stored against the rules (a
    // phone's, an archive's) stays as stored, and the gesture changes nothing else.
    auto list = bindings_.annotations();
    const auto edited = std::find_if(list.begin(), list.end(),
                                     [&](const Annotation& a) { return a.id == editedID; });
    if (edited != list.end() && !isValid(*edited)) {
        // A new drawing, or one without a kept original, is removed; an existing one gets its
        // state from before the gesture back.
        if (created || !original)
            list.erase(edited);
        else
            *edited = *original;
        bindings_.setAnnotations(list);
    }
    // The selection may name the drawing just erased, since begin selects what it creates.
    if (const auto selected = bindings_.selectedID()) {
        const bool kept = std::any_of(list.begin(), list.end(),
                                      [&](const Annotation& a) { return a.id == *selected; });
        if (!kept)
            bindings_.setSelectedID(std::nullopt);
    }
    if (bindings_.tool() != AnnotationTool::select)
        bindings_.setTool(AnnotationTool::select);
    if (bindings_.onGestureComplete)
        bindings_.onGestureComplete(list);
    // The text may have been dropped as invalid above, so its id is passed on only if the list
    // still holds it.
    if (placedText && bindings_.onTextPlaced &&
        std::any_of(list.begin(), list.end(),
                    [&](const Annotation& a) { return a.id == *placedText; }))
        bindings_.onTextPlaced(*placedText);
}

void AnnotationEditingLayer::apply(const Annotation& edited)
{
    // The binding gives a reference; this takes a copy, so the change reaches the screen through
    // the setter alone.
    auto list = bindings_.annotations();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Annotation& a) { return a.id == edited.id; });
    if (it == list.end())
        return;
    *it = edited;
    bindings_.setAnnotations(std::move(list));
}

} // namespace ReviewUI
