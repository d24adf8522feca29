#pragma once

#include "App/AppEnvironment.h"
#include "ReviewUI/ComparisonView.h"
#include "SwingModel/Records.h"

#include <optional>
#include <string>

namespace App {

/// Turns a swing record into one side of the comparison screen, from whatever the library holds
/// now. Nothing of it is stored.
namespace ComparisonBuilder {

/// Reads the swing's trusted pose track (smoothed) and its first "Impact" marker, and finds its
/// key positions when it has both. Never throws: a failing read counts as an absent value. Reads
/// the database on the calling thread.
ReviewUI::ComparisonSide side(const SwingModel::SwingRecord& swing,
                              const std::optional<std::string>& sessionTitle,
                              const AppEnvironment& environment);

} // namespace ComparisonBuilder
} // namespace App
