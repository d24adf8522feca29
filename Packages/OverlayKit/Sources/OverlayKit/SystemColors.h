#pragma once

#include <QColor>

namespace OverlayKit {

/// The fixed colours of the drawings over the (dark) video, bright enough to read on it.
namespace SystemColors {

/// Pose skeletons.
inline QColor cyan()
{
    return QColor(0x64, 0xD2, 0xFF);
}
/// Club shafts and the swing plane.
inline QColor orange()
{
    return QColor(0xFF, 0x9F, 0x0A);
}
/// Simulator screen fields.
inline QColor green()
{
    return QColor(0x30, 0xD1, 0x58);
}
/// Annotations whose colour text cannot be read.
inline QColor yellow()
{
    return QColor(0xFF, 0xD6, 0x0A);
}

} // namespace SystemColors

} // namespace OverlayKit
