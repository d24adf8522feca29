/*
 * Builds a window-modal dialog with two pages, an export form and a completion page, and shows one
 * of them at a time. The setters store the state of an export that runs elsewhere, and the fields
 * signal each edit; both end in refresh(), which works out from inputs_, waitingFor_ and the
 * fields what is shown and enabled. Export sends options() out through onExport, and the sheet
 * looks busy only once setProgress() brings a value back. Both pages must exist before the first
 * refresh(), since it touches widgets of each.
 */
#include "ReviewUI/ExportSheet.h"
#include "ReviewUI/WheelPolicy.h"

#include "AnalysisCore/PlaybackSpeed.h"
#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/WaitingForVideo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <limits>

namespace ReviewUI {

using namespace ScreenStyle;

namespace {

// The bar moves in thousandths: a fraction of 0.25 becomes step 250.
constexpr int progressSteps = 1000;
// The order matters twice: options() looks the codec up here by the format box's index, and
// buildForm() preselects index 1.
const std::array codecs = {ZuruvEri::ExportCodec::hevc, ZuruvEri::ExportCodec::h264};

QSpinBox* frameField(const char* objectName, std::int64_t value)
{
    auto* field = new QSpinBox;
    field->setObjectName(objectName);
    // Frame numbers read the same whatever the user's locale.
    field->setLocale(QLocale::c());
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The range is far wider than the swing, so a frame such as -1 can be typed; rangeIsValid()
    // then rejects it and the message appears, where a tight range would alter the number.
    field->setRange(-std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    // Clamped before narrowing to the spin box's int: 3,000,000,000 becomes 2,147,483,647 instead
    // of wrapping to a negative frame.
    field->setValue(static_cast<int>(std::clamp<std::int64_t>(
        value, -std::numeric_limits<int>::max(), std::numeric_limits<int>::max())));
    return field;
}

// Lays the widgets out side by side; a null entry stands for stretch, so {cancel_, nullptr,
// export_} pushes the two buttons to opposite edges. The holder takes ownership of the widgets but
// has no parent until the caller puts it in a layout.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 8)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        if (w)
            layout->addWidget(w);
        else
            layout->addStretch(1);
    }
    return holder;
}

} // namespace

ExportSheet::ExportSheet(Inputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs))
{
    setObjectName("exportSheet");
    setWindowTitle("Export Swing");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    // One page shows at a time, and the sheet is as tall as that page: a stack of pages would
    // keep the form's height after "Export complete".
    formPage_ = buildForm();
    layout->addWidget(formPage_);
    layout->addWidget(buildCompletion());
    refresh();
}

