/*
 * Builds swing and session records from a few arguments and fixed filler for everything else, so a
 * test names just the values its screen depends on. The two functions share no state and return by
 * value. A swing carries the id of its session, "S" unless told otherwise, so a test that needs
 * the pair to match passes the same id to both.
 */
#pragma once

// Swing and session records for the screens' tests and pictures: only the fields a screen reads
// differ.

#include "SwingModel/Records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ScreenTest {

inline SwingModel::SwingRecord swingRecord(std::string id, std::int64_t ordinal,
                                           std::int64_t frames, std::int32_t framesPerSecond = 240,
                                           bool hasAudio = true,
                                           std::optional<SwingModel::Club> club = std::nullopt,
                                           std::optional<std::int64_t> impact = 40,
                                           std::string sessionID = "S")
{
    // The range counts both ends, so 61 frames run from 100 to 160. The rate must be one
    // FrameDuration::make accepts, as its result is dereferenced directly.
    SwingModel::SwingRecord swing(
        std::move(id), std::move(sessionID), ordinal, SwingModel::ViewAngle::faceOn, 100,
        100 + frames - 1, *SwingModel::FrameDuration::make(1, framesPerSecond),
        *SwingModel::DisplaySize::make(1920, 1080), {1, 0, 0, 1, 0, 0},
        SwingModel::ColorInfo::sdrBT709(), hasAudio, "Media/proxy.mov", std::nullopt,
        SwingModel::AnnotationDocument{1, {}}, impact, std::nullopt, std::nullopt, club,
        std::nullopt, std::nullopt, "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z",
        std::nullopt);
    return swing;
}

inline SwingModel::SessionRecord sessionRecord(std::string id, std::string title)
{
    return {std::move(id),
            std::move(title),
            "",
            std::nullopt,
            "/v.mov",
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            "2026-01-01T00:00:00.000Z",
            "2026-01-01T00:00:00.000Z",
            std::nullopt};
}

} // namespace ScreenTest
