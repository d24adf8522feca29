/*
 * Reads stored colour texts into QColor and scales a colour's opacity, with two stateless
 * functions that tolerate malformed input.
 */
#include "OverlayKit/HexColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OverlayKit {

std::optional<QColor> colorFromHexRGBA(std::string_view text)
{
    if (text.starts_with('#'))
        text.remove_prefix(1);
    if (text.size() != 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Eight digits of four bits fill the 32 bits exactly: FF8000C0 ends as red 255, green 128,
        // blue 0, opacity 192.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return QColor(static_cast<int>(value >> 24 & 0xFF), static_cast<int>(value >> 16 & 0xFF),
                  static_cast<int>(value >> 8 & 0xFF), static_cast<int>(value & 0xFF));
}

QColor withOpacity(QColor color, double opacity)
{
    // NaN is caught first because `std::clamp` would hand it through.
    const double held = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    color.setAlphaF(static_cast<float>(color.alphaF() * held));
    return color;
}

} // namespace OverlayKit
