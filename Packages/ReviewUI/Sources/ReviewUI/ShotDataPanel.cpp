/*
 * Shows one swing's shot numbers and the controls for the session's screen layout, all drawn from
 * a single input struct. The constructor builds the fixed widgets once. After that each setInput
 * replaces the stored input, picks one of three modes (marking boxes, inviting a search, showing
 * readings) and brings the widgets into line with it. Rows for draft fields and readings are made
 * on demand, kept in maps by field id and retired when their id is gone. User actions leave
 * through the callbacks in the stored input, and their effect shows only when a new input comes
 * back.
 */
#include "ReviewUI/ShotDataPanel.h"

#include "ReviewUI/PanelStyle.h"
#include "ReviewUI/ReusedRows.h"
#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/ShotValueField.h"
#include "ReviewUI/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace ReviewUI {

using Level = PanelStyle::Level;
using SwingModel::ShotData;
using SwingModel::ShotReading;

namespace {

// Decodes the bytes as UTF-8, which is also what toStdString writes, so names and units pass to
// the callbacks and back without losing characters.
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Picks the sentence that explains missing numbers. The special cases come first and the plain
// wording per reason last, so the order matters: a last swing with noImpactKnown returns at the
// first test, whatever missingImpact says, and never gets a sentence about a next swing. The
// result points to a string literal, so it needs no freeing.
const char* reasonText(ShotData::Attribution::Reason reason, const ShotDataInput& input)
{
    using R = ShotData::Attribution::Reason;
    using Missing = AnalysisCore::ShotAttribution::MissingImpact;
    const bool lastOfSession = input.isLastOfSession;
    // The last swing has no next shot: its numbers were looked for in the recording after it.
    if (lastOfSession && reason == R::noImpactKnown)
        return "This swing has no detected impact, so there is nowhere fixed in the recording "
               "to read from.";
    // One reason stands for a strike missing from this swing, the next or both: it names whose.
    if (reason == R::noImpactKnown && input.missingImpact == Missing::own)
        return "This swing has no detected impact, so there is nowhere fixed to read from.";
    // An empty missingImpact equals neither own nor both, so it drops through to the switch, whose
    // wording names the next swing as the one without an impact.
    if (reason == R::noImpactKnown && input.missingImpact == Missing::both)
        return "Neither this swing nor the next has a detected impact, so there is nowhere fixed "
               "to read from.";
    // The switch words this reason as the next shot coming too soon, which cannot hold when no
    // swing follows, so the last swing must be caught before it.
    if (lastOfSession && reason == R::notSettledYet)
        return "The recording stops before the simulator had finished this shot, so its final "
               "numbers never appear. Type them in if you have them.";
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a reason is added.
    switch (reason) {
    case R::noSuccessor:
        return "The last swing of a session has no following address to read the panel from. "
               "Type the numbers in, or photograph the shot table.";
    case R::successorTooClose:
        return "The next swing follows too quickly to give a clear view of the panel.";
    case R::noImpactKnown:
        return "The next swing has no detected impact, so there is nowhere fixed to read from.";
    case R::gapTooLarge:
        return "Several minutes passed before the next swing, so the panel may have moved on.";
    case R::notAContact:
        return "This one sounded like a practice swing, so the monitor would not have "
               "registered it.";
    case R::notSettledYet:
        return "The next shot came before the simulator had finished this one, so its distances "
               "were still counting up. Type them in if you have them.";
    case R::noProfile:
        return "This bay's numbers have not been marked yet.";
    case R::sourceUnavailable:
        return "The last swing of a session shows its numbers after the clip ends, so they have "
               "to come from the original recording — and that is not on this computer. Type "
               "them in, or keep the recording alongside the library.";
    }
    // Reached only by a reason without a case above. showReadings hides the note when its text is
    // empty, so nothing blank appears.
    return "";
}

// The title may be empty where the text depends on the input: showReadControls fills in the edit
// and apply-names buttons on each update.
QPushButton* captionButton(const QString& title, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption));
    return button;
}

/// Rebuilds `box` to hold `widgets` in that order, keeping every widget (and its focus).
void arrange(QVBoxLayout* box, const std::vector<QWidget*>& widgets)
{
    // takeAt hands the layout item to the caller, so it must be deleted here. Deleting a widget's
    // item leaves the widget alone, as that belongs to its parent. This holds only for a box
    // filled with addWidget: the item of a nested layout is the layout itself and would be
    // destroyed.
    while (box->count() > 0)
        delete box->takeAt(0);
    for (auto* widget : widgets)
        box->addWidget(widget);
}

} // namespace

