/*
 * Turns a byte count into short text by dividing by 1000 until the rounded value drops below 1000
 * or the units run out.
 */
#include "ReviewUI/ByteCount.h"

#include <array>
#include <cmath>

namespace ReviewUI {

QString fileSizeText(std::int64_t bytes)
{
    if (bytes <= 0)
        return "Zero KB";
    if (bytes < 1000)
        return QString::number(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr std::array units = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded first, so 999,999 bytes reads "1 MB" rather than "1,000 KB".
    const auto rounded = [&](double v) {
        return unit == 0 ? std::round(v) : std::round(v * 10) / 10;
    };
    while (unit + 1 < units.size() && rounded(value) >= 1000) {
        value /= 1000.0;
        ++unit;
    }
    // The decimal is dropped when it would be zero: 1,250,000 bytes reads "1.3 MB", 2,000,000
    // reads "2 MB", and 1,500 reads "2 KB".
    const int decimals = unit == 0 || rounded(value) == std::floor(rounded(value)) ? 0 : 1;
    return QString::number(rounded(value), 'f', decimals) + " " + units[unit];
}

} // namespace ReviewUI
