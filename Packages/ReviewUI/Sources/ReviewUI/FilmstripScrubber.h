#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/LeftThreads.h"
#include "SwingModel/Records.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace ReviewUI {

/// The 72-point strip under the video: the part of the swing's filmstrip that shows the frames
/// of `range` (the whole swing, or the loop), each frame in an equal share of the width; a cyan
/// line at each key position and a yellow line at each marker inside the range, and a white
/// playhead, each in the middle of its frame's share. Pressing or dragging on it asks for the
/// frame whose picture is under the pointer. It keeps no state of its own beyond the decoded
/// picture.
class FilmstripScrubber : public QWidget {
    Q_OBJECT

public:
    using FrameRange = SwingModel::ClosedRange<std::int64_t>;

    /// Reads a strip's picture: `readHeifImage`, or a stand-in that holds the read up.
    using PictureReader = std::function<QImage(const std::filesystem::path&)>;

    explicit FilmstripScrubber(std::function<void(std::int64_t)> onScrub, QWidget* parent = nullptr,
                               PictureReader read = {});
    ~FilmstripScrubber() override;

    /// Reads the strip's picture off the GUI thread, once; nothing, a missing file or no picture
    /// leaves the plain strip. The file is held (`SwingModel::MediaHolds`) from now until the
    /// read ends; the strip going away never waits for the read, which then ends on its own. Its
    /// tiles spread evenly over the swing's `frameCount` frames.
    void setFilmstrip(const std::optional<std::filesystem::path>& file, std::int64_t frameCount);

    void show(FrameRange range, std::int64_t frame, std::vector<std::int64_t> markerFrames,
              std::vector<std::int64_t> pPositionFrames);

    bool hasPicture() const { return !picture_.isNull(); }
    const FrameRange& range() const { return range_; }

    /// The frame a press at `x` asks for.
    std::int64_t frameAt(double x) const;

    /// The adjustable element's steps: the next or previous frame, held inside the range.
    void increment();
    void decrement();

signals:
    /// The strip's picture arrived, or turned out to be unreadable.
    void filmstripLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<void(std::int64_t)> onScrub_;
    PictureReader read_;
    /// The picture of each frame of the range over the columns that show it.
    void drawFrames(QPainter& painter) const;

    QImage picture_;
    std::int64_t frameCount_ = 0;
    FrameRange range_{0, 0};
    std::int64_t frame_ = 0;
    std::vector<std::int64_t> markerFrames_;
    std::vector<std::int64_t> pPositionFrames_;
    std::shared_ptr<SwingModel::OwnerLink<FilmstripScrubber>> link_;
    SwingModel::UnwaitedThread reader_;
};

} // namespace ReviewUI
