#pragma once

#include <string>
#include <string_view>

namespace SwingModel {

/// Identifiers of records, media folders and libraries.
struct Uuid {
    /// A new random (version 4) UUID as upper-case text: 8-4-4-4-12 hexadecimal digits.
    static std::string random();
    /// Whether a text has that exact form (upper-case digits only).
    static bool isUpperCaseText(std::string_view text);
};

} // namespace SwingModel