// Sections are appended to the body in the order they are built, so the order of these calls is
// the order on screen. The closing setInput with an empty input comes last because it writes to
// the widgets without null checks. It puts the panel in its inviting mode, as there is no layout
// and no marking yet.
ShotDataPanel::ShotDataPanel(QWidget* parent) : PanelSection(QStringLiteral("Shot data"), parent)
{
    setObjectName(QStringLiteral("shotDataPanel"));
    buildMarking();
    buildInvitation();

    notRead_ = PanelStyle::captionLabel(QStringLiteral("Not read yet."), Level::secondary, this);
    notRead_->setObjectName(QStringLiteral("shotNotRead"));
    body()->addWidget(notRead_);
    fromOwnTail_ = PanelStyle::symbolCaption(
        "exclamationmark.triangle",
        QStringLiteral("Read from this swing's follow-through — part of the panel may be "
                       "hidden."),
        Level::secondary, QStringLiteral("shotFromOwnTail"), this);
    body()->addWidget(fromOwnTail_);
    fromSource_ = PanelStyle::symbolCaption(
        "film",
        QStringLiteral("Read from the original recording, after the simulator finished the "
                       "shot."),
        Level::secondary, QStringLiteral("shotFromSource"), this);
    body()->addWidget(fromSource_);
    attributionText_ = PanelStyle::captionLabel({}, Level::secondary, this);
    attributionText_->setObjectName(QStringLiteral("shotAttribution"));
    body()->addWidget(attributionText_);
    stale_ = PanelStyle::symbolCaption("exclamationmark.triangle", {}, Level::orange,
                                       QStringLiteral("shotStale"), this);
    // The caption's inner label is found by object name, so this name has to stay in step with the
    // one passed to symbolCaption. findChild returns null when nothing matches, and showReadings
    // writes to staleText_ without testing it.
    staleText_ = stale_->findChild<QLabel*>(QStringLiteral("shotStaleText"));
    body()->addWidget(stale_);
    readingBox_ = new QVBoxLayout;
    readingBox_->setSpacing(6);
    body()->addLayout(readingBox_);
    noNumbers_ = PanelStyle::captionLabel(QStringLiteral("No numbers were read for this swing."),
                                          Level::tertiary, this);
    noNumbers_->setObjectName(QStringLiteral("shotNoNumbers"));
    body()->addWidget(noNumbers_);
    buildReadControls();
    setInput({});
}

