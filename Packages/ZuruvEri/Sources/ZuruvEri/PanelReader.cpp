#include "ZuruvEri/PanelReader.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "SwingModel/Cancellation.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace ZuruvEri {

using SwingModel::NormalizedRect;

namespace {

// The recogniser is most reliable with text between about 30 and 40 pixels tall.
constexpr double readingTextHeight = 36;
// Where a value read at that height is no value of its field's shape, the heights it is read at
// again, in turn: still within the band the recogniser reads well, far enough from the first to
// sample the glyphs differently.
constexpr std::array<double, 2> rereadingTextHeights = {30, 42};
// Texts a survey looks for stand between these shares of the frame's short side tall: from a
// distant screen's small captions to a near screen's large values.
constexpr double surveyLeastTextHeight = 0.007;
constexpr double surveyGreatestTextHeight = 0.15;
// How much brighter or darker than its neighbourhood a pixel must be to count as ink: well
// above the shading that text casts on the mean of the ground around it, well below the
// contrast of a screen's text.
constexpr double surveyInkContrast = 25;
// The neighbourhood, as a share of the frame's short side: wider than the largest glyph.
constexpr double surveyNeighbourhood = 0.15;
// The narrowest a character can be beside its height: a thin sans-serif "l" is about a tenth as
// wide as it is tall, and a pixel wide only up to about a dozen pixels tall. A piece one pixel
// wide and dozens tall is the edge of a wall, a mat or a screen's divider.
constexpr double surveyThinnestGlyph = 1.0 / 24;

cv::Mat greyOf(const cv::Mat& image)
{
    cv::Mat grey;
    if (image.channels() == 4)
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    else if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image.clone();
    return grey;
}

/// Turns a crop into dark text on a light ground, the way the recogniser reads best; the ground
/// is whichever side of the Otsu threshold most of the crop lies on. Returns the threshold in the
/// result's terms, or nothing when the two sides hardly differ: a bare patch of screen or wall,
/// whose sensor noise the recogniser would otherwise read as letters.
std::optional<double> makeDarkTextOnLight(cv::Mat& grey)
{
    constexpr double minimumContrast = 24;
    cv::Mat binary;
    double threshold = cv::threshold(grey, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const auto bright = static_cast<std::size_t>(cv::countNonZero(binary));
    if (bright == 0 || bright == grey.total())
        return std::nullopt;
    cv::Mat dark;
    cv::bitwise_not(binary, dark);
    if (cv::mean(grey, binary)[0] - cv::mean(grey, dark)[0] < minimumContrast)
        return std::nullopt;
    if (bright * 2 < grey.total()) {
        cv::bitwise_not(grey, grey);
        threshold = 255 - threshold;
    }
    return threshold;
}

/// Measures the text of a field's crop and clears the edge of it: returns the height in pixels of
/// the tallest glyph, and paints over the small pieces of ink cut by the crop's edge (the tops of
/// a caption below, the tail of a neighbouring value), which the recogniser would otherwise read
/// as a line of their own. Glyphs wholly inside the crop are measured first; without any, those
/// touching the edge that do not span it; without those, most of the crop's height.
double measureAndClearEdges(cv::Mat& darkOnLight, double threshold)
{
    cv::Mat ink, labels, stats, centroids;
    cv::threshold(darkOnLight, ink, threshold, 255, cv::THRESH_BINARY_INV);
    const int count = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    const auto touchesEdge = [&](int i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        return x == 0 || y == 0 || x + stats.at<int>(i, cv::CC_STAT_WIDTH) == ink.cols ||
               y + stats.at<int>(i, cv::CC_STAT_HEIGHT) == ink.rows;
    };
    int inside = 0, atEdge = 0;
    for (int i = 1; i < count; ++i) {
        const int width = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        if (stats.at<int>(i, cv::CC_STAT_AREA) < 4 || width >= ink.cols || height >= ink.rows)
            continue;
        int& tallestOfKind = touchesEdge(i) ? atEdge : inside;
        tallestOfKind = std::max(tallestOfKind, height);
    }
    const int tallest = inside > 0 ? inside : atEdge;
    if (tallest == 0)
        return 0.6 * darkOnLight.rows;
    // Beside text wholly inside the crop, a full-height sliver cut by a side edge, far narrower
    // than a digit, is the last pixels of the neighbouring value, read as "|" or "1" otherwise.
    // Without text inside, the crop's own text may touch the edges, so it stays.
    const auto neighboursRemainder = [&](int i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT);
        const int width = stats.at<int>(i, cv::CC_STAT_WIDTH);
        return inside > 0 && (x == 0 || x + width == ink.cols) && width * 4 < tallest;
    };
    const double ground = cv::mean(darkOnLight, ~ink)[0];
    for (int i = 1; i < count; ++i)
        if (touchesEdge(i) &&
            (stats.at<int>(i, cv::CC_STAT_HEIGHT) * 2 < tallest || neighboursRemainder(i)))
            darkOnLight.setTo(ground, labels == i);
    return tallest;
}

struct Prepared {
    cv::Mat image;
    double scaleX = 1;
    double scaleY = 1;
    int border = 0;
};

Prepared scaledWithBorder(const cv::Mat& grey, double scale, int border)
{
    Prepared p;
    const int width = std::max(1, static_cast<int>(std::lround(grey.cols * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(grey.rows * scale)));
    cv::Mat scaled;
    if (width == grey.cols && height == grey.rows)
        scaled = grey;
    else
        cv::resize(grey, scaled, {width, height}, 0, 0,
                   scale > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
    cv::copyMakeBorder(scaled, p.image, border, border, border, border, cv::BORDER_CONSTANT,
                       cv::Scalar(255));
    p.scaleX = static_cast<double>(width) / grey.cols;
    p.scaleY = static_cast<double>(height) / grey.rows;
    p.border = border;
    return p;
}

/// A field's crop as dark text on a light ground with the stray pieces at its edges cleared, and
/// the height of its text; nothing when the crop holds no contrast worth reading.
struct ClearedField {
    cv::Mat grey;
    double textHeight = 0;
};

std::optional<ClearedField> clearedField(const cv::Mat& crop)
{
    ClearedField field{greyOf(crop)};
    const auto threshold = makeDarkTextOnLight(field.grey);
    if (!threshold)
        return std::nullopt;
    field.textHeight = measureAndClearEdges(field.grey, *threshold);
    return field;
}

/// A cleared crop ready for recognition: scaled so that its text is `textHeight` tall, and
/// binarised after scaling. Recognition on the grey crop proved brittle, misreading a clean
/// value at some scales and not at others; the binarised crop reads far more values right, yet
/// still misreads the odd one at one scale only (see `PanelReader::readField`).
Prepared scaledForReading(const ClearedField& field, double textHeight)
{
    const double scale = std::clamp(textHeight / field.textHeight, 0.5, 8.0);
    auto p = scaledWithBorder(field.grey, scale, static_cast<int>(textHeight / 2));
    cv::threshold(p.image, p.image, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    return p;
}

/// The crop of one field, ready for recognition at the text height the recogniser reads best.
std::optional<Prepared> preparedField(const cv::Mat& crop)
{
    const auto field = clearedField(crop);
    if (!field)
        return std::nullopt;
    return scaledForReading(*field, readingTextHeight);
}

/// A box in a crop's pixels.
struct Box {
    int left, top, right, bottom; // right and bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    double middle() const { return (top + bottom) / 2.0; }
    bool contains(const Box& o) const
    {
        return o.left >= left && o.top >= top && o.right <= right && o.bottom <= bottom;
    }
};

/// The glyphs of one polarity (light ink on a darker ground, or dark on lighter): connected
/// pieces of ink, ink being what stands out from its neighbourhood's mean, of a text's height
/// and no thinner than a character can be.
std::vector<Box> glyphs(const cv::Mat& grey, bool lightInk, double shortSide)
{
    const int least = std::max(4, static_cast<int>(std::lround(surveyLeastTextHeight * shortSide)));
    const int greatest = static_cast<int>(std::lround(surveyGreatestTextHeight * shortSide));
    const int block =
        std::max(15, static_cast<int>(std::lround(surveyNeighbourhood * shortSide)) | 1);
    cv::Mat ink, labels, stats, centroids;
    cv::adaptiveThreshold(grey, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C,
                          lightInk ? cv::THRESH_BINARY : cv::THRESH_BINARY_INV, block,
                          lightInk ? -surveyInkContrast : surveyInkContrast);
    const int count = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<Box> result;
    for (int i = 1; i < count; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        if (h < least || h > greatest || w > 2 * greatest || w < h * surveyThinnestGlyph)
            continue;
        result.push_back({x, y, x + w, y + h});
    }
    return result;
}

/// Whether a piece can stand on the row of a text whose tallest glyph is `tallest`. A piece well
/// above the height of all the text's glyphs must touch the lower quarter of the tallest, where a
/// character of the row meets the baseline (or, for a g or a y, hangs below it); a bracket does,
/// a line hanging down to the text's middle does not. Pieces up to a quarter taller (capitals
/// after small letters, points, signs, the dot of an i) sit anywhere the row allows.
bool onTheBaseline(const Box& piece, const Box& tallest)
{
    return piece.height() * 4 <= tallest.height() * 5 ||
           (piece.top < tallest.bottom && piece.bottom > tallest.bottom - tallest.height() / 4.0);
}

/// Whether a piece is a mark on the row of a text whose tallest glyph is `tallest`: under half
/// its height and reaching into the lower quarter of it, where a point sits and a comma hangs
/// from the baseline.
bool aMarkOnTheRow(const Box& piece, const Box& tallest)
{
    return piece.height() * 2 < tallest.height() && piece.top < tallest.bottom &&
           piece.bottom > tallest.bottom - tallest.height() / 4.0;
}

/// Whether a piece tells how tall a text's glyphs are: taller than it is wide, as digits and most
/// letters are. A point or a sign before a number says nothing of how tall its digits are.
bool measuresTheText(const Box& piece)
{
    return piece.height() > piece.width();
}

/// Glyphs gathered into separately placed texts: a glyph joins the text to its left on the same
/// row when the gap between them is at most about one character height of the text, so the words
/// of a caption stay together and values that stand a value's width apart stay apart. A point or
/// a comma on the row's baseline joins it too, and the glyph after it is measured against the
/// row, so a value with a decimal comma stays one text. A piece more than twice as tall as the
/// text's glyphs (the edge of a lit wall beside a screen's bezel, a divider) never joins it; nor do
/// the taller pieces that do join (brackets) raise the height the next piece is measured against,
/// so no chain of them lets such a piece in.
std::vector<Box> texts(std::vector<Box> pieces)
{
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Box& a, const Box& b) { return a.left < b.left; });
    struct Text {
        Box box;       // the union of its glyphs
        Box rightmost; // its last glyph, which the next one must follow
        Box tallest;   // its tallest glyph, which marks its baseline
        // The height of its glyphs: the tallest of those that measure it and sit anywhere on
        // the row; 0 while it holds none that measure it.
        int glyphHeight = 0;
    };
    std::vector<Text> found;
    for (const auto& piece : pieces) {
        std::optional<std::size_t> joined;
        int nearest = 0;
        for (std::size_t g = 0; g < found.size(); ++g) {
            const Text& text = found[g];
            const Box& last = text.rightmost;
            if (text.glyphHeight > 0 && piece.height() > 2 * text.glyphHeight)
                continue;
            // A decimal comma hangs below the middle band of the digits beside it: it stands on
            // the row as a mark, and the digit after it is measured against the row's tallest
            // glyph, not against the comma.
            const Box& beside = aMarkOnTheRow(last, text.tallest) ? text.tallest : last;
            const int height = std::max(beside.height(), piece.height());
            const int reach = text.glyphHeight > 0 ? text.glyphHeight : height;
            const int gap = piece.left - last.right;
            const bool onTheRow = std::abs(beside.middle() - piece.middle()) <= height / 2.0 ||
                                  aMarkOnTheRow(piece, text.tallest);
            if (!onTheRow || gap > reach || gap < -height || !onTheBaseline(piece, text.tallest))
                continue;
            if (!joined || gap < nearest) {
                joined = g;
                nearest = gap;
            }
        }
        const bool measures = measuresTheText(piece);
        if (!joined) {
            found.push_back({piece, piece, piece, measures ? piece.height() : 0});
            continue;
        }
        Text& text = found[*joined];
        text.box = {std::min(text.box.left, piece.left), std::min(text.box.top, piece.top),
                    std::max(text.box.right, piece.right), std::max(text.box.bottom, piece.bottom)};
        if (piece.right > text.rightmost.right)
            text.rightmost = piece;
        if (piece.height() > text.tallest.height())
            text.tallest = piece;
        if (measures && (text.glyphHeight == 0 || piece.height() * 4 <= text.glyphHeight * 5))
            text.glyphHeight = std::max(text.glyphHeight, piece.height());
    }
    std::vector<Box> groups;
    groups.reserve(found.size());
    for (const auto& text : found)
        groups.push_back(text.box);
    return groups;
}

/// Every separately placed text in a crop: its place found from the glyphs of both polarities,
/// then recognised on its own as a field is, enlarged to the size the recogniser reads best. A
/// text's ink is the lesser part of the box around it, which rules out the shade that bright text
/// casts on a dark ground; and a text inside another of the other polarity is only the holes of
/// that one's letters.
std::vector<std::pair<Box, PanelReader::Recognition>>
recognisedTexts(TextRecognizer& recognizer, const cv::Mat& crop, double shortSide)
{
    const cv::Mat grey = greyOf(crop);
    struct Candidate {
        Box box;
        bool lightInk;
        cv::Rect padded;
    };
    std::vector<Candidate> candidates;
    for (const bool lightInk : {true, false}) {
        for (const auto& box : texts(glyphs(grey, lightInk, shortSide))) {
            // A margin of a third of the text's height, as a field's box has.
            const int margin = std::max(2, box.height() / 3);
            const cv::Rect padded = cv::Rect(box.left - margin, box.top - margin,
                                             box.width() + 2 * margin, box.height() + 2 * margin) &
                                    cv::Rect(0, 0, crop.cols, crop.rows);
            cv::Mat binary;
            cv::threshold(grey(padded), binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            const bool mostlyLight = cv::countNonZero(binary) * 2 > binary.rows * binary.cols;
            if (lightInk != mostlyLight)
                candidates.push_back({box, lightInk, padded});
        }
    }
    std::vector<std::pair<Box, PanelReader::Recognition>> found;
    for (const auto& c : candidates) {
        if (std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& o) {
                return o.lightInk != c.lightInk && o.box.contains(c.box) &&
                       o.box.width() * o.box.height() > c.box.width() * c.box.height();
            }))
            continue;
        const auto prepared = preparedField(crop(c.padded));
        if (!prepared)
            continue;
        auto recognition = PanelReader::strongest(
            recognizer.lines(prepared->image, TextRecognizer::Layout::singleBlock));
        if (!recognition.text.empty())
            found.emplace_back(c.box, std::move(recognition));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first.top, a.first.left) < std::pair(b.first.top, b.first.left);
    });
    return found;
}

