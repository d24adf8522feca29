#pragma once

#include "ReviewUI/ImportCandidates.h"

#include "SwingModel/LeftThreads.h"
#include "SwingModel/SwingToImport.h"
#include "ZuruvEri/MediaProperties.h"

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace ZuruvEri {
class FrameAccuratePlayer;
}

namespace ReviewUI {

class VideoSurface;

/// The sheet that turns one video file into swings to import: it reads the clip, shows it in a
/// frame-accurate preview, listens to its sound for strikes and proposes one swing per strike,
/// which the golfer keeps, trims, adds to or removes before handing the title and the chosen
/// swings to the caller. It saves nothing; reading and listening run on a worker thread.
class ImportSheet : public QDialog {
    Q_OBJECT
public:
    using ImportAction =
        std::function<void(const std::string& title, std::vector<SwingModel::SwingToImport>)>;

    /// What listening for strikes came to.
    enum class Detection { found, running, nothingHeard, noAudio };

    /// Starts reading `url` at once.
    ImportSheet(std::filesystem::path url, ImportAction onImport, std::function<void()> onCancel,
                QWidget* parent = nullptr);
    ~ImportSheet() override;

    // What the sheet shows, for its caller and its tests.
    const std::optional<ZuruvEri::MediaProperties>& properties() const { return properties_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const ImportCandidates& candidates() const { return candidates_; }
    Detection detection() const { return detection_; }
    std::int64_t previewFrame() const { return previewFrame_; }
    /// The preview's player, once the clip is open.
    ZuruvEri::FrameAccuratePlayer* player() const { return player_.get(); }
    /// The selected, valid candidates.
    std::vector<SwingModel::SwingToImport> chosen() const;
    /// The import button's title.
    QString importTitle() const;
    /// Reading the clip and listening to it have both ended.
    bool isSettled() const { return settled_; }

    /// The media line: "1920×1080 · 120.00 fps · HLG · 300 frames · audio".
    static std::string summary(const ZuruvEri::MediaProperties& properties);

    /// Moves the preview to `frame`, clamped to the clip.
    void seek(std::int64_t frame);

    /// Every way the sheet closes other than the import button reports a cancel, once.
    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    /// Reading and listening have ended (with a result or an error).
    void settled();

private:
    void startLoading();
    void showProperties(const ZuruvEri::MediaProperties& properties);
    void showLoadError(const std::string& message);
    void showPlayer(std::shared_ptr<ZuruvEri::FrameAccuratePlayer> player);
    void showDetection(Detection detection,
                       const std::vector<AnalysisCore::ProposedSwing>& proposals,
                       std::optional<std::int64_t> readableFrames = std::nullopt);
    /// Reading the sound found the file ending after `readableFrames` frames.
    void showCutShort(std::int64_t readableFrames);
    /// The frames the sheet offers: the clip's, or only those that can be read.
    std::int64_t frameCount() const;
    void rebuildRows();
    /// Scrolls the list to its last row, the one just added.
    void revealLastRow();
    /// Keeps the sheet inside the available part of its screen: the form scrolls where the
    /// screen is too short for it.
    void fitScreen();
    void refresh();
    void refreshCaption();
    QWidget* row(const SwingModel::SwingToImport& candidate);

    std::filesystem::path url_;
    ImportAction onImport_;
    std::function<void()> onCancel_;
    bool reported_ = false;
    bool settled_ = false;

    std::optional<ZuruvEri::MediaProperties> properties_;
    std::int64_t startFrame_ = 0;
    std::int64_t endFrame_ = 0;
    std::int64_t previewFrame_ = 0;
    std::optional<std::string> loadError_;
    ImportCandidates candidates_;
    Detection detection_ = Detection::running;
    std::int64_t heardCount_ = 0;
    std::optional<std::int64_t> readableFrames_;
    std::shared_ptr<ZuruvEri::FrameAccuratePlayer> player_;

    QWidget* preview_ = nullptr;
    VideoSurface* surface_ = nullptr;
    QWidget* previewSpinner_ = nullptr;
    QWidget* reading_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* loaded_ = nullptr;
    QScrollArea* loadedArea_ = nullptr;
    /// A row added by hand waits to be revealed once the lists have taken their new sizes.
    bool revealPending_ = false;
    QSlider* slider_ = nullptr;
    QLabel* caption_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QLabel* sourceLine_ = nullptr;
    QWidget* detectionRunning_ = nullptr;
    QLabel* detectionIcon_ = nullptr;
    QLabel* detectionLine_ = nullptr;
    QLabel* cutShortLine_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QScrollArea* candidateList_ = nullptr;
    QLabel* invalidLine_ = nullptr;
    QPushButton* importButton_ = nullptr;

    /// The worker reaches the sheet, and the preview through it, only while the sheet is there.
    std::shared_ptr<SwingModel::OwnerLink<ImportSheet>> link_;
    SwingModel::UnwaitedThread worker_;
};

} // namespace ReviewUI
