/*
 * Builds session and swing records for tests from the few fields a test cares about, filling the
 * rest with fixed values or nullopt. The two are linked by id alone: a swing names its session
 * through sessionID, and nothing here checks that such a session exists.
 */
#pragma once

#include "SwingModel/Records.h"

#include <optional>
#include <string>

namespace LibraryFixtures {

/// A session record with the given id and title, captured at `capturedAt` when given.
inline SwingModel::SessionRecord session(const std::string& id, const std::string& title,
                                         std::optional<std::string> capturedAt = std::nullopt,
                                         const std::string& createdAt = "2026-05-01T09:00:00.000Z")
{
    // createdAt fills two neighbouring fields, so text that is not a time reaches both.
    return SwingModel::SessionRecord(id, title, "", std::move(capturedAt), "/v.mov", std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     createdAt, createdAt, std::nullopt);
}

/// A swing record of frames start…end at `value`/`timescale` seconds a frame.
inline SwingModel::SwingRecord swing(const std::string& id, const std::string& sessionID,
                                     std::int64_t ordinal, std::int64_t start = 120,
                                     std::int64_t end = 239,
                                     SwingModel::ViewAngle view = SwingModel::ViewAngle::unknown,
                                     std::int64_t value = 1, std::int32_t timescale = 60,
                                     std::optional<std::string> filmstrip = std::nullopt)
{
    // Both ends count, so the default 120…239 is 120 frames, and 1/60 of a second each makes 60
    // fps. The result of make() is dereferenced unchecked: value and timescale must be a pair that
    // FrameDuration accepts.
    return SwingModel::SwingRecord(
        id, sessionID, ordinal, view, start, end,
        *SwingModel::FrameDuration::make(value, timescale),
        *SwingModel::DisplaySize::make(1920, 1080), {1, 0, 0, 1, 0, 0},
        SwingModel::ColorInfo::sdrBT709(), true, "Media/" + id + "/proxy.mov", std::move(filmstrip),
        SwingModel::AnnotationDocument{1, {}}, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, "2026-05-01T09:00:00.000Z",
        "2026-05-01T09:00:00.000Z", std::nullopt);
}

} // namespace LibraryFixtures