/// A reader of the proxy's pictures, or the reason there is none: a file that opens but holds no
/// video is `noVideoTrack`; any other failure to open is FFmpeg's own.
VideoFrameReader openFrames(const std::filesystem::path& url, std::stop_token stop)
{
    try {
        // One thread: a read decodes a few dozen small frames, and a frame-threaded decoder
        // cost more wall time than it saved in the panel reader benchmark.
        return VideoFrameReader(url, {.pixelFormat = AV_PIX_FMT_BGRA, .threads = 1, .stop = stop});
    } catch (const FfmpegError&) {
        std::optional<MediaInput> input;
        try {
            input.emplace(url, stop);
        } catch (const FfmpegError&) {
        }
        if (input && input->firstVideoStream() < 0)
            throw PanelReader::ReadError::noVideoTrack();
        throw;
    }
}

} // namespace

PanelReader::ReadError PanelReader::ReadError::readFailed(const std::string& reason)
{
    return ReadError(Kind::readFailed, reason, "The video could not be read: " + reason);
}

PanelReader::ReadError PanelReader::ReadError::noVideoTrack()
{
    return ReadError(Kind::noVideoTrack, {}, "The recording has no video track.");
}

PanelReader::ReadError PanelReader::ReadError::framesPastEnd()
{
    return ReadError(Kind::framesPastEnd, {},
                     "The frames to read lie past the end of the recording.");
}

