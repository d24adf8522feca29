#pragma once

#include "AnalysisCore/PPosition.h"
#include "AnalysisCore/Playhead.h"
#include "AnalysisCore/PoseRegistration.h"
#include "AnalysisCore/SwingAlignment.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/PoseTrack.h"

#include <QDialog>
#include <QTransform>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPainter;
class QPushButton;
class QSlider;
class QStackedWidget;
class QWidget;

namespace ZuruvEri {
class FrameAccuratePlayer;
}

namespace ReviewUI {

/// One swing prepared for the comparison screen. Frames count from the swing's first frame.
struct ComparisonSide {
    /// The swing's identifier.
    std::string id;
    /// "Swing " and the ordinal plus one.
    std::string title;
    /// The session title and the club, those present, joined by " · ".
    std::optional<std::string> subtitle;
    /// The swing's proxy movie; empty when its stored path cannot be used.
    std::filesystem::path url;
    std::int64_t frameCount = 0;
    SwingModel::FrameDuration frameDuration;
    /// Display width over display height.
    double aspectRatio = 1;
    /// Smoothed; nothing when the swing has no trusted track.
    std::optional<SwingModel::PoseTrack> pose;
    /// P1 to P10; empty without a pose or an impact marker.
    std::vector<AnalysisCore::PPosition> positions;
    /// The swing's video has not arrived yet: its picture says so.
    bool isWaitingForVideo = false;

    bool operator==(const ComparisonSide&) const = default;
};

/// Two swings side by side or laid over each other, moved through with one playhead counting the
/// left swing's frames. The right swing follows frame for frame or, when both share at least two
/// key positions, through the alignment of those positions; in the overlay it is the faded ghost,
/// registered at the hips onto the left golfer. The screen stores nothing and only seeks its two
/// players, both together on every move.
class ComparisonView : public QDialog {
    Q_OBJECT
public:
    enum class Layout { sideBySide, overlay };
    static std::string_view text(Layout layout);

    /// Creates both players, paused, and shows the first picture of each.
    ComparisonView(ComparisonSide left, ComparisonSide right, std::function<void()> onClose,
                   QWidget* parent = nullptr);
    ~ComparisonView() override;

    /// New sides for the same comparison: the alignment is worked out again, while the playhead,
    /// players, switches and sliders stay.
    void setSides(ComparisonSide left, ComparisonSide right);

    /// The shared position, a frame of the left swing.
    std::int64_t playheadFrame() const { return playhead_.frame(); }
    /// The right swing's frame at the playhead: mapped through the alignment while aligned, else
    /// the same frame; never past the right swing's last frame.
    std::int64_t rightFrame() const;
    const std::optional<AnalysisCore::SwingAlignment>& alignment() const { return alignment_; }
    /// Present while registering, with an anchor whose poses both have confident hips.
    std::optional<AnalysisCore::PoseRegistration> registration() const;
    /// The positions offered as jump buttons.
    std::vector<AnalysisCore::PPositionName> anchorButtons() const;
    /// How the ghost layer is drawn inside the overlay's video rectangle `video`: scaled about
    /// its top-left corner and moved so that the right golfer's hips lie on the left golfer's,
    /// each side's points taken through its own fitted picture.
    QTransform ghostTransform(const QRectF& video) const;

    Layout layout() const { return layout_; }
    void setLayout(Layout layout);
    /// The frames of the pictures last painted on each side, for tests and benchmarks.
    std::optional<std::int64_t> paintedLeftFrame() const { return paintedLeft_; }
    std::optional<std::int64_t> paintedRightFrame() const { return paintedRight_; }
    /// Whether both pictures last painted were drawn as fitted to where they show, rather than
    /// standing in stretched until their fitting comes back.
    bool paintedAsFitted() const { return fittedLeft_ && fittedRight_; }

    /// Moves the playhead (clamped) and seeks both players at once.
    void seek(std::int64_t frame);
    /// Moves the playhead by a signed number of frames.
    void step(std::int64_t by);

    void done(int result) override;

signals:
    /// Both sides' pictures were painted after a new picture arrived.
    void picturesPainted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Canvas;
    struct Placement;
    struct PictureSlot;
    friend class Canvas;

    void buildHeader(QHBoxLayout* row);
    QWidget* buildColumn(bool right);
    void buildTransport(QHBoxLayout* row);
    void rebuildAnchorButtons();
    void refresh();
    void picturesArrived();
    bool handleArrow(QKeyEvent* event);
    std::optional<std::string> positionTitle(const ComparisonSide& side, std::int64_t frame) const;
    /// Where the canvas of `bounds` at `scale` device pixels a point draws each side's picture.
    Placement sidePlacement(const QRectF& bounds, qreal scale, bool right) const;
    Placement ghostPlacement(const QRectF& video, qreal scale) const;
    /// Draws the side's latest picture as fitted to `at`, or, until it is fitted there anew off
    /// this thread, the picture fitted before, stretched without smoothing; returns what the side
    /// says in place of a picture.
    QString paintPicture(QPainter& painter, const Placement& at, bool right);
    /// Fits `picture` to `at` on the screens' fitting thread, unless that is under way.
    void refit(const std::shared_ptr<PictureSlot>& slot, const QImage& picture,
               const Placement& at);
    void paintSide(QPainter& painter, const QRectF& bounds, qreal scale, bool right);
    /// What is drawn over a side's picture in its canvas of `bounds`: what it says in place of a
    /// picture, and its skeleton.
    void paintOverPicture(QPainter& painter, const QRectF& bounds, QString said, bool right);
    void paintOverlay(QPainter& painter, const QRectF& bounds, qreal scale);

    ComparisonSide left_;
    ComparisonSide right_;
    std::function<void()> onClose_;
    bool closed_ = false;

    AnalysisCore::Playhead playhead_;
    bool isAligned_ = true;
    bool showsSkeleton_ = true;
    Layout layout_ = Layout::sideBySide;
    double ghostOpacity_ = 0.5;
    bool isRegistered_ = true;
    double ghostScale_ = 1.0;
    std::optional<AnalysisCore::SwingAlignment> alignment_;

    std::shared_ptr<PictureSlot> leftSlot_;
    std::shared_ptr<PictureSlot> rightSlot_;
    std::unique_ptr<ZuruvEri::FrameAccuratePlayer> leftPlayer_;
    std::unique_ptr<ZuruvEri::FrameAccuratePlayer> rightPlayer_;
    std::optional<std::int64_t> paintedLeft_;
    std::optional<std::int64_t> paintedRight_;
    bool fittedLeft_ = false;
    bool fittedRight_ = false;

    QAbstractButton* sideBySideButton_ = nullptr;
    QAbstractButton* overlayButton_ = nullptr;
    QWidget* overlayControls_ = nullptr;
    QCheckBox* register_ = nullptr;
    QSlider* opacity_ = nullptr;
    QSlider* scale_ = nullptr;
    QLabel* scaleText_ = nullptr;
    QCheckBox* skeleton_ = nullptr;
    QCheckBox* align_ = nullptr;
    QWidget* notAligned_ = nullptr;
    QStackedWidget* content_ = nullptr;
    Canvas* leftCanvas_ = nullptr;
    Canvas* rightCanvas_ = nullptr;
    Canvas* overlayCanvas_ = nullptr;
    QLabel* captionTitle_[2] = {};
    QLabel* captionSubtitle_[2] = {};
    QLabel* captionPosition_[2] = {};
    QLabel* captionFrame_[2] = {};
    QSlider* frameSlider_ = nullptr;
    QHBoxLayout* anchorRow_ = nullptr;
};

} // namespace ReviewUI
