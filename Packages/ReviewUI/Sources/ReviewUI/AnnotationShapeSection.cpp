/*
 * Edits the selected annotation on a private copy of the screen's list. `show` takes in the list,
 * the selection and the frame and sets the controls from them. A control's edit goes through
 * `change`, which alters the selected element and passes the whole list to `onChange`, and then
 * through `commit`, which passes it to `onCommit`. `pending_` is true between those two steps; it
 * protects a label being typed from `show` and tells the destructor whether an edit is still owed.
 */
#include "ReviewUI/AnnotationShapeSection.h"
#include "ReviewUI/AnnotationTool.h"
#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/WheelPolicy.h"

#include "ReviewUI/ShortcutCatalogue.h"

#include "OverlayKit/HexColor.h"
#include "SwingModel/CodingDeclarations.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace ReviewUI {

using SwingModel::Annotation;

namespace {

// The width slider moves in half points from 1 to 8.
constexpr int widthSteps = 2;
// The ghost opacity slider runs from 0.1 to 1 in hundredths.
constexpr int opacitySteps = 100;

// Draws a round swatch for the colour menu. The circle is 12 wide in a 14 pixel square, so its
// faint outline is not clipped; a colour that cannot be parsed leaves just the outline.
QIcon swatchIcon(std::string_view color)
{
    QPixmap swatch(14, 14);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
    painter.setBrush(OverlayKit::colorFromHexRGBA(color).value_or(Qt::transparent));
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    painter.end();
    return QIcon(swatch);
}

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

const std::vector<AnnotationShapeSection::Swatch>& AnnotationShapeSection::palette()
{
    // The hex strings are written into an annotation's style and also looked up there by `show`,
    // so a change of spelling would stop existing annotations from matching their menu entry.
    static const std::vector<Swatch> swatches = {
        {"#FFD400FF", "Yellow"}, {"#FF3B30FF", "Red"},   {"#34C759FF", "Green"},
        {"#0A84FFFF", "Blue"},   {"#FFFFFFFF", "White"},
    };
    return swatches;
}

QString AnnotationShapeSection::kindTitle(Annotation::Kind kind)
{
    return text(ReviewUI::title(kind));
}

AnnotationShapeSection::AnnotationShapeSection(Callbacks callbacks, QWidget* parent)
    : PanelSection(QStringLiteral("Shape"), parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("shapeSection"));
    nothing_ = secondaryLabel(QStringLiteral("Nothing selected"), this);
    nothing_->setObjectName(QStringLiteral("nothingSelected"));
    body()->addWidget(nothing_);