bool PanelReader::eachFrame(const std::filesystem::path& url,
                            const std::vector<std::int64_t>& frames,
                            const SwingModel::FrameDuration& frameDuration, std::stop_token stop,
                            const std::function<void(std::int64_t, const cv::Mat&)>& body)
{
    // A frame before the recording's start is no frame of it.
    std::vector<std::int64_t> wanted;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(wanted),
                 [](std::int64_t frame) { return frame >= 0; });
    if (frames.empty())
        return true;
    VideoFrameReader reader = openFrames(url, stop);
    const AVFormatContext* format = reader.input().context();
    if (format->duration == AV_NOPTS_VALUE)
        throw ReadError::readFailed("the recording reports no duration");
    if (wanted.empty())
        return true;
    const std::int64_t lo = *std::min_element(wanted.begin(), wanted.end());
    // Nothing to read when the first wanted frame lies past the video's last.
    if (lo >= reader.frameCount(frameDuration))
        return false;
    try {
        reader.readFrames(wanted, frameDuration,
                          [&](std::int64_t index, const VideoFrame& picture) {
                              SwingModel::throwIfCancelled(stop);
                              const AVFrame& image = *picture.image;
                              const cv::Mat bgra(image.height, image.width, CV_8UC4, image.data[0],
                                                 static_cast<std::size_t>(image.linesize[0]));
                              body(index, bgra);
                              return true;
                          });
    } catch (const FfmpegError& e) {
        throw ReadError::readFailed(e.what());
    }
    return true;
}