// The draft rows get a layout of their own, draftBox_, between the header and the buttons. That
// lets arrange empty and refill it on each update without disturbing what stands above and below.
void ShotDataPanel::buildMarking()
{
    marking_ = new QWidget(this);
    marking_->setObjectName(QStringLiteral("shotMarking"));
    auto* column = new QVBoxLayout(marking_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    detecting_ = new QWidget(marking_);
    auto* detectingLine = new QHBoxLayout(detecting_);
    detectingLine->setContentsMargins(0, 0, 0, 0);
    detectingLine->setSpacing(8);
    detectingLine->addWidget(ScreenStyle::spinner("shotSpinner", 32, 6));
    auto* looking = new QLabel(QStringLiteral("Looking for numbers…"), detecting_);
    looking->setObjectName(QStringLiteral("shotLooking"));
    PanelStyle::tint(looking, Level::secondary);
    detectingLine->addWidget(looking, 1);
    column->addWidget(detecting_);
    markingHeader_ = PanelStyle::captionLabel({}, Level::secondary, marking_);
    markingHeader_->setObjectName(QStringLiteral("shotMarkingHeader"));
    column->addWidget(markingHeader_);

    draftBox_ = new QVBoxLayout;
    draftBox_->setSpacing(8);
    column->addLayout(draftBox_);

    saveLayout_ = new QPushButton(QStringLiteral("Save this layout"), marking_);
    saveLayout_->setObjectName(QStringLiteral("saveLayout"));
    // The handler looks up the callback in input_ when clicked, not when connected, so one
    // connection made here serves each later input. The test is needed because calling an empty
    // std::function throws. The other buttons of the panel follow the same pattern.
    connect(saveLayout_, &QPushButton::clicked, this, [this] {
        if (input_.onFinishMarking)
            input_.onFinishMarking();
    });
    column->addWidget(saveLayout_, 0, Qt::AlignLeft);
    removeLayout_ = new QPushButton(QStringLiteral("Remove this layout"), marking_);
    removeLayout_->setObjectName(QStringLiteral("removeLayout"));
    // A copy of the palette is changed and set back, so only the button's text role turns red and
    // its other colours stay as they were.
    QPalette red = removeLayout_->palette();
    red.setColor(QPalette::ButtonText, ScreenStyle::red);
    removeLayout_->setPalette(red);
    connect(removeLayout_, &QPushButton::clicked, this, [this] {
        if (input_.onClearProfile)
            input_.onClearProfile();
    });
    column->addWidget(removeLayout_, 0, Qt::AlignLeft);
    body()->addWidget(marking_);
}

// One block serves two situations, a screen not searched yet and a search that found nothing.
// setInput chooses the text and whether the search button shows. The hand-drawing button never
// changes after this, so it needs no member and is simply owned by its parent widget.
void ShotDataPanel::buildInvitation()
{
    invitation_ = new QWidget(this);
    invitation_->setObjectName(QStringLiteral("shotInvitation"));
    auto* column = new QVBoxLayout(invitation_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    invitationText_ = PanelStyle::captionLabel({}, Level::secondary, invitation_);
    invitationText_->setObjectName(QStringLiteral("shotInvitationText"));
    column->addWidget(invitationText_);
    lookAgain_ = new QPushButton(QStringLiteral("Look again"), invitation_);
    lookAgain_->setObjectName(QStringLiteral("lookAgain"));
    connect(lookAgain_, &QPushButton::clicked, this, [this] {
        if (input_.onAutoDetect)
            input_.onAutoDetect();
    });
    column->addWidget(lookAgain_, 0, Qt::AlignLeft);
    auto* byHand = captionButton(QStringLiteral("Draw them by hand"), QStringLiteral("drawByHand"),
                                 invitation_);
    connect(byHand, &QPushButton::clicked, this, [this] {
        if (input_.onBeginMarking)
            input_.onBeginMarking();
    });
    column->addWidget(byHand, 0, Qt::AlignLeft);
    body()->addWidget(invitation_);
}

// Holds what is offered once a layout with fields exists. The edit button fires the same
// onBeginMarking as the hand-drawing button of the invitation, and nothing tells the receiver
// which of the two was pressed.
void ShotDataPanel::buildReadControls()
{
    readControls_ = new QWidget(this);
    readControls_->setObjectName(QStringLiteral("shotReadControls"));
    auto* column = new QVBoxLayout(readControls_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    editLayout_ = captionButton({}, QStringLiteral("editLayout"), readControls_);
    connect(editLayout_, &QPushButton::clicked, this, [this] {
        if (input_.onBeginMarking)
            input_.onBeginMarking();
    });
    column->addWidget(editLayout_, 0, Qt::AlignLeft);
    readAgain_ = captionButton(QStringLiteral("Read this session again"),
                               QStringLiteral("readAgain"), readControls_);
    readAgain_->setToolTip(
        QStringLiteral("Re-reads every swing. Anything you have typed is kept."));
    connect(readAgain_, &QPushButton::clicked, this, [this] {
        if (input_.onRead)
            input_.onRead();
    });
    column->addWidget(readAgain_, 0, Qt::AlignLeft);

    readProgressRow_ = new QWidget(readControls_);
    auto* progressLine = new QHBoxLayout(readProgressRow_);
    progressLine->setContentsMargins(0, 0, 0, 0);
    progressLine->setSpacing(8);
    readBar_ = new QProgressBar(readProgressRow_);
    readBar_->setObjectName(QStringLiteral("shotReadProgress"));
    // The bar shows no text of its own, as the label beside it gives the count as done of total.
    readBar_->setTextVisible(false);
    readBar_->setMaximumHeight(6);
    progressLine->addWidget(readBar_, 1);
    readCount_ = new QLabel(readProgressRow_);
    readCount_->setObjectName(QStringLiteral("shotReadCount"));
    readCount_->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption));
    PanelStyle::tint(readCount_, Level::secondary);
    progressLine->addWidget(readCount_);
    column->addWidget(readProgressRow_);

    readSummary_ = PanelStyle::captionLabel({}, Level::secondary, readControls_);
    readSummary_->setObjectName(QStringLiteral("shotReadSummary"));
    column->addWidget(readSummary_);
    applyNames_ = captionButton({}, QStringLiteral("applyNames"), readControls_);
    applyNames_->setToolTip(QStringLiteral(
        "Other sessions filmed in front of this same panel. Only unnamed fields are filled — "
        "nothing you have typed is changed."));
    connect(applyNames_, &QPushButton::clicked, this, [this] {
        if (input_.onApplyNames)
            input_.onApplyNames();
    });
    column->addWidget(applyNames_, 0, Qt::AlignLeft);
    body()->addWidget(readControls_);
}

// Exactly one of marking, inviting and reading is true after the flags are worked out, and marking
// wins over the other two. A stored profile without fields counts as no layout: outside marking it
// leads to the invitation, just as a missing profile does, but with the wording for a failed
// search.
void ShotDataPanel::setInput(ShotDataInput input)
{
    input_ = std::move(input);
    const bool hasLayout = input_.profile && !input_.profile->isEmpty();
    const bool marking = input_.isMarking;
    const bool inviting = !marking && !hasLayout;
    const bool reading = !marking && hasLayout;

    marking_->setVisible(marking);
    invitation_->setVisible(inviting);
    // Only a stored layout, even one without fields, records that the screen was looked for:
    // without one (the search still to come, or stopped before it began) nothing was found
    // missing.
    const bool waiting = inviting && !input_.profile;
    invitationText_->setText(
        waiting ? QStringLiteral("Not looked for yet. The simulator's numbers are looked for in "
                                 "the background once this session's swings are imported and "
                                 "tracked.")
                : QStringLiteral("The simulator's numbers were not found in this session. Scrub "
                                 "to a frame showing a shot and try again, or draw the boxes "
                                 "yourself."));
    // Hidden only while a first search is still on its way. With no profile and isSearchPending
    // set the button goes; with a stored profile that has no fields it stays, even if the pending
    // flag is set.
    lookAgain_->setVisible(!(waiting && input_.isSearchPending));
    notRead_->setVisible(reading && !input_.data);
    readControls_->setVisible(reading);
    if (marking)
        showMarking();
    // Runs in each mode, because it also clears up: while marking or without a layout it treats
    // the data as absent, hides the notes and retires the reading rows left from the previous
    // input.
    showReadings();
    if (reading)
        showReadControls();
}

// Brings the draft rows into line with draftFields in three steps: create or refresh a row per
// field, retire rows whose id is gone, then lay the rest out in the order of the fields. It is
// called only while marking, so after marking ends old rows stay in the map, hidden with their
// container, until marking starts again.
void ShotDataPanel::showMarking()
{
    detecting_->setVisible(input_.isDetecting);
    markingHeader_->setVisible(!input_.isDetecting);
    markingHeader_->setText(
        input_.draftFields.empty()
            ? QStringLiteral("Drag a box around each figure on the simulator screen.")
            : QStringLiteral("Found ") + QString::number(input_.draftFields.size()) +
                  QStringLiteral(". Name the ones you want, delete any that are wrong, or drag a "
                                 "box to add one."));

    std::vector<QWidget*> order;
    std::set<std::string> ids;
    for (const auto& field : input_.draftFields) {
        // The reference stays good while further rows are added, since inserting into a std::map
        // does not move its elements.
        auto& row = draftRowFor(field.id);
        ids.insert(field.id);
        // A field being typed in keeps what the user typed.
        if (!row.name->hasFocus() && row.name->text() != qs(field.name))
            row.name->setText(qs(field.name));
        // A missing unit and an empty one look the same here, both as an empty box showing its
        // placeholder.
        const auto unit = qs(field.unit.value_or(std::string()));
        // Unchanged text is not set again, because setText moves the cursor to the end and drops
        // the undo history. Setting it does not echo back to the callbacks either: they listen to
        // textEdited, which only the user's own typing emits.
        if (!row.unit->hasFocus() && row.unit->text() != unit)
            row.unit->setText(unit);
        const auto sample = input_.draftSamples.find(field.id);
        row.sample->setVisible(sample != input_.draftSamples.end());
        if (sample != input_.draftSamples.end())
            row.sample->setText(qs(sample->second));
        order.push_back(row.group);
    }
    for (auto it = draftRows_.begin(); it != draftRows_.end();) {
        if (ids.contains(it->first)) {
            ++it;
            continue;
        }
        // The widget has to be retired before the entry is erased, as the map holds only plain
        // pointers and erasing one frees no widget.
        retireRow(it->second.group);
        it = draftRows_.erase(it);
    }
    arrange(draftBox_, order);
    // Saving needs at least one draft field. Removing depends on the stored profile instead, so it
    // is also offered for a profile without fields and while the draft is empty.
    saveLayout_->setEnabled(!input_.draftFields.empty());
    removeLayout_->setVisible(input_.profile.has_value());
}

// Returns the row of a field id, building it on first use. The handlers capture the id, not the
// position, because positions shift: with fields a, b and c, removing a moves c from index 2 to 1,
// and a remembered 2 would then point past the end. draftIndex works out the current position at
// each edit or click.
ShotDataPanel::DraftRow& ShotDataPanel::draftRowFor(const std::string& fieldID)
{
    auto found = draftRows_.find(fieldID);
    if (found != draftRows_.end())
        return found->second;
    DraftRow row;
    row.group = new QWidget(marking_);
    row.group->setObjectName(QStringLiteral("draft.") + qs(fieldID));
    auto* stack = new QVBoxLayout(row.group);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    row.name = new QLineEdit(row.group);
    row.name->setObjectName(QStringLiteral("draftName"));
    row.name->setPlaceholderText(QStringLiteral("Name"));
    connect(row.name, &QLineEdit::textEdited, this, [this, fieldID](const QString& text) {
        if (const auto index = draftIndex(fieldID); index && input_.onRenameField)
            input_.onRenameField(*index, text.toStdString());
    });
    line->addWidget(row.name, 1);
    row.sample = new QLabel(row.group);
    row.sample->setObjectName(QStringLiteral("draftSample"));
    row.sample->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption));
    PanelStyle::tint(row.sample, Level::secondary);
    line->addWidget(row.sample);
    auto* trash = new QToolButton(row.group);
    trash->setObjectName(QStringLiteral("draftRemove"));
    trash->setAutoRaise(true);
    // The pixmap is drawn once, with the text colour and pixel ratio in force when the row is
    // made.
    trash->setIcon(QIcon(Symbols::pixmap("trash", 14, PanelStyle::colour(this, Level::primary),
                                         devicePixelRatioF())));
    trash->setToolTip(QStringLiteral("Not a field — remove it"));
    trash->setAccessibleName(QStringLiteral("Remove"));
    connect(trash, &QToolButton::clicked, this, [this, fieldID] {
        if (const auto index = draftIndex(fieldID); index && input_.onRemoveField)
            input_.onRemoveField(*index);
    });
    line->addWidget(trash);
    stack->addLayout(line);
    row.unit = new QLineEdit(row.group);
    row.unit->setObjectName(QStringLiteral("draftUnit"));
    row.unit->setPlaceholderText(QStringLiteral("unit"));
    row.unit->setFixedWidth(70);
    row.unit->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption));
    QPalette secondary = row.unit->palette();
    secondary.setColor(QPalette::Text, PanelStyle::colour(this, Level::secondary));
    row.unit->setPalette(secondary);
    connect(row.unit, &QLineEdit::textEdited, this, [this, fieldID](const QString& text) {
        if (const auto index = draftIndex(fieldID); index && input_.onSetUnit)
            input_.onSetUnit(*index, text.toStdString());
    });
    stack->addWidget(row.unit);
    // The map stores a copy of the struct, whose pointers refer to widgets owned by their Qt
    // parents. Callers get a reference to that stored copy, not to the local one.
    return draftRows_.emplace(fieldID, row).first->second;
}

