#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace ZuruvEri {

/// One Tesseract engine (LSTM, English, dictionaries off). Loading the engine costs far more
/// than recognising a crop, so a job makes one and passes every crop through it. Not safe for
/// use from two threads at once.
class TextRecognizer {
public:
    /// The English data could not be loaded.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    enum class Layout {
        /// Scattered text anywhere in the image, as on a whole frame or a screen.
        sparseText,
        /// One block of text filling the image, as in the crop of one field.
        singleBlock,
    };

    /// A recognised line: its text (trimmed), its box in the image's pixels with the origin at
    /// the top left, and the engine's confidence from 0 to 1.
    struct Line {
        std::string text;
        cv::Rect box;
        double confidence = 0;
        bool operator==(const Line&) const = default;
    };

    TextRecognizer();
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    /// Every line found in an 8-bit grey, BGR or BGRA image, in the engine's reading order.
    /// Lines without any text are left out; an empty image gives nothing. With `characters`
    /// (UTF-8) the engine chooses only among them, so a glyph it finds ambiguous is read as the
    /// one the text can hold (a zero where no letter O can stand); empty lets it read any text.
    std::vector<Line> lines(const cv::Mat& image, Layout layout, std::string_view characters = {});

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

} // namespace ZuruvEri
