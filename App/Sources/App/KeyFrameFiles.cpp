/*
 * Builds a still's file name from its label, title and frame, and joins it to a folder only if it
 * is a plain name.
 */
#include "App/KeyFrameFiles.h"

namespace App::KeyFrameFiles {

std::string slug(const std::string& title)
{
    std::string out;
    out.reserve(title.size());
    for (char c : title) {
        if (c == ',')
            continue;
        // Only ASCII capitals are lowered; other bytes, such as those of UTF-8 letters, pass
        // through unchanged.
        if (c == ' ')
            out += '-';
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else
            out += c;
    }
    return out;
}

std::string fileName(const std::string& label, const std::string& title, std::int64_t frame)
{
    std::string name = label + "-" + slug(title) + "-frame" + std::to_string(frame) + ".jpg";
    std::string safe;
    safe.reserve(name.size());
    for (char c : name) {
        if (c == '/')
            safe += '-';
        else if (c != '\0')
            safe += c;
    }
    // Label ".P1" and title "Top" at frame 12 give "P1-top-frame12.jpg".
    auto firstKept = safe.find_first_not_of('.');
    return firstKept == std::string::npos ? std::string() : safe.substr(firstKept);
}

std::optional<std::filesystem::path> destination(const std::filesystem::path& folder,
                                                 const std::string& name)
{
    std::filesystem::path relative(name);
    // A rooted name must be refused before the join, because operator/ would let it replace the
    // folder.
    if (name.empty() || relative.has_root_path() || relative.has_parent_path() || name == "." ||
        name == "..")
        return std::nullopt;
    return folder / relative;
}

} // namespace App::KeyFrameFiles