// Searches the current draft by id. A row whose field has already left the draft gets nothing, and
// its handlers then skip the callback, so an edit cannot land on another field.
std::optional<std::int64_t> ShotDataPanel::draftIndex(const std::string& fieldID) const
{
    const auto& fields = input_.draftFields;
    const auto it = std::find_if(fields.begin(), fields.end(),
                                 [&](const SwingModel::SimField& f) { return f.id == fieldID; });
    if (it == fields.end())
        return std::nullopt;
    return static_cast<std::int64_t>(it - fields.begin());
}

// Rebuilds the notes and the rows from the current input. data is set only when marking is off,
// the layout has fields and the swing has shot data, so wherever it is non-null the profile can be
// dereferenced without a further check. It points into input_ and must not be kept beyond this
// call.
void ShotDataPanel::showReadings()
{
    const bool hasLayout = input_.profile && !input_.profile->isEmpty();
    const bool shown = !input_.isMarking && hasLayout && input_.data;
    const ShotData* data = shown ? &*input_.data : nullptr;

    // Where the numbers came from, or why there are none.
    const auto& attribution = data ? data->attribution.value : ShotData::Attribution{}.value;
    // Without data the attribution is only a default-made stand-by. Each test on it checks data
    // first, so what that default holds has no effect on the panel.
    fromOwnTail_->setVisible(
        data && std::holds_alternative<ShotData::Attribution::FromOwnTail>(attribution));
    fromSource_->setVisible(data &&
                            std::holds_alternative<ShotData::Attribution::FromSource>(attribution));
    // At most one sentence ends up here: hand entry is tested first, then the reason for having no
    // numbers. In other cases the note stays empty and its label is hidden. The reasons are read
    // as UTF-8 since one of them contains a long dash.
    QString note;
    if (data && std::holds_alternative<ShotData::Attribution::Manual>(attribution))
        note = QStringLiteral("Entered by hand.");
    else if (const auto reason = data ? data->attribution.noneReason() : std::nullopt)
        note = QString::fromUtf8(reasonText(*reason, input_));
    attributionText_->setVisible(!note.isEmpty());
    attributionText_->setText(note);

    // Readings made against fields the layout no longer has.
    std::int64_t stale = 0;
    // Counts readings whose field id is not in the present layout. With layout fields a and b and
    // readings for a, b and x the count is 1, and the warning appears.
    if (data)
        for (const auto& reading : data->readings)
            if (std::none_of(input_.profile->fields.begin(), input_.profile->fields.end(),
                             [&](const auto& field) { return field.id == reading.fieldID; }))
                ++stale;
    stale_->setVisible(stale > 0);
    staleText_->setText(QString::number(stale) +
                        QStringLiteral(" of these were read against an older layout, so their "
                                       "names may not match what they are. Read the session "
                                       "again to fix them."));

    std::vector<QWidget*> order;
    std::set<std::string> ids;
    // Fills the row of one reading. The name comes from the layout's field when it still exists,
    // so a renamed field shows its new name without the session being read again; a reading whose
    // field is gone falls back on the name stored with it.
    const auto showReading = [&](const ShotReading& reading) {
        auto& row = readingRowFor(reading.fieldID);
        const SwingModel::SimField* field = nullptr;
        for (const auto& f : input_.profile->fields)
            if (f.id == reading.fieldID) {
                field = &f;
                break;
            }
        row.name->setText(qs(field ? field->name : reading.fieldName));
        // The layout's unit wins over the one stored with the reading. The stored unit is used
        // when the field is gone or has no unit of its own.
        const auto unit = field && field->unit ? field->unit : reading.unit;
        const QString unitText = unit ? qs(*unit) : QString();
        // Puts the unit before a remark: “yd” and “7 of 9 frames” become “yd · 7 of 9 frames”,
        // while without a unit the remark stands alone with no separator.
        const auto joined = [&](const QString& tail) {
            return unitText.isEmpty() ? tail : unitText + QStringLiteral(" · ") + tail;
        };
        const auto agreed = QString::number(reading.agreedFrames);
        const auto sampled = QString::number(reading.sampledFrames);
        QString caption, tooltip;
        Level level = Level::secondary;
        // Each state sets the caption and the tooltip, while the colour changes only for readings
        // that disagreed or could not be read. The other two keep the secondary level set above.
        switch (reading.state) {
        case ShotReading::State::read:
            caption = unitText;
            tooltip =
                QStringLiteral("All ") + sampled + QStringLiteral(" frames read the same thing.");
            break;
        case ShotReading::State::disagreed:
            caption = joined(agreed + QStringLiteral(" of ") + sampled + QStringLiteral(" frames"));
            level = Level::orange;
            tooltip = QStringLiteral("The frames did not agree: ") + agreed +
                      QStringLiteral(" of ") + sampled +
                      QStringLiteral(" said this. Worth checking.");
            break;
        case ShotReading::State::unreadable:
            // The value field shows the raw text only when the reading has a value, so this
            // caption is where text that gave no value can still be seen.
            caption = reading.rawString.empty()
                          ? QStringLiteral("nothing found")
                          : QStringLiteral("read “") + qs(reading.rawString) + QStringLiteral("”");
            level = Level::tertiary;
            tooltip = QStringLiteral("Nothing matching this field's shape was found.");
            break;
        case ShotReading::State::corrected:
            caption = joined(QStringLiteral("yours"));
            tooltip = QStringLiteral("You set this, so re-reading the session will not change it.");
            break;
        }
        row.caption->setText(caption);
        // A hidden label takes no room in the layout, so a row without a caption does not keep a
        // blank line.
        row.caption->setVisible(!caption.isEmpty());
        PanelStyle::tint(row.caption, level);
        row.row->setToolTip(tooltip);
        // Shown exactly as read or typed, never reformatted.
        row.field->setStored(reading.value ? qs(reading.rawString) : QString(),
                             !reading.value.has_value());
        order.push_back(row.row);
    };
    // A field of the layout with nothing read for it still takes a typed value: its row stands
    // with an empty field, at the field's place in the layout.
    std::size_t nextField = 0;
    // Adds empty rows for fields that have no reading, from nextField up to but not including end.
    // nextField only moves forward, so a field is passed once. With layout a, b, c, d and readings
    // for c and then a, the call before c skips a and adds b, the call before a adds nothing, and
    // the last call adds d: the rows run b, c, a, d.
    const auto showFieldsWithoutReadingBefore = [&](std::size_t end) {
        for (; nextField < end; ++nextField) {
            const auto& field = input_.profile->fields[nextField];
            // ids covers fields that already have a row, and the search through the readings
            // covers those whose row is still to come. Without the second test such a field would
            // get an empty row first, and its reading would then be skipped as a duplicate.
            if (ids.contains(field.id) ||
                std::any_of(data->readings.begin(), data->readings.end(),
                            [&](const ShotReading& r) { return r.fieldID == field.id; }))
                continue;
            ids.insert(field.id);
            auto& row = readingRowFor(field.id);
            row.name->setText(qs(field.name));
            const QString unitText = field.unit ? qs(*field.unit) : QString();
            row.caption->setText(unitText);
            row.caption->setVisible(!unitText.isEmpty());
            PanelStyle::tint(row.caption, Level::secondary);
            row.row->setToolTip(QStringLiteral("Nothing was read for this field. Type the number "
                                               "if you have it."));
            row.field->setStored(QString(), true);
            order.push_back(row.row);
        }
    };
    if (data) {
        const auto& fields = input_.profile->fields;
        // Rows follow the order of the readings. When two readings share a field id the first is
        // shown and later ones are skipped, as there is one row per id. A reading whose field has
        // left the layout has no place there, so it is shown without first adding any empty rows.
        for (const auto& reading : data->readings) {
            if (ids.contains(reading.fieldID))
                continue;
            const auto place = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
                return field.id == reading.fieldID;
            });
            if (place != fields.end())
                showFieldsWithoutReadingBefore(static_cast<std::size_t>(place - fields.begin()));
            ids.insert(reading.fieldID);
            showReading(reading);
        }
        // Adds the fields after the last one reached. If there are no readings at all, this call
        // alone produces the rows, one empty row per field.
        showFieldsWithoutReadingBefore(fields.size());
    }
    for (auto it = readingRows_.begin(); it != readingRows_.end();) {
        if (ids.contains(it->first)) {
            ++it;
            continue;
        }
        // The row may hold the field whose commit removed its reading. Its field hands out
        // nothing more: losing the focus as it goes is not an edit.
        it->second.field->blockSignals(true);
        retireRow(it->second.row);
        it = readingRows_.erase(it);
    }
    arrange(readingBox_, order);
    // This is for data that exists but holds no readings, and it stands below the empty rows of
    // the layout's fields. A swing without any data gets the “Not read yet.” caption from setInput
    // instead.
    noNumbers_->setVisible(data && data->readings.empty());
}