std::vector<PanelReading> PanelReader::read(const std::filesystem::path& proxyURL,
                                            const std::vector<std::int64_t>& frames,
                                            const std::vector<Field>& fields,
                                            const SwingModel::FrameDuration& frameDuration,
                                            std::stop_token stop)
{
    if (frames.empty() || fields.empty())
        return {};
    const auto lease = MediaJobGate::shared().admit(stop);
    std::optional<TextRecognizer> recognizer; // loaded with the first frame that arrives
    // Lists by position, so that two fields given the same identifier still get one entry per
    // frame each.
    std::vector<PanelReading> readings;
    readings.reserve(fields.size());
    for (const auto& field : fields)
        readings.push_back({field.id, {}, {}});
    const bool within =
        eachFrame(proxyURL, frames, frameDuration, stop, [&](std::int64_t, const cv::Mat& frame) {
            if (!recognizer)
                recognizer.emplace();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                auto r = readField(*recognizer, frame, fields[i].rect, fields[i].kind);
                readings[i].rawStrings.push_back(std::move(r.text));
                readings[i].confidences.push_back(r.confidence);
            }
        });
    // Empty readings would pass for a screen that could not be read.
    if (!within)
        throw ReadError::framesPastEnd();
    return readings;
}

std::vector<std::vector<PanelReader::SurveyItem>>
PanelReader::survey(const std::filesystem::path& proxyURL, const std::vector<std::int64_t>& frames,
                    const SwingModel::FrameDuration& frameDuration,
                    const std::vector<NormalizedRect>& regions, std::stop_token stop)
{
    if (frames.empty())
        return {};
    const auto lease = MediaJobGate::shared().admit(stop);
    std::optional<TextRecognizer> recognizer;
    std::vector<std::vector<SurveyItem>> result;
    eachFrame(proxyURL, frames, frameDuration, stop, [&](std::int64_t, const cv::Mat& frame) {
        if (!recognizer)
            recognizer.emplace();
        result.push_back(surveyFrame(*recognizer, frame, regions));
    });
    return result;
}