// Widgets are created without a parent and get their owner when a layout takes them. The initial
// values are set before the change signals are connected at the end, so refresh() cannot run while
// the completion page is still null.
QWidget* ExportSheet::buildForm()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(label("Export Swing", TextStyle::headline, "exportTitle"));

    warning_ = label({}, TextStyle::caption, "sourceWarning", true);
    colour(warning_, orange);
    warningRow_ = row({symbol("exclamationmark.triangle", 14, orange, this), warning_});
    column->addWidget(warningRow_);

    form_ = new QFrame;
    form_->setObjectName("exportForm");
    static_cast<QFrame*>(form_)->setFrameShape(QFrame::StyledPanel);
    auto* fields = new QFormLayout(form_);
    fields->setContentsMargins(12, 12, 12, 12);
    fields->setVerticalSpacing(10);

    firstFrame_ = frameField("firstFrame", inputs_.defaultRange.lowerBound);
    lastFrame_ = frameField("lastFrame", inputs_.defaultRange.upperBound);
    fields->addRow(
        row({new QLabel("First frame"), firstFrame_, new QLabel("Last frame"), lastFrame_}));
    rangeMessage_ = label("The last frame must come after the first, and both must be inside the "
                          "swing.",
                          TextStyle::caption, "rangeMessage", true);
    colour(rangeMessage_, red);
    // Typing a frame number moves nothing below it.
    fields->addRow(keepingPlaceOf({rangeMessage_}));

    // Each item carries its speed denominator as data, which options() reads instead of the label.
    // The ladder is added back to front, and since a combo box selects its first item by itself,
    // the ladder's last speed is the default.
    speed_ = new QComboBox;
    speed_->setObjectName("speed");
    const auto ladder = AnalysisCore::PlaybackSpeed::ladder();
    for (auto it = ladder.rbegin(); it != ladder.rend(); ++it)
        speed_->addItem(text(it->label()), QVariant::fromValue<qlonglong>(it->denominator()));
    fields->addRow("Speed", speed_);

    repeat_ = new QSpinBox;
    repeat_->setObjectName("repeat");
    repeat_->setLocale(QLocale::c());
    repeat_->setRange(1, 10);
    repeat_->setPrefix("Repeat ");
    repeat_->setSuffix("×");
    fields->addRow(repeat_);

    format_ = new QComboBox;
    format_->setObjectName("format");
    for (const auto codec : codecs)
        format_->addItem(text(std::string(ZuruvEri::title(codec))));
    format_->setCurrentIndex(1); // H.264, which every player opens
    fields->addRow("Format", format_);

    fullResolution_ = new QCheckBox("Full resolution");
    fullResolution_->setObjectName("fullResolution");
    fullResolution_->setChecked(true);
    fields->addRow(fullResolution_);

    includeAudio_ = new QCheckBox("Include audio");
    includeAudio_->setObjectName("includeAudio");
    includeAudio_->setChecked(true);
    // Without audio the box is disabled but stays checked, so its state alone does not tell
    // whether a clip has sound; refresh() also asks hasAudio.
    includeAudio_->setEnabled(inputs_.swing.hasAudio);
    includeAudio_->setToolTip(inputs_.swing.hasAudio
                                  ? "Keep the swing's sound, including the strike"
                                  : "This swing was recorded without audio");
    fields->addRow(includeAudio_);

    estimate_ = label({}, TextStyle::caption, "estimate");
    colour(estimate_, faded(this, secondary));
    // One line high also while a range being typed has no estimate.
    estimate_->setMinimumHeight(estimate_->fontMetrics().height());
    fields->addRow("Output", estimate_);
    column->addWidget(form_);

    progressBar_ = new QProgressBar;
    progressBar_->setObjectName("exportProgress");
    progressBar_->setRange(0, progressSteps);
    progressBar_->setTextVisible(false);
    progressBar_->setAccessibleName("Export progress");
    auto* progressLabel = label("Exporting…", TextStyle::caption, "exportingLabel", true);
    progressLabel_ = progressLabel;
    progressRow_ = new QWidget;
    auto* progressColumn = new QVBoxLayout(progressRow_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(4);
    progressColumn->addWidget(progressLabel);
    progressColumn->addWidget(progressBar_);

    error_ = label({}, TextStyle::caption, "exportError", true);
    colour(error_, red);

    // The progress and a failure take turns in one place, kept also while neither shows:
    // Export, Stop and Cancel stay where the pointer left them.
    column->addWidget(keepingPlaceOf({progressRow_, error_}));

    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("cancelButton");
    // Buttons in a dialog are auto-default, and a focused one would take the Enter key from
    // Export.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    export_ = new QPushButton("Export…");
    export_->setObjectName("exportButton");
    export_->setDefault(true);
    // The range is checked before options() is read, as the options mean something only for a
    // valid range, and a running export blocks a second one.
    connect(export_, &QPushButton::clicked, this, [this] {
        if (rangeIsValid() && !inputs_.progress && inputs_.onExport)
            inputs_.onExport(options());
    });
    column->addWidget(row({cancel_, nullptr, export_}));

    takeWheelOnlyWhenFocused({firstFrame_, lastFrame_, speed_, repeat_, format_});
    for (QSpinBox* field : {firstFrame_, lastFrame_, repeat_})
        connect(field, &QSpinBox::valueChanged, this, [this] { refresh(); });
    for (QComboBox* box : {speed_, format_})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    for (QCheckBox* box : {fullResolution_, includeAudio_})
        connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
    return page;
}

