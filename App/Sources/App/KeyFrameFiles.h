#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace App {

/// Where a key-frame still is written: one JPEG per still, named after its positions.
namespace KeyFrameFiles {

/// The title in lower case with spaces turned into "-" and commas dropped:
/// "Lead arm parallel, back" gives "lead-arm-parallel-back".
std::string slug(const std::string& title);

/// label + "-" + slug + "-frame" + frame + ".jpg", made safe as one file name: a "/" (as in the
/// label "P5/P6") becomes "-", so the still lands in the chosen folder instead of a sub-folder
/// that does not exist, and leading dots are dropped, so no still is hidden or names a parent.
std::string fileName(const std::string& label, const std::string& title, std::int64_t frame);

/// The folder joined with the name, when the result lies directly inside the folder; nothing
/// otherwise.
std::optional<std::filesystem::path> destination(const std::filesystem::path& folder,
                                                 const std::string& name);

} // namespace KeyFrameFiles

} // namespace App
