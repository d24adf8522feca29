#pragma once

#include <QColor>

#include <optional>
#include <string_view>

namespace OverlayKit {

/// The colour of a stored colour text: an optional "#" and exactly eight hexadecimal digits,
/// red, green, blue and opacity, in sRGB. Nothing for any other text. (QColor would read eight
/// digits as opacity first.)
std::optional<QColor> colorFromHexRGBA(std::string_view text);

/// `color` with its opacity multiplied by `opacity`, which is held to 0…1 (not a number: 0).
QColor withOpacity(QColor color, double opacity);

} // namespace OverlayKit