// The file labels start empty; refresh() fills them once a completed URL is set.
QWidget* ExportSheet::buildCompletion()
{
    completion_ = new QWidget;
    completion_->setObjectName("exportComplete");
    auto* column = new QVBoxLayout(completion_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* heading = label("Export complete", TextStyle::headline, "completeTitle");
    colour(heading, green);
    column->addWidget(row({symbol("checkmark.circle.fill", 18, green, this), heading, nullptr}));

    auto* saved = new QWidget;
    auto* lines = new QVBoxLayout(saved);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    fileName_ = label({}, TextStyle::body, "savedFileName");
    folder_ = label({}, TextStyle::caption, "savedFolder", true);
    colour(folder_, faded(this, secondary));
    for (QLabel* l : {fileName_, folder_}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(l);
    }
    column->addWidget(saved);

    noSound_ = label("This clip has no sound.", TextStyle::caption, "noSound");
    colour(noSound_, faded(this, secondary));
    column->addWidget(noSound_);

    auto* reveal = new QPushButton("Show in File Manager");
    reveal->setObjectName("revealButton");
    reveal->setAutoDefault(false);
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (inputs_.onReveal)
            inputs_.onReveal();
    });
    doneButton_ = new QPushButton("Done");
    doneButton_->setObjectName("doneButton");
    // Done closes through reject() like Cancel, so onCancel also runs after a finished export.
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(row({reveal, nullptr, doneButton_}));
    column->addStretch(1);
    return completion_;
}

// Frames count from 0 and the last one is included: in a swing of 100 frames, 0 to 99 is valid, 0
// to 100 is not, and neither is 5 to 5.
bool ExportSheet::rangeIsValid() const
{
    const std::int64_t first = firstFrame_->value();
    const std::int64_t last = lastFrame_->value();
    return first >= 0 && first < last && last < inputs_.swing.frameCount();
}

// The container is fixed, as the form offers no choice of it. An unchecked "Full resolution"
// passes 720, a checked one passes no limit. at() throws if the format box has no selection,
// because its index of -1 turns into a huge one.
ZuruvEri::ExportOptions ExportSheet::options() const
{
    return ZuruvEri::ExportOptions(
        {firstFrame_->value(), lastFrame_->value()}, speed_->currentData().toLongLong(),
        repeat_->value(), codecs.at(static_cast<std::size_t>(format_->currentIndex())),
        ZuruvEri::ExportContainer::mov,
        fullResolution_->isChecked() ? std::nullopt : std::optional<std::int64_t>(720),
        includeAudio_->isChecked());
}

std::string ExportSheet::estimate() const
{
    if (!rangeIsValid())
        return {};
    const auto o = options();
    const std::int64_t frames = o.outputFrameCount();
    const auto& duration = inputs_.swing.frameDuration;
    // Output frames times the slowdown times one frame's duration: 240 frames at denominator 4 and
    // 1/240 s each last 4 seconds. The casts come first so that nothing is lost to integer
    // division.
    const double seconds = static_cast<double>(frames) * static_cast<double>(o.speedDenominator()) *
                           static_cast<double>(duration.value()) /
                           static_cast<double>(duration.timescale());
    return std::to_string(frames) + " frames · " + fixed(seconds, 1).toStdString() + " s";
}

void ExportSheet::setSource(const std::optional<ExportSource>& source)
{
    inputs_.source = source;
    refresh();
}

// Any value, even 0, means that an export is running and locks the form; nullopt unlocks it.
void ExportSheet::setProgress(const std::optional<double>& progress)
{
    inputs_.progress = progress;
    refresh();
}

// Has a visible effect only while progress is set as well.
void ExportSheet::setWaitingFor(const std::optional<std::string>& waitingFor)
{
    waitingFor_ = waitingFor;
    refresh();
}

