/*
 * Builds the inputs that coaching tests share: a small fault library, the JSON text of a service
 * reply, and a swing record. A block from toolUse can be placed in the content handed to
 * messageReply, which wraps it in the message envelope and serialises it. Nothing is shared
 * between calls, so a test may change what it gets.
 */
#pragma once

#include "Coaching/FaultLibrary.h"
#include "SwingModel/Records.h"

#include <nlohmann/json.hpp>

#include <string>

namespace CoachingTest {

/// Three faults: one seen only down the line, one only face on, one from both.
inline Coaching::FaultLibrary threeFaults()
{
    // Tests index into this list, so order and gaps matter: the first fault has neither link nor
    // guides, the second has both, and the third has no positions.
    return {3,
            {{"early_extension",
              "Early extension",
              {"p6", "p7"},
              {"dtl"},
              "Hips move towards the ball",
              "Chair drill",
              std::nullopt,
              {}},
             {"sway",
              "Sway",
              {"p2"},
              {"faceOn"},
              "Hips slide away",
              "Stick drill",
              "https://example.invalid/sway",
              {"trail hip"}},
             {"head_movement",
              "Head moving",
              {},
              {"dtl", "faceOn"},
              "Head leaves its place",
              "Grip on the head",
              std::nullopt,
              {}}}};
}

/// A successful reply whose content is the given blocks.
inline std::string messageReply(const nlohmann::json& content,
                                const nlohmann::json& stopReason = "tool_use")
{
    nlohmann::json reply{{"id", "msg_01"},
                         {"type", "message"},
                         {"role", "assistant"},
                         {"model", "claude-opus-5"},
                         {"content", content}};
    // A null stop reason leaves the key out altogether, instead of writing it with a null value.
    if (!stopReason.is_null())
        reply["stop_reason"] = stopReason;
    return reply.dump();
}

// Returns a single block, with `input` nested as JSON and not as quoted text.
inline nlohmann::json toolUse(const nlohmann::json& input, const std::string& name = "report_swing")
{
    return {{"type", "tool_use"}, {"id", "toolu_01"}, {"name", name}, {"input", input}};
}

/// A swing with only what the coaching facts read set.
inline SwingModel::SwingRecord swing(SwingModel::ViewAngle view, std::int64_t frameValue,
                                     std::int32_t timescale,
                                     std::optional<SwingModel::Club> club = std::nullopt,
                                     std::optional<SwingModel::ShotData> shotData = std::nullopt)
{
    // The results of both make calls are dereferenced unchecked, so frameValue and timescale must
    // form a duration that make accepts.
    return SwingModel::SwingRecord(
        "SWING-1", "SESSION-1", 0, view, 0, 99,
        *SwingModel::FrameDuration::make(frameValue, timescale),
        *SwingModel::DisplaySize::make(1920, 1080), {1, 0, 0, 1, 0, 0},
        SwingModel::ColorInfo::sdrBT709(), false, "Media/SWING-1/proxy.mov", std::nullopt,
        SwingModel::AnnotationDocument{1, {}}, std::nullopt, std::nullopt, std::nullopt, club,
        std::move(shotData), std::nullopt, "2026-05-01T09:00:00.000Z", "2026-05-01T09:00:00.000Z",
        std::nullopt);
}

} // namespace CoachingTest