    editor_ = new QWidget(this);
    auto* form = new QFormLayout(editor_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    colour_ = new QComboBox(editor_);
    colour_->setObjectName(QStringLiteral("colour"));
    colour_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    colour_->setMinimumContentsLength(6);
    for (const auto& swatch : palette())
        colour_->addItem(swatchIcon(swatch.color), text(swatch.name), text(swatch.color));
    // `activated` comes only from the user's choice, not from `setCurrentIndex`, and it comes even
    // when the same entry is picked again. The colour is read from the item's data, not from its
    // visible name.
    connect(colour_, &QComboBox::activated, this, [this](int index) {
        const std::string chosen = colour_->itemData(index).toString().toStdString();
        change([&](Annotation& a) { a.style.color = chosen; }, true);
    });
    form->addRow(QStringLiteral("Colour"), colour_);

    auto* widthRow = new QWidget(editor_);
    auto* widthLayout = new QHBoxLayout(widthRow);
    widthLayout->setContentsMargins(0, 0, 0, 0);
    width_ = new QSlider(Qt::Horizontal, widthRow);
    width_->setObjectName(QStringLiteral("width"));
    // Slider positions are whole numbers, so the range is 2 to 16: position 5 means a width of
    // 2.5, and a page step moves one whole point.
    width_->setRange(1 * widthSteps, 8 * widthSteps);
    width_->setPageStep(widthSteps);
    widthValue_ = new QLabel(widthRow);
    widthValue_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("8.0")));
    widthLayout->addWidget(width_, 1);
    widthLayout->addWidget(widthValue_);
    connect(width_, &QSlider::valueChanged, this, [this](int value) {
        const double width = static_cast<double>(value) / widthSteps;
        widthValue_->setText(QString::number(width, 'f', 1));
        // A drag follows live and is committed on release; a key press is a whole edit.
        change([&](Annotation& a) { a.style.width = width; }, !width_->isSliderDown());
    });
    connect(width_, &QSlider::sliderReleased, this, [this] { commit(); });
    form->addRow(QStringLiteral("Width"), widthRow);

    visibleOn_ = new QComboBox(editor_);
    visibleOn_->setObjectName(QStringLiteral("visibleOn"));
    visibleOn_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    visibleOn_->setMinimumContentsLength(6);
    visibleOn_->addItem(QStringLiteral("Every frame"));
    visibleOn_->addItem(QStringLiteral("This frame only"));
    // `frame_` is read when the choice is made, so "This frame only" binds to the frame most
    // recently passed to `show`.
    connect(visibleOn_, &QComboBox::activated, this, [this](int index) {
        const auto binding =
            index == 0 ? Annotation::Binding::all() : Annotation::Binding::single(frame_);
        change([&](Annotation& a) { a.binding = binding; }, true);
    });
    form->addRow(QStringLiteral("Visible on"), visibleOn_);

    label_ = new QLineEdit(editor_);
    label_->setObjectName(QStringLiteral("label"));
    label_->setPlaceholderText(QStringLiteral("Label"));
    // Each keystroke reaches the screen's list but stays pending. `textEdited` is not sent for
    // `setText`, so `show` can fill the field without causing an edit.
    connect(label_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const std::string value = typed.toStdString();
        change([&](Annotation& a) { a.text = value; }, false);
    });
    connect(label_, &QLineEdit::returnPressed, this, [this] { commit(); });
    form->addRow(QStringLiteral("Label"), label_);
    labelRow_ = label_;

    opacity_ = new QSlider(Qt::Horizontal, editor_);
    opacity_->setObjectName(QStringLiteral("ghostOpacity"));
    // The range is 10 to 100, and position 35 means an opacity of 0.35.
    opacity_->setRange(opacitySteps / 10, opacitySteps);
    connect(opacity_, &QSlider::valueChanged, this, [this](int value) {
        const double opacity = static_cast<double>(value) / opacitySteps;
        change([&](Annotation& a) { a.opacity = opacity; }, !opacity_->isSliderDown());
    });
    connect(opacity_, &QSlider::sliderReleased, this, [this] { commit(); });
    form->addRow(QStringLiteral("Ghost opacity"), opacity_);
    opacityRow_ = opacity_;
    takeWheelOnlyWhenFocused({colour_, width_, visibleOn_, opacity_});

    delete_ = new QPushButton(QStringLiteral("Delete"), editor_);
    delete_->setObjectName(QStringLiteral("deleteAnnotation"));
    delete_->setToolTip(QStringLiteral("Delete (") + ShortcutCatalogue::deleteAnnotation.keyCap() +
                        QStringLiteral(")"));
    {
        QPalette red = delete_->palette();
        red.setColor(QPalette::ButtonText, ScreenStyle::red);
        delete_->setPalette(red);
    }
    connect(delete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    form->addRow(delete_);
    body()->addWidget(editor_);

    keys_ = new ShortcutBinder(this);
    deleteKey_ = keys_->bind(ShortcutCatalogue::deleteAnnotation, [this] {
        if (selectedIndex())
            deleteSelected();
    });
    // This first call gets past the early return only because `shown_` is still false: the empty
    // list and selection already equal the fields' initial values.
    show({}, std::nullopt, 0);
}

// Hands over an edit that is still pending. `commit` is not used, because here `onCommitOnClose`
// takes precedence over `onCommit`. It runs in the destructor's body, while the list and the
// callbacks still exist.
AnnotationShapeSection::~AnnotationShapeSection()
{
    if (!pending_)
        return;
    pending_ = false;
    if (callbacks_.onCommitOnClose)
        callbacks_.onCommitOnClose(annotations_);
    else if (callbacks_.onCommit)
        callbacks_.onCommit(annotations_);
}