// Returns the row of a field id, building it on first use. Readings and fields without a reading
// share these rows, so when a typed value turns an empty row into a reading, the same widgets and
// the focus in them stay. The reference holds until the entry is erased by a later update.
ShotDataPanel::ReadingRow& ShotDataPanel::readingRowFor(const std::string& fieldID)
{
    auto found = readingRows_.find(fieldID);
    if (found != readingRows_.end())
        return found->second;
    ReadingRow row;
    row.row = new QWidget(this);
    row.row->setObjectName(QStringLiteral("reading.") + qs(fieldID));
    auto* stack = new QVBoxLayout(row.row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    row.name = new QLabel(row.row);
    row.name->setObjectName(QStringLiteral("readingName"));
    line->addWidget(row.name);
    line->addSpacing(8);
    line->addStretch(1);
    // The id is captured by value because the parameter is only a reference and this function
    // outlives the call. It answers with the refusal text, or with nothing when the value was
    // taken or no handler is set.
    row.field = new ShotValueField(
        [this, fieldID](const QString& text) -> std::optional<QString> {
            // A copy: the correction makes the shell hand in a new input while this one runs.
            const auto onCorrect = input_.onCorrect;
            if (!onCorrect)
                return std::nullopt;
            // By the time this returns, a new input may have replaced input_ and retired this very
            // row, so only the local result is used from here on.
            const auto refusal = onCorrect(fieldID, text.toStdString());
            return refusal ? std::optional<QString>(qs(*refusal)) : std::nullopt;
        },
        row.row);
    row.field->setObjectName(QStringLiteral("readingValue"));
    line->addWidget(row.field);
    stack->addLayout(line);
    row.caption = new QLabel(row.row);
    row.caption->setObjectName(QStringLiteral("readingCaption"));
    row.caption->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption2));
    row.caption->setAlignment(Qt::AlignRight);
    stack->addWidget(row.caption);
    // A refused value says why under the field, so a typo is never dropped without a word.
    row.refusal = new QLabel(row.row);
    row.refusal->setObjectName(QStringLiteral("readingRefusal"));
    row.refusal->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::caption2));
    row.refusal->setAlignment(Qt::AlignRight);
    row.refusal->setWordWrap(true);
    ScreenStyle::colour(row.refusal, ScreenStyle::red);
    row.refusal->setVisible(false);
    stack->addWidget(row.refusal);
    auto* field = row.field;
    auto* refusal = row.refusal;
    // The label is the context object, so Qt drops the connection when either the field or the
    // label is destroyed, and the captured pointers are not used after that. They are copied out
    // of row first because row is a local. The updates in showReadings never write to this label;
    // it follows the field's signal alone.
    connect(field, &ShotValueField::refusalChanged, refusal, [field, refusal] {
        refusal->setText(field->refusal().value_or(QString()));
        refusal->setVisible(field->refusal().has_value());
    });
    return readingRows_.emplace(fieldID, row).first->second;
}

