#pragma once

#include "OverlayKit/OverlayItem.h"

#include <QFont>

namespace OverlayKit {

/// The typeface of the drawings' texts: DejaVu Sans from the Debian package the set-up
/// installs, loaded from its file so that pictures come out the same on every machine whatever
/// fonts it has. Sizes are in pixels, independent of the screen's resolution. Needs a
/// QGuiApplication; loads the file once, safely from any thread.
QFont overlayFont(OverlayFont font);

} // namespace OverlayKit
