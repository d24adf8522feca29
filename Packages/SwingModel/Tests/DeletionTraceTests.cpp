#include "SwingModel/DeletionTrace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using SwingModel::DeletionTrace::Trace;

namespace {
const std::string swing = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const std::string session = "1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9";
} // namespace

// A trace names the swing, and the session when the golfer deleted the whole session; the name
// an earlier version wrote for a swing alone reads as before. Anything else in the media
// folder is no trace, however close its name comes.
TEST(DeletionTrace, ANameTellsTheSwingAndTheSessionDeletedWithItOrIsNoTrace)
{
    const struct {
        std::string name;
        std::optional<Trace> trace;
    } cases[] = {
        {swing + ".deleted", Trace{swing, ""}},
        {swing + "." + session + ".deleted", Trace{swing, session}},
        {swing, std::nullopt},
        {".deleted", std::nullopt},
        {swing + "..deleted", std::nullopt},
        {swing + "." + session, std::nullopt},
        {swing + ".deleted.deleted", std::nullopt},
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.deleted", std::nullopt},
        {swing + ".1f2e3d4c-5b6a-4978-8695-a4b3c2d1e0f9.deleted", std::nullopt},
        {swing + "." + session + "." + session + ".deleted", std::nullopt},
        {"." + session + ".deleted", std::nullopt},
        {"../" + swing + ".deleted", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SwingModel::DeletionTrace::parse(c.name), c.trace);
        EXPECT_EQ(SwingModel::DeletionTrace::swingOf(c.name),
                  c.trace ? std::optional(c.trace->swingID) : std::nullopt);
        if (c.trace) {
            EXPECT_EQ(SwingModel::DeletionTrace::folderName(c.trace->swingID, c.trace->sessionID),
                      c.name);
        }
    }
    EXPECT_EQ(SwingModel::DeletionTrace::folderName(swing), swing + ".deleted");
}