// With no selection, or an id missing from the list, the editor is hidden, the Delete key is
// disabled and the controls keep their old values.
void AnnotationShapeSection::show(const std::vector<Annotation>& annotations,
                                  const std::optional<std::string>& selectedID, std::int64_t frame)
{
    // Stored before the early return, since playback moves the frame while the list and the
    // selection stay equal.
    frame_ = frame;
    // Called on every frame while playing: nothing to do unless the list or selection moved.
    if (shown_ && annotations == annotations_ && selectedID == selectedID_)
        return;
    shown_ = true;
    annotations_ = annotations;
    selectedID_ = selectedID;

    const auto index = selectedIndex();
    nothing_->setVisible(!index);
    editor_->setVisible(index.has_value());
    deleteKey_->setEnabled(index.has_value());
    if (!index) {
        setTitle(QStringLiteral("Shape"));
        return;
    }
    const Annotation& selected = annotations_[*index];
    setTitle(kindTitle(selected.kind));

    const QSignalBlocker colourBlock(colour_);
    // A colour outside the palette gives index -1, which leaves the box blank and the annotation's
    // colour untouched until the user picks one.
    colour_->setCurrentIndex(colour_->findData(QString::fromStdString(selected.style.color)));

    // While the handle is held, the drag owns the slider. Otherwise the width is rounded to the
    // nearest half point, 2.3 becoming position 5, while the number beside it shows the width
    // itself. Blocking the signal keeps that rounding from being written back as an edit.
    if (!width_->isSliderDown()) {
        const QSignalBlocker widthBlock(width_);
        width_->setValue(static_cast<int>(std::lround(selected.style.width * widthSteps)));
        widthValue_->setText(QString::number(selected.style.width, 'f', 1));
    }

    const QSignalBlocker visibleBlock(visibleOn_);
    visibleOn_->setCurrentIndex(
        std::holds_alternative<Annotation::Binding::All>(selected.binding.value) ? 0 : 1);

    const bool isText = selected.kind == Annotation::Kind::text;
    labelRow_->setVisible(isText);
    if (auto* form = qobject_cast<QFormLayout*>(editor_->layout()))
        form->setRowVisible(labelRow_, isText);
    // What the golfer is typing is theirs until it is committed; from then on (Return, or an
    // undo that commits it first) the field shows the list's text, also while it keeps the focus.
    const QString label = QString::fromStdString(selected.text.value_or(""));
    // Equal text is not set again, because `setText` would move the cursor to the end.
    if (isText && !(label_->hasFocus() && pending_) && label_->text() != label)
        label_->setText(label);

    const bool isStill = selected.kind == Annotation::Kind::pinnedStill;
    if (auto* form = qobject_cast<QFormLayout*>(editor_->layout()))
        form->setRowVisible(opacityRow_, isStill);
    if (isStill && !opacity_->isSliderDown()) {
        const QSignalBlocker opacityBlock(opacity_);
        opacity_->setValue(static_cast<int>(std::lround(selected.opacity * opacitySteps)));
    }
}

// An id that is no longer in the list counts as no selection. The index is looked up for each use
// because `show` may have replaced the list since.
std::optional<std::size_t> AnnotationShapeSection::selectedIndex() const
{
    if (!selectedID_)
        return std::nullopt;
    const auto it = std::find_if(annotations_.begin(), annotations_.end(),
                                 [&](const Annotation& a) { return a.id == *selectedID_; });
    if (it == annotations_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - annotations_.begin());
}

// The order matters: the element is edited and `pending_` is set before `onChange` runs, so a
// `show` made from that callback with the same list returns early, and `hasPendingEdit` already
// answers true.
void AnnotationShapeSection::change(const std::function<void(Annotation&)>& edit, bool commitNow)
{
    const auto index = selectedIndex();
    if (!index)
        return;
    edit(annotations_[*index]);
    pending_ = true;
    if (callbacks_.onChange)
        callbacks_.onChange(annotations_);
    if (commitNow)
        commit();
}

// Clears `pending_` before the callback, so a `show` made from inside it may refresh the label and
// a nested `commitPending` does nothing. It does not test `pending_` itself; `commitPending` does.
void AnnotationShapeSection::commit()
{
    pending_ = false;
    if (callbacks_.onCommit)
        callbacks_.onCommit(annotations_);
}

void AnnotationShapeSection::commitPending()
{
    if (pending_)
        commit();
}

QLineEdit* AnnotationShapeSection::editLabel()
{
    const auto index = selectedIndex();
    // `isVisible` is also false when a parent is hidden, so focus is not sent to a field the user
    // cannot see.
    if (!index || annotations_[*index].kind != Annotation::Kind::text || !label_->isVisible())
        return nullptr;
    label_->setFocus(Qt::OtherFocusReason);
    label_->selectAll();
    return label_;
}

void AnnotationShapeSection::deleteSelected()
{
    const auto index = selectedIndex();
    if (!index)
        return;
    const std::string id = annotations_[*index].id;
    auto remaining = annotations_;
    std::erase_if(remaining, [&](const Annotation& a) { return a.id == id; });
    // The section already shows the shorter list with nothing selected before a callback runs.
    // Clearing `pending_` next keeps a `commitPending` made from `onChange` or `onSelect` from
    // committing early; the final `commit` then reports the deletion once.
    show(remaining, std::nullopt, frame_);
    pending_ = false;
    if (callbacks_.onChange)
        callbacks_.onChange(annotations_);
    if (callbacks_.onSelect)
        callbacks_.onSelect(std::nullopt);
    commit();
}

} // namespace ReviewUI
