#pragma once

#include "ZuruvEri/PanelReading.h"
#include "ZuruvEri/TextRecognizer.h"

#include "AnalysisCore/ShotFieldKind.h"
#include "AnalysisCore/TextObservation.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/NormalizedRect.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace ZuruvEri {

/// Reads the text of a launch monitor's or simulator's screen seen in a swing's video: `survey`
/// finds every line of text in regions of chosen frames, `read` the value of known fields.
/// Regions and boxes are normalised to the frame with the origin at the top left.
///
/// Both walks are heavy media jobs: they hold the media job gate while they run, so call them on
/// a worker thread. Each loads one text recognition engine for the whole call.
class PanelReader {
public:
    class ReadError : public std::runtime_error {
    public:
        enum class Kind { readFailed, noVideoTrack, framesPastEnd };

        static ReadError readFailed(const std::string& reason);
        static ReadError noVideoTrack();
        /// Every wanted frame lies at or after the end of the recording: nothing was there to
        /// read, which is not a screen that could not be read.
        static ReadError framesPastEnd();

        Kind kind() const { return kind_; }
        /// Why reading failed (readFailed only).
        const std::string& reason() const { return reason_; }

        bool operator==(const ReadError& other) const
        {
            return kind_ == other.kind_ && reason_ == other.reason_;
        }

    private:
        ReadError(Kind kind, std::string reason, const std::string& text)
            : std::runtime_error(text), kind_(kind), reason_(std::move(reason))
        {
        }
        Kind kind_;
        std::string reason_;
    };

    struct Field {
        std::string id;
        SwingModel::NormalizedRect rect;
        /// How the field's values are written: its crop is read as such a value. Nothing (a box
        /// just drawn, whose shape is not known yet) reads any text.
        std::optional<AnalysisCore::ShotFieldKind> kind;
    };

    /// One line of text found on a frame, its box in frame coordinates: what the field
    /// detection of AnalysisCore takes.
    using SurveyItem = AnalysisCore::TextObservation;

    /// The text chosen for a field on one frame; "" and 0 when nothing was recognised.
    struct Recognition {
        std::string text;
        double confidence = 0;
        bool operator==(const Recognition&) const = default;
    };

    /// One reading per field, in the order of `fields`, each with one text per frame read (in
    /// ascending frame order, every wanted frame once; frames past the recording's end are left
    /// out). Nothing is opened, and the gate is not taken, when there are no frames or no
    /// fields. Throws ReadError (`framesPastEnd` when no wanted frame lies within the
    /// recording), FfmpegError when the proxy cannot be opened, TextRecognizer::Unavailable,
    /// and SwingModel::CancellationError.
    static std::vector<PanelReading> read(const std::filesystem::path& proxyURL,
                                          const std::vector<std::int64_t>& frames,
                                          const std::vector<Field>& fields,
                                          const SwingModel::FrameDuration& frameDuration,
                                          std::stop_token stop = {});

    /// Every separately placed text inside the regions (see `surveyFrame`), one list per frame
    /// read, in ascending frame order. A region of (0, 0, 1, 1) searches the whole frame. Fails as
    /// `read` does.
    static std::vector<std::vector<SurveyItem>>
    survey(const std::filesystem::path& proxyURL, const std::vector<std::int64_t>& frames,
           const SwingModel::FrameDuration& frameDuration,
           const std::vector<SwingModel::NormalizedRect>& regions, std::stop_token stop = {});

    /// The pixels of a frame of `frameSize` that a region covers: its edges pushed outwards to
    /// whole pixels, then clipped to the frame. Nothing when no pixel remains.
    static std::optional<cv::Rect> pixelRect(const SwingModel::NormalizedRect& region,
                                             cv::Size frameSize);

    /// The most confident of the lines (the earlier of equally confident ones).
    static Recognition strongest(const std::vector<TextRecognizer::Line>& lines);

    /// The field's text on one frame (8-bit grey, BGR or BGRA): its crop is scaled so that the
    /// text is about 36 pixels tall and recognised as one block; the strongest line wins. With a
    /// `kind`, only the characters a value of that kind can hold are read, and a text that is
    /// no value of that kind is read again at other scales; the first that is a value wins,
    /// and without one the first reading stands.
    static Recognition readField(TextRecognizer& recognizer, const cv::Mat& frame,
                                 const SwingModel::NormalizedRect& field,
                                 const std::optional<AnalysisCore::ShotFieldKind>& kind = {});

    /// Every separately placed text inside the regions of one frame, region by region, with
    /// its box mapped back into the frame. Words further apart than about one character height
    /// are separate texts, even on one row; hairlines (the edge of a mat or a wall beside the
    /// screen) are no part of any text. Regions are enlarged so that small captions reach
    /// a readable size, and surveyed in overlapping tiles when large.
    static std::vector<SurveyItem>
    surveyFrame(TextRecognizer& recognizer, const cv::Mat& frame,
                const std::vector<SwingModel::NormalizedRect>& regions);

    /// Hands each wanted frame that exists to `body`, once, upright in BGRA, in ascending
    /// order, read as every reader of frames by index reads them (`VideoFrameReader`): frame n
    /// is the picture shown at its time. Returns false, reading nothing, when every wanted frame
    /// starts at or after the recording's end; throws ReadError (`readFailed`) when a wanted
    /// frame cannot be decoded.
    static bool eachFrame(const std::filesystem::path& url, const std::vector<std::int64_t>& frames,
                          const SwingModel::FrameDuration& frameDuration, std::stop_token stop,
                          const std::function<void(std::int64_t, const cv::Mat&)>& body);
};

} // namespace ZuruvEri