// A path switches to the completion page; nullopt brings back the form with its fields as they
// were.
void ExportSheet::setCompletedURL(const std::optional<std::filesystem::path>& url)
{
    inputs_.completedURL = url;
    refresh();
}

// The message stays hidden while an export runs and shows again afterwards unless it has been
// cleared.
void ExportSheet::setErrorMessage(const std::optional<std::string>& message)
{
    inputs_.errorMessage = message;
    refresh();
}

// Brings the whole sheet in line with the current state, so callers may set things in any order.
// It changes no field whose signal leads back here, which keeps it from calling itself.
void ExportSheet::refresh()
{
    const bool completed = inputs_.completedURL.has_value();
    formPage_->setVisible(!completed);
    completion_->setVisible(completed);

    // Without its video a swing exports only from its original recording.
    const bool waiting = inputs_.isWaitingForVideo && inputs_.source != ExportSource::original;
    // Waiting for the video outranks the proxy warnings. It also holds while the source is still
    // unknown, since an empty optional differs from the original.
    const auto warningText = waiting          ? std::optional<std::string>(WaitingForVideo::text)
                             : inputs_.source ? warning(*inputs_.source)
                                              : std::nullopt;
    warning_->setText(text(warningText.value_or("")));
    warningRow_->setVisible(warningText.has_value());

    const bool exporting = inputs_.progress.has_value();
    // The buttons lie outside form_, so Stop still works while the fields are locked.
    form_->setEnabled(!exporting);
    rangeMessage_->setVisible(!rangeIsValid());
    estimate_->setText(text(estimate()));
    progressRow_->setVisible(exporting);
    if (exporting) {
        // While it waits its turn, the bar is busy and the line says for what, rather than an
        // empty bar that seems stuck.
        const bool waitsItsTurn = waitingFor_.has_value();
        progressLabel_->setText(waitsItsTurn ? text(*waitingFor_) : "Exporting…");
        // A range of 0 to 0 is what makes QProgressBar show its busy animation; the normal range
        // returns once nothing is waited for.
        progressBar_->setRange(0, waitsItsTurn ? 0 : progressSteps);
        const double fraction = std::clamp(*inputs_.progress, 0.0, 1.0);
        // The step is rounded but the spoken percentage is cut off: 0.256 gives step 256 and "25
        // percent", and 0.999 is not yet announced as 100.
        progressBar_->setValue(static_cast<int>(std::lround(fraction * progressSteps)));
        progressBar_->setAccessibleDescription(
            QString::number(static_cast<long long>(fraction * 100)) + " percent");
    }
    error_->setText(text(inputs_.errorMessage.value_or("")));
    error_->setVisible(inputs_.errorMessage.has_value() && !exporting);
    cancel_->setText(exporting ? "Stop" : "Cancel");
    export_->setEnabled(!exporting && rangeIsValid() && !waiting);
    // Enter follows the visible page: Export on the form, Done after completion.
    export_->setDefault(!completed);
    doneButton_->setDefault(completed);

    if (completed) {
        const auto& url = *inputs_.completedURL;
        fileName_->setText(text(url.filename().string()));
        folder_->setText(text(url.parent_path().string()));
        // The audio box still tells what was exported, because the form is disabled during the
        // export and hidden now.
        noSound_->setVisible(!(includeAudio_->isChecked() && inputs_.swing.hasAudio));
        completion_->setAccessibleName("Export complete, saved as " +
                                       text(url.filename().string()));
    }
    // No empty band below Done after the taller form.
    fitHeightToContent(this);
}

// Cancel, Done, Escape and the window's close button all arrive here through reject(). The flag is
// set before the callback runs, so a callback that closes the sheet itself does not trigger a
// second onCancel.
void ExportSheet::done(int result)
{
    if (!closed_) {
        closed_ = true;
        if (inputs_.onCancel)
            inputs_.onCancel();
    }
    QDialog::done(result);
}

} // namespace ReviewUI
