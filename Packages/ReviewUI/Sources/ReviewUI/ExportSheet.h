#pragma once

#include "ReviewUI/ExportSource.h"
#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/Records.h"
#include "ZuruvEri/ExportCodec.h"
#include "ZuruvEri/ExportOptions.h"

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;

namespace ReviewUI {

/// The sheet in which the golfer sets up the export of one swing as a movie, follows its
/// progress and finds the file. It keeps only its form; the export coordinator's state comes in
/// through the setters and every action is a callback. Frames count from the swing's first.
class ExportSheet : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        SwingModel::SwingRecord swing;
        /// Seeds the first and last frame.
        SwingModel::ClosedRange<std::int64_t> defaultRange;
        std::optional<ExportSource> source;
        std::optional<double> progress;
        std::optional<std::filesystem::path> completedURL;
        /// The last export's failure, shown above the buttons.
        std::optional<std::string> errorMessage;
        std::function<void(const ZuruvEri::ExportOptions&)> onExport;
        std::function<void()> onReveal;
        /// Stops a running export and closes the sheet; runs once for every way of closing.
        std::function<void()> onCancel;
        /// The swing's video has not arrived: only its original recording, when found, can be
        /// exported from.
        bool isWaitingForVideo = false;
    };

    explicit ExportSheet(Inputs inputs, QWidget* parent = nullptr);

    void setSource(const std::optional<ExportSource>& source);
    void setProgress(const std::optional<double>& progress);
    /// The running export waits for another job to finish before it starts: what it waits
    /// for, said in place of "Exporting…".
    void setWaitingFor(const std::optional<std::string>& waitingFor);
    void setCompletedURL(const std::optional<std::filesystem::path>& url);
    void setErrorMessage(const std::optional<std::string>& message);

    /// 0 ≤ first < last < the swing's frame count.
    bool rangeIsValid() const;
    /// What Export hands over; only meaningful for a valid range.
    ZuruvEri::ExportOptions options() const;
    /// "<n> frames · <s> s" for a valid range, else empty.
    std::string estimate() const;

    void done(int result) override;

private:
    void refresh();
    QWidget* buildForm();
    QWidget* buildCompletion();

    Inputs inputs_;
    bool closed_ = false;
    QWidget* formPage_ = nullptr;
    QLabel* warning_ = nullptr;
    QWidget* warningRow_ = nullptr;
    QWidget* form_ = nullptr;
    QSpinBox* firstFrame_ = nullptr;
    QSpinBox* lastFrame_ = nullptr;
    QLabel* rangeMessage_ = nullptr;
    QComboBox* speed_ = nullptr;
    QSpinBox* repeat_ = nullptr;
    QComboBox* format_ = nullptr;
    QCheckBox* fullResolution_ = nullptr;
    QCheckBox* includeAudio_ = nullptr;
    QLabel* estimate_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    std::optional<std::string> waitingFor_;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* export_ = nullptr;
    QWidget* completion_ = nullptr;
    QLabel* fileName_ = nullptr;
    QLabel* folder_ = nullptr;
    QLabel* noSound_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

} // namespace ReviewUI
