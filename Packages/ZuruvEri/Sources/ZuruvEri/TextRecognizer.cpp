#include "ZuruvEri/TextRecognizer.h"

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

namespace ZuruvEri {

namespace {

std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!s.empty() && isSpace(s.back()))
        s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && isSpace(s[start]))
        ++start;
    return s.substr(start);
}

// The engine opens an OpenMP team for every step of its line recogniser. On crops as small as
// a screen field, waking and joining the team costs several times the work itself, and far more
// on a busy machine, so its parallel regions are made to run on the calling thread. Looked up at
// run time because the engine may be built without OpenMP; nothing else here uses OpenMP.
void runEngineSerially()
{
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}

} // namespace

TextRecognizer::TextRecognizer() : api_(std::make_unique<tesseract::TessBaseAPI>())
{
    runEngineSerially();
    // Numbers on a screen are not words: the dictionaries would only pull digits towards them.
    const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg", "debug_file"};
    const std::vector<std::string> values = {"0", "0", "/dev/null"};
    if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
        0)
        throw Unavailable("Text recognition is not available: the English language data for "
                          "the text recogniser could not be loaded.");
}

TextRecognizer::~TextRecognizer()
{
    api_->End();
}

std::vector<TextRecognizer::Line> TextRecognizer::lines(const cv::Mat& image, Layout layout,
                                                        std::string_view characters)
{
    if (image.empty() || image.depth() != CV_8U)
        return {};
    // Again here: the setting may belong to the calling thread rather than the process.
    runEngineSerially();
    cv::Mat grey;
    switch (image.channels()) {
    case 1:
        grey = image;
        break;
    case 3:
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        break;
    case 4:
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
        break;
    default:
        return {};
    }
    api_->SetPageSegMode(layout == Layout::sparseText ? tesseract::PSM_SPARSE_TEXT
                                                      : tesseract::PSM_SINGLE_BLOCK);
    // Set on every call: the engine keeps it, and the next image may be of any text.
    api_->SetVariable("tessedit_char_whitelist", std::string(characters).c_str());
    api_->SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
    // Without a resolution the engine guesses one and says so on stderr.
    api_->SetSourceResolution(300);
    std::vector<Line> result;
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        return result;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it) {
        constexpr auto level = tesseract::RIL_TEXTLINE;
        do {
            if (it->Empty(level))
                continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(level));
            Line line;
            line.text = trimmed(text.get());
            if (line.text.empty())
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(level, &left, &top, &right, &bottom))
                continue;
            line.box = cv::Rect(left, top, right - left, bottom - top);
            line.confidence =
                std::clamp(static_cast<double>(it->Confidence(level)) / 100, 0.0, 1.0);
            result.push_back(std::move(line));
        } while (it->Next(level));
    }
    api_->Clear();
    return result;
}

} // namespace ZuruvEri
