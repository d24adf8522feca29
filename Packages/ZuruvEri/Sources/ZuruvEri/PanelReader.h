#pragma once

#include "ZuruvEri/PanelReading.h"
#include "ZuruvEri/TextRecognizer.h"

#include "SwingModel/NormalizedRect.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ZuruvEri {

/// Reads the text of a launch monitor's or simulator's screen seen in a swing's video: `survey`
/// finds every line of text in regions of chosen frames, `read` the value of known fields.
/// Regions and boxes are normalised to the frame with the origin at the top left.
class PanelReader {
public:
    struct Field {
        std::string id;
        SwingModel::NormalizedRect rect;
    };

    /// One line of text found on a frame, its box in frame coordinates.
    struct SurveyItem {
        std::string text;
        SwingModel::NormalizedRect rect;
        double confidence = 0;
        bool operator==(const SurveyItem&) const = default;
    };

    /// The text chosen for a field on one frame; "" and 0 when nothing was recognised.
    struct Recognition {
        std::string text;
        double confidence = 0;
        bool operator==(const Recognition&) const = default;
    };

    /// The pixels of a frame of `frameSize` that a region covers: its edges pushed outwards to
    /// whole pixels, then clipped to the frame. Nothing when no pixel remains.
    static std::optional<cv::Rect> pixelRect(const SwingModel::NormalizedRect& region,
                                             cv::Size frameSize);

    /// The most confident of the lines (the earlier of equally confident ones).
    static Recognition strongest(const std::vector<TextRecognizer::Line>& lines);

    /// The field's text on one frame (8-bit grey, BGR or BGRA): its crop is scaled so that the
    /// text is about 36 pixels tall and recognised as one block; the strongest line wins.
    static Recognition readField(TextRecognizer& recognizer, const cv::Mat& frame,
                                 const SwingModel::NormalizedRect& field);

    /// Every line of text inside the regions of one frame, region by region, with its box
    /// mapped back into the frame.
    static std::vector<SurveyItem>
    surveyFrame(TextRecognizer& recognizer, const cv::Mat& frame,
                const std::vector<SwingModel::NormalizedRect>& regions);
};

} // namespace ZuruvEri
