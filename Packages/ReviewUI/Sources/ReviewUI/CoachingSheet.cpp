/*
 * Shows a coaching request from question to answer in one dialog, as a stack of faces with one
 * current at a time. `inputs_` holds what the owner passes in; a setter stores its value there
 * and, except for the clip summary, calls `refresh`, which picks the face and shows or hides the
 * buttons. Only a changed report makes `rebuildAnswer` build the cards anew, and `refresh` must
 * follow it to fill in the unsaved note. Button presses go out through the callbacks in `inputs_`,
 * and the owner's setters bring the outcome back.
 */
#include "ReviewUI/CoachingSheet.h"

#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/Symbols.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace ReviewUI {

using namespace ScreenStyle;

namespace {

/// A rounded surface behind a fault.
class Card : public QFrame {
public:
    Card() { setObjectName("faultCard"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(this, quinary));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

/// A filled circle.
class Dot : public QWidget {
public:
    explicit Dot(QColor c) : colour_(c)
    {
        setObjectName("severityDot");
        setFixedSize(8, 8);
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

/// An empty-state view: symbol, title, description and its buttons (one shown at a time),
/// centred.
QWidget* emptyState(QWidget* owner, std::string_view symbolName, const QString& title,
                    std::initializer_list<QLabel*> description,
                    std::initializer_list<QPushButton*> buttons, const char* objectName)
{
    // The face starts without a parent. Its layout adopts the labels and buttons passed in, and
    // the stack it is added to adopts the face, so the caller's pointers to them are not owning.
    auto* face = new QWidget;
    face->setObjectName(objectName);
    auto* column = new QVBoxLayout(face);
    column->setSpacing(10);
    column->setContentsMargins(40, 40, 40, 40);
    // This stretch and the one at the end share the spare height, which keeps the column centred.
    column->addStretch();
    auto* icon = symbol(symbolName, 40, faded(owner, secondary), owner);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* heading = label(title, TextStyle::title3, "emptyTitle");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    for (QLabel* words : description) {
        words->setAlignment(Qt::AlignHCenter);
        colour(words, faded(owner, secondary));
        column->addWidget(words);
    }
    for (QPushButton* button : buttons)
        column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch();
    return face;
}

/// The way to Settings, where the key is stored.
QPushButton* settingsButton(const char* objectName)
{
    auto* button = new QPushButton("Open Settings…");
    button->setObjectName(objectName);
    return button;
}

} // namespace

// Builds the faces once, up front, and leaves visibility and changing text to `refresh`. The
// answer face starts as an empty scroll area that `rebuildAnswer` fills.
CoachingSheet::CoachingSheet(Inputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs))
{
    setObjectName("coachingSheet");
    setWindowTitle("Coaching");
    setWindowModality(Qt::WindowModal);
    setMinimumSize(620, 520);

    auto* sheet = new QVBoxLayout(this);
    sheet->setSpacing(0);
    sheet->setContentsMargins(0, 0, 0, 0);

    // Header.
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(0);
    heading->addWidget(label("Coaching", TextStyle::headline, "coachingHeading"));
    titleLabel_ = label({}, TextStyle::caption, "coachingTitle");
    colour(titleLabel_, faded(this, secondary));
    heading->addWidget(titleLabel_);
    row->addLayout(heading);
    row->addStretch();
    clipBar_ = new QProgressBar;
    clipBar_->setObjectName("clipProgress");
    clipBar_->setFixedWidth(90);
    clipBar_->setTextVisible(false);
    row->addWidget(clipBar_);
    clipCount_ = label({}, TextStyle::caption, "clipCount");
    colour(clipCount_, faded(this, secondary));
    row->addWidget(clipCount_);
    saveClips_ = new QPushButton("Save clips…");
    saveClips_->setObjectName("saveClipsButton");
    saveClips_->setToolTip(
        "One slowed, looping clip of each fault, cut between the positions either side of it");
    connect(saveClips_, &QPushButton::clicked, this, [this] {
        if (inputs_.onSaveClips)
            inputs_.onSaveClips();
    });
    row->addWidget(saveClips_);
    askAgain_ = new QPushButton("Ask again");
    askAgain_->setObjectName("askAgainButton");
    // Without a callback the press does nothing. The sheet does not change face by itself; it
    // waits for `setAsking`.
    connect(askAgain_, &QPushButton::clicked, this, [this] {
        if (inputs_.onAsk)
            inputs_.onAsk();
    });
    row->addWidget(askAgain_);
    auto* doneButton = new QPushButton("Done");
    doneButton->setObjectName("doneButton");
    // Push buttons in a dialog are auto-default, so Return could fall to this one; turning that
    // off leaves Return to buttons such as Ask.
    doneButton->setAutoDefault(false);
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(doneButton);
    sheet->addWidget(header);

    sheet->addWidget(divider(this));

    // Content: one face at a time.
    faces_ = new QStackedWidget;
    sheet->addWidget(faces_, 1);

    askingFace_ = new QWidget;
    askingFace_->setObjectName("askingFace");
    {
        auto* column = new QVBoxLayout(askingFace_);
        column->setSpacing(10);
        column->setContentsMargins(40, 40, 40, 40);
        column->addStretch();
        auto* busy = new QProgressBar;
        busy->setObjectName("askingIndicator");
        // A range of 0 to 0 makes the bar a moving busy sign, as there is no progress to count.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(160);
        column->addWidget(busy, 0, Qt::AlignHCenter);
        auto* looking = label("Looking at the swing…", TextStyle::body, "askingText");
        colour(looking, faded(this, secondary));
        column->addWidget(looking, 0, Qt::AlignHCenter);
        auto* privacy = label("Only the key frames and the numbers beside them are sent. The "
                              "video stays on this computer.",
                              TextStyle::caption, "askingPrivacy", true);
        privacy->setAlignment(Qt::AlignHCenter);
        colour(privacy, faded(this, tertiary));
        column->addWidget(privacy);
        column->addStretch();
    }
    faces_->addWidget(askingFace_);

    const auto openSettings = [this] {
        if (inputs_.onOpenSettings)
            inputs_.onOpenSettings();
    };
    failedText_ = label({}, TextStyle::body, "failedText", true);
    tryAgain_ = new QPushButton("Try again");
    tryAgain_->setObjectName("tryAgainButton");
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        if (inputs_.onAsk)
            inputs_.onAsk();
    });
    failedSettings_ = settingsButton("failedSettingsButton");
    connect(failedSettings_, &QPushButton::clicked, this, openSettings);
    failedFace_ = emptyState(this, "exclamationmark.triangle", "That did not work", {failedText_},
                             {tryAgain_, failedSettings_}, "failedFace");
    faces_->addWidget(failedFace_);