std::optional<cv::Rect> PanelReader::pixelRect(const NormalizedRect& region, cv::Size frameSize)
{
    if (std::isnan(region.x) || std::isnan(region.y) || std::isnan(region.width) ||
        std::isnan(region.height))
        return std::nullopt;
    const double w = frameSize.width, h = frameSize.height;
    // Clamping in floating point first keeps huge or infinite regions from overflowing an int.
    const double left = std::max(0.0, std::floor(region.x * w));
    const double top = std::max(0.0, std::floor(region.y * h));
    const double right = std::min(w, std::ceil((region.x + region.width) * w));
    const double bottom = std::min(h, std::ceil((region.y + region.height) * h));
    if (!(right > left && bottom > top))
        return std::nullopt;
    const int x = static_cast<int>(left), y = static_cast<int>(top);
    return cv::Rect(x, y, static_cast<int>(right) - x, static_cast<int>(bottom) - y);
}

PanelReader::Recognition PanelReader::strongest(const std::vector<TextRecognizer::Line>& lines)
{
    const TextRecognizer::Line* best = nullptr;
    for (const auto& line : lines)
        if (!best || line.confidence > best->confidence)
            best = &line;
    return best ? Recognition{best->text, best->confidence} : Recognition{};
}

PanelReader::Recognition
PanelReader::readField(TextRecognizer& recognizer, const cv::Mat& frame,
                       const NormalizedRect& field,
                       const std::optional<AnalysisCore::ShotFieldKind>& kind)
{
    const auto rect = pixelRect(field, frame.size());
    if (!rect)
        return {};
    const auto cleared = clearedField(frame(*rect));
    if (!cleared)
        return {};
    const std::string characters = kind ? kind->characters() : std::string();
    const auto readAt = [&](double textHeight) {
        return strongest(recognizer.lines(scaledForReading(*cleared, textHeight).image,
                                          TextRecognizer::Layout::singleBlock, characters));
    };
    // Whether the text is a value of the field's shape as it stands, not only once a letter in it
    // is taken for the digit it resembles (an extra L beside a 1 would then be another 1).
    const auto readsAsValue = [&](const std::string& text) {
        const auto value = kind->parse(text);
        return value && value->normalised == AnalysisCore::replacingCommaWithPoint(
                                                 AnalysisCore::trimmingWhitespace(text));
    };
    const Recognition first = readAt(readingTextHeight);
    if (!kind || readsAsValue(first.text))
        return first;
    // The recogniser now and then misreads a clean value at one scale only (a stray separator
    // beside the point, a 1 taken for an L) and reads it right a few pixels larger or smaller: a
    // value that is no value of its field's shape as read is read again at other text heights
    // before a letter in it is taken for a digit, or the value given up.
    std::optional<Recognition> withLetters;
    if (kind->parse(first.text))
        withLetters = first;
    for (const double textHeight : rereadingTextHeights) {
        Recognition again = readAt(textHeight);
        if (readsAsValue(again.text))
            return again;
        if (!withLetters && kind->parse(again.text))
            withLetters = std::move(again);
    }
    return withLetters.value_or(first);
}

std::vector<PanelReader::SurveyItem>
PanelReader::surveyFrame(TextRecognizer& recognizer, const cv::Mat& frame,
                         const std::vector<NormalizedRect>& regions)
{
    std::vector<SurveyItem> items;
    const double frameW = frame.cols, frameH = frame.rows;
    const double shortSide = std::min(frameW, frameH);
    for (const auto& region : regions) {
        const auto rect = pixelRect(region, frame.size());
        if (!rect)
            continue;
        for (const auto& [box, recognition] :
             recognisedTexts(recognizer, frame(*rect), shortSide)) {
            const NormalizedRect normalised{(rect->x + box.left) / frameW,
                                            (rect->y + box.top) / frameH, box.width() / frameW,
                                            box.height() / frameH};
            items.push_back({recognition.text, normalised, recognition.confidence});
        }
    }
    return items;
}

} // namespace ZuruvEri