// Called only in reading mode, which guarantees a profile with at least one field. With 2 unnamed
// fields out of 5 the button says “Name these fields” and its tooltip starts with “2 of 5”. While
// a read is running, the edit and read-again buttons give way to the progress row.
void ShotDataPanel::showReadControls()
{
    const auto& fields = input_.profile->fields;
    const auto unnamed = std::count_if(fields.begin(), fields.end(),
                                       [](const auto& field) { return !field.isNamed(); });
    const bool running = input_.readProgress.has_value();
    editLayout_->setVisible(!running);
    readAgain_->setVisible(!running);
    editLayout_->setText(unnamed > 0 ? QStringLiteral("Name these fields")
                                     : QStringLiteral("Edit this layout"));
    editLayout_->setToolTip(unnamed == 0
                                ? QStringLiteral("Rename, remove or add a field.")
                                : QString::number(unnamed) + QStringLiteral(" of ") +
                                      QString::number(fields.size()) +
                                      QStringLiteral(" still say what they read rather than what "
                                                     "they are."));
    readProgressRow_->setVisible(running);
    if (running) {
        const auto& [done, total] = *input_.readProgress;
        // The maximum is kept at 1 or more because a range of 0 to 0 turns a QProgressBar into a
        // busy indicator. A total of 0 therefore shows an empty bar with “0 of 0” beside it.
        readBar_->setRange(0, static_cast<int>(std::max<std::int64_t>(total, 1)));
        // QProgressBar ignores a value outside its range, so the count is clamped first: 12 of 10
        // fills the bar, while the label still shows the figures as given.
        readBar_->setValue(
            static_cast<int>(std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 1))));
        readCount_->setText(QString::number(done) + QStringLiteral(" of ") +
                            QString::number(total));
    }
    readSummary_->setVisible(input_.readSummary.has_value());
    readSummary_->setText(qs(input_.readSummary.value_or(std::string())));
    // Shown from one session upwards, with the plural to match: 1 gives “Name 1 other session”, 3
    // gives “Name 3 other sessions”.
    const auto others = input_.sessionsAwaitingNames;
    applyNames_->setVisible(others >= 1);
    applyNames_->setText(QStringLiteral("Name ") + QString::number(others) +
                         QStringLiteral(" other session") +
                         (others == 1 ? QString() : QStringLiteral("s")));
}

// Finds a field only while its row exists, including the empty row of a field without a reading.
// The pointer should not be kept across setInput, which may retire the row.
ShotValueField* ShotDataPanel::valueField(const std::string& fieldID) const
{
    auto it = readingRows_.find(fieldID);
    return it == readingRows_.end() ? nullptr : it->second.field;
}

// Looks in the same map as valueField, so for a given id both find something or neither does.
QWidget* ShotDataPanel::readingRow(const std::string& fieldID) const
{
    auto it = readingRows_.find(fieldID);
    return it == readingRows_.end() ? nullptr : it->second.row;
}

} // namespace ReviewUI