    answerFace_ = new QScrollArea;
    answerFace_->setObjectName("answerFace");
    answerFace_->setWidgetResizable(true);
    answerFace_->setFrameShape(QFrame::NoFrame);
    answerFace_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    faces_->addWidget(answerFace_);

    ask_ = new QPushButton("Ask");
    ask_->setObjectName("askButton");
    // Return asks. `refresh` moves this role to the Settings button while a key is needed.
    ask_->setDefault(true);
    emptySettings_ = settingsButton("emptySettingsButton");
    for (QPushButton* button : {ask_, emptySettings_}) {
        // The prominent style: the accent colour filled in.
        QPalette prominent = button->palette();
        prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
        prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
        button->setPalette(prominent);
    }
    connect(ask_, &QPushButton::clicked, this, [this] {
        if (inputs_.onAsk)
            inputs_.onAsk();
    });
    connect(emptySettings_, &QPushButton::clicked, this, openSettings);
    keyNeeded_ = label(needsKeyText, TextStyle::body, "needsKeyText", true);
    emptyFace_ = emptyState(
        this, "figure.golf", "Ask about this swing",
        {label("The app sends its key frames and everything it has measured, and never the "
               "video.",
               TextStyle::body, "emptyText", true),
         keyNeeded_},
        {ask_, emptySettings_}, "emptyFace");
    faces_->addWidget(emptyFace_);

    // `rebuildAnswer` goes first, since it makes the unsaved note for a report passed in at
    // construction; `refresh` then fills the note and picks the face.
    rebuildAnswer();
    refresh();
}

void CoachingSheet::setTitle(const std::string& title)
{
    inputs_.title = title;
    refresh();
}

// Compares before storing, because a rebuild replaces the whole answer widget. An equal report
// with a new `unsaved` flag only refreshes, so the cards and their scroll position are left alone.
void CoachingSheet::setReport(const std::optional<SwingModel::CoachingReport>& report, bool unsaved)
{
    if (report == inputs_.report && unsaved == inputs_.reportUnsaved)
        return;
    const bool rebuild = report != inputs_.report;
    inputs_.report = report;
    inputs_.reportUnsaved = unsaved;
    if (rebuild)
        rebuildAnswer();
    refresh();
}

// The report stays stored while asking, so the earlier answer comes back if asking ends with no
// new report or error.
void CoachingSheet::setAsking(bool isAsking)
{
    inputs_.isAsking = isAsking;
    refresh();
}

void CoachingSheet::setErrorMessage(const std::optional<std::string>& errorMessage)
{
    inputs_.errorMessage = errorMessage;
    refresh();
}

void CoachingSheet::setNeedsKey(bool needsKey)
{
    inputs_.needsKey = needsKey;
    refresh();
}

void CoachingSheet::setHelpsToAskAgain(bool helps)
{
    inputs_.helpsToAskAgain = helps;
    refresh();
}

void CoachingSheet::setClipProgress(const std::optional<ClipProgress>& progress)
{
    inputs_.clipProgress = progress;
    refresh();
}

// Skips `refresh`, since nothing there depends on the summary. The label exists only when there is
// a report; until then the text waits in `inputs_`, and `rebuildAnswer` calls this again with the
// stored value.
void CoachingSheet::setClipSummary(const std::optional<std::string>& summary)
{
    inputs_.clipSummary = summary;
    if (answerClipSummary_) {
        answerClipSummary_->setText(text(summary.value_or("")));
        answerClipSummary_->setVisible(summary.has_value());
    }
}

// Accepting, rejecting and closing the window all end here. Visibility is read first because
// `QDialog::done` hides the sheet, and a second call on a hidden sheet must not report closing
// again. `onClose` runs last, so the sheet touches none of its own state after the owner has been
// told.
void CoachingSheet::done(int result)
{
    const bool wasVisible = isVisible();
    QDialog::done(result);
    if (wasVisible && inputs_.onClose)
        inputs_.onClose();
}

// Works out the header, the buttons and the current face from `inputs_` alone, so the setters may
// come in any order and a repeated call changes nothing.
void CoachingSheet::refresh()
{
    titleLabel_->setText(text(inputs_.title));

    const auto& progress = inputs_.clipProgress;
    clipBar_->setVisible(progress.has_value());
    clipCount_->setVisible(progress.has_value());
    if (progress) {
        // A total of zero would give the range 0 to 0, which Qt draws as a busy sign; 1 gives an
        // empty bar instead. The text still shows the counts as given, such as "0 of 0".
        const auto total = progress->total < 1 ? std::int64_t{1} : progress->total;
        clipBar_->setRange(0, static_cast<int>(std::min<std::int64_t>(total, INT32_MAX)));
        clipBar_->setValue(static_cast<int>(std::clamp<std::int64_t>(progress->done, 0, total)));
        clipCount_->setText(QString::number(progress->done) + " of " +
                            QString::number(progress->total));
    }
    // An earlier report does not count as answered while a new request runs, so Save clips and Ask
    // again are both hidden then.
    const bool answered = inputs_.report.has_value() && !inputs_.isAsking;
    saveClips_->setVisible(!progress && answered && inputs_.onSaveClips);
    // An error that asking again cannot help hides Ask again, even when an answer is on screen.
    const bool hopeless = inputs_.errorMessage && !inputs_.helpsToAskAgain;
    askAgain_->setVisible(!progress && answered && !inputs_.needsKey && !hopeless);

    // An error that comes with an unsaved report is shown as a note above the answer, because the
    // failed face would hide the answer.
    const bool unsaved = inputs_.report && inputs_.reportUnsaved && inputs_.errorMessage;
    if (unsavedNote_) {
        unsavedNote_->setText(unsaved ? text(*inputs_.errorMessage) : QString());
        unsavedNote_->setVisible(unsaved);
    }
    // Asking, or asking again, cannot work without a key: the way to Settings stands in their
    // place.
    const bool needsKey = inputs_.needsKey;
    // When no key is needed and asking again does not help, the failed face shows its text with no
    // button at all.
    tryAgain_->setVisible(!needsKey && inputs_.helpsToAskAgain);
    failedSettings_->setVisible(needsKey);
    keyNeeded_->setVisible(needsKey);
    ask_->setVisible(!needsKey);
    ask_->setDefault(!needsKey);
    emptySettings_->setVisible(needsKey);
    emptySettings_->setDefault(needsKey);
    // The first match wins: asking hides an earlier error or answer, an error hides the answer
    // unless the report is unsaved, and the empty face is left for when there is neither. For
    // example, a report with an error and `reportUnsaved` false shows the failed face.
    if (inputs_.isAsking) {
        faces_->setCurrentWidget(askingFace_);
    } else if (inputs_.errorMessage && !unsaved) {
        failedText_->setText(text(*inputs_.errorMessage));
        faces_->setCurrentWidget(failedFace_);
    } else if (inputs_.report) {
        faces_->setCurrentWidget(answerFace_);
    } else {
        faces_->setCurrentWidget(emptyFace_);
    }
}

// Builds a new answer widget from the stored report and swaps it in. With no report the page is
// empty and both label pointers stay null, which `refresh` and `setClipSummary` test for.
void CoachingSheet::rebuildAnswer()
{
    auto* answer = new QWidget;
    answer->setObjectName("answer");
    auto* column = new QVBoxLayout(answer);
    column->setSpacing(18);
    column->setContentsMargins(20, 20, 20, 20);
    // Cleared first, as the labels these point to are deleted with the old answer, and without a
    // report nothing would replace them.
    answerClipSummary_ = nullptr;
    unsavedNote_ = nullptr;
    if (const auto& report = inputs_.report) {
        unsavedNote_ = label({}, TextStyle::caption, "unsavedNote", true);
        colour(unsavedNote_, orange);
        unsavedNote_->setVisible(false);
        column->addWidget(unsavedNote_);
        column->addWidget(label(text(report->summary), TextStyle::title3, "summary", true));
        for (const auto& fault : report->ranked())
            column->addWidget(faultCard(fault));
        answerClipSummary_ = label({}, TextStyle::caption, "clipSummary", true);
        colour(answerClipSummary_, faded(this, secondary));
        column->addWidget(answerClipSummary_);
        // Cut to at most 19 characters, counted as whole code points so that no surrogate pair is
        // split; a shorter value is shown whole.
        const auto askedAt = QString::fromStdString(report->askedAt).toUcs4();
        const auto shown = QString::fromUcs4(reinterpret_cast<const char32_t*>(askedAt.constData()),
                                             std::min<qsizetype>(askedAt.size(), 19));
        auto* footer =
            label(text(report->model) + " · asked " + shown, TextStyle::caption2, "footer");
        colour(footer, faded(this, tertiary));
        column->addWidget(footer);
    }
    column->addStretch();
    answerFace_->setWidget(answer); // deletes the previous answer
    // The new label starts empty, so the stored summary is put in again here.
    setClipSummary(inputs_.clipSummary);
}

// `frameFor` and `doubtAbout` are asked while the card is being built, so their answers stay fixed
// on it until the report changes and the cards are rebuilt.
QWidget* CoachingSheet::faultCard(const SwingModel::CoachingFault& fault)
{
    auto* card = new Card;
    card->setProperty("faultID", text(fault.id()));
    auto* column = new QVBoxLayout(card);
    column->setSpacing(6);
    column->setContentsMargins(14, 14, 14, 14);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const QColor severity = fault.severity == SwingModel::CoachingSeverity::major ? red
                            : fault.severity == SwingModel::CoachingSeverity::worthWorkingOn
                                ? orange
                                : faded(this, secondary);
    row->addWidget(new Dot(severity), 0, Qt::AlignVCenter);
    row->addWidget(label(text(fault.title), TextStyle::headline, "faultTitle"), 0,
                   Qt::AlignVCenter);
    row->addStretch();
    // A missing callback and a missing frame both mean no button. Its text uses the fault's
    // position in capitals, "p4" giving "Go to P4", or the word "frame" when the fault has no
    // position.
    if (const auto frame = inputs_.frameFor ? inputs_.frameFor(fault) : std::nullopt) {
        const QString where = fault.position ? text(*fault.position).toUpper() : "frame";
        auto* goTo = new QPushButton("Go to " + where);
        goTo->setObjectName("goToButton");
        goTo->setFont(styled(TextStyle::caption));
        goTo->setAutoDefault(false);
        // The frame is copied into the handler, because the local optional is gone by the time the
        // button is pressed.
        connect(goTo, &QPushButton::clicked, this, [this, f = *frame] {
            if (inputs_.onSeek)
                inputs_.onSeek(f);
        });
        row->addWidget(goTo, 0, Qt::AlignVCenter);
    }
    // Joining the column also gives the row's widgets the card as their parent.
    column->addLayout(row);

    column->addWidget(label(text(fault.observation), TextStyle::body, "observation", true));

    // As with the frame, a missing callback counts as no doubt, and the warning row is left out.
    if (const auto doubt = inputs_.doubtAbout ? inputs_.doubtAbout(fault) : std::nullopt) {
        auto* caution = new QHBoxLayout;
        caution->setSpacing(6);
        caution->addWidget(symbol("exclamationmark.triangle", 12, orange, this), 0, Qt::AlignTop);
        auto* words = label(text(*doubt), TextStyle::caption, "doubt", true);
        colour(words, orange);
        caution->addWidget(words, 1);
        column->addLayout(caution);
    }

    auto* drill = new QHBoxLayout;
    drill->setSpacing(14);
    auto* bar = new QFrame;
    bar->setFixedWidth(2);
    // The bar is an empty frame, so its colour shows only when the background is filled from the
    // palette's Window role.
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, faded(this, quaternary));
    bar->setPalette(barPalette);
    drill->addWidget(bar);
    auto* drillText = label(text(fault.drill), TextStyle::callout, "drill", true);
    colour(drillText, faded(this, secondary));
    drill->addWidget(drillText, 1);
    column->addLayout(drill);
    return card;
}

} // namespace ReviewUI
