/*
 * Pins down how a shaft placement record is identified, merged, marked as deleted and turned into
 * JSON and back. The identifier ties the tests together: it is built from swing and frame, it
 * makes two copies of one frame replace each other in a merge, and coding leaves it untouched.
 * Successful cases compare whole values or documents, while rejected input goes through
 * expectDecodingFailure with the expected kind, path and message.
 */
#include "SwingModel/ShaftPlacementRecord.h"

#include "DecodingFailure.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using namespace SwingModel;
using SwingModelTest::expectDecodingFailure;

namespace {

using Kind = DecodingError::Kind;

// Used by the record builder and spliced into the expected JSON in CodedForm, so both sides of
// that comparison change together.
const std::string swing = "5B1E2A90-7C3D-4E8F-9A0B-1C2D3E4F5A6B";
const std::string created = "2026-12-01T09:30:00.000Z";
const std::string updated = "2026-12-02T18:05:12.250Z";

// Grip and head are fixed, in that order, so two placements of the same frame can differ only in
// the suggested flag.
ShaftPlacement placement(std::int64_t frame, bool suggested = false)
{
    return {frame, {0.42, 0.55}, {0.61, 0.88}, suggested};
}

ShaftPlacementRecord record(std::int64_t frame, std::optional<Revision> revision = std::nullopt,
                            std::optional<std::string> deletedAt = std::nullopt)
{
    // Members are filled by position. The created and updated times are both strings, so swapping
    // them would still compile and only show up in the coded form.
    return {ShaftPlacementRecord::identity(swing, frame),
            swing,
            placement(frame),
            std::move(revision),
            created,
            updated,
            std::move(deletedAt)};
}

TEST(ShaftPlacementRecord, IdentityIsSwingThenFrameInPlainDecimal)
{
    struct Case {
        std::int64_t frame;
        const char* suffix;
    };
    // Zero and a negative frame show that the number is neither padded nor clamped: -3 ends in
    // ":shaft:-3".
    const Case cases[] = {{42, ":shaft:42"}, {0, ":shaft:0"}, {7, ":shaft:7"}, {-3, ":shaft:-3"}};
    for (const auto& c : cases)
        EXPECT_EQ(ShaftPlacementRecord::identity(swing, c.frame), swing + c.suffix);
    EXPECT_EQ(record(12).id, ShaftPlacementRecord::identity(swing, 12));
}

TEST(ShaftPlacementRecord, OnePlacementPerFrameWhenMerged)
{
    // A second placement on the same frame carries the same identifier and so replaces the first.
    auto first = record(5, Revision{1, "A"});
    auto second = record(5, Revision{2, "A"});
    // Moving the head shows that the placement comes from the copy with counter 2 along with its
    // revision.
    second.placement.head = {0.7, 0.9};
    EXPECT_EQ(first.id, second.id);
    auto merged = LibraryMerge::reconcile(std::vector{first}, std::vector{second});
    // Stops the test here on a wrong size, so merged[0] is not read from an empty vector.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0], second);

    // A record without a revision loses against any copy with one.
    EXPECT_TRUE(LibraryMerge::incoming(std::vector{record(5)}, std::vector{first}).empty());
}

TEST(ShaftPlacementRecord, KeepsAnIdentifierItWasGiven)
{
    // This identifier disagrees with the swing and frame 3. Neither construction nor a JSON round
    // trip may recompute it.
    ShaftPlacementRecord odd{"not-derived", swing,   placement(3), std::nullopt,
                             created,       updated, std::nullopt};
    EXPECT_EQ(odd.id, "not-derived");
    EXPECT_EQ(fromJson<ShaftPlacementRecord>(toJson(odd)).id, "not-derived");
}

TEST(ShaftPlacementRecord, DeletedWhenADeletionTimeIsPresent)
{
    EXPECT_FALSE(isDeleted(record(1)));
    EXPECT_TRUE(isDeleted(record(1, std::nullopt, updated)));
    // Presence alone decides: an empty string is still a value in the optional, so the record
    // counts as deleted.
    EXPECT_TRUE(isDeleted(record(1, std::nullopt, "")));
}

TEST(ShaftPlacement, EqualityIncludesTheSuggestionFlag)
{
    EXPECT_NE(placement(4, true), placement(4, false));
    EXPECT_EQ(placement(4, true), placement(4, true));
}

TEST(ShaftPlacementRecord, CodedForm)
{
    auto bare = record(7);
    // With no revision and no deletion time, both keys are left out instead of being written as
    // null.
    EXPECT_EQ(toJson(bare), Json::parse(R"({"id":")" + swing + R"(:shaft:7","swingID":")" + swing +
                                        R"(","placement":{"frame":7,"grip":{"x":0.42,"y":0.55},
                                            "head":{"x":0.61,"y":0.88},"isSuggested":false},
                                            "createdAt":")" +
                                        created + R"(","updatedAt":")" + updated + R"("})"));
    auto full = record(7, Revision{3, "DEV"}, updated);
    auto json = toJson(full);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    // The expected order is not alphabetical, so this also depends on Json keeping the order in
    // which keys were added.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "revision", "swingID", "placement", "createdAt",
                                              "updatedAt", "deletedAt"}));
    EXPECT_EQ(fromJson<ShaftPlacementRecord>(json), full);
    EXPECT_EQ(fromJson<ShaftPlacementRecord>(toJson(bare)), bare);

    // Starting from the full record, nulling both optional keys must read the same as omitting
    // them, and the unknown key must be ignored. The result therefore equals bare.
    json["revision"] = nullptr;
    json["deletedAt"] = nullptr;
    json["unknown"] = 1;
    EXPECT_EQ(fromJson<ShaftPlacementRecord>(json), bare);
}

TEST(ShaftPlacementRecord, DecodingFailures)
{
    const std::string point = R"({"x":0.1,"y":0.2})";
    // The path names the object that was searched, not the missing key, so it is empty for a key
    // missing at the top level and "grip" in the next case.
    expectDecodingFailure<ShaftPlacement>(
        R"({"frame":1,"grip":)" + point + R"(,"head":)" + point + "}",
        {Kind::keyNotFound, {}, "No value associated with key \"isSuggested\"."});
    expectDecodingFailure<ShaftPlacement>(
        R"({"frame":1,"grip":{"x":0.1},"head":)" + point + R"(,"isSuggested":true})",
        {Kind::keyNotFound, {"grip"}, "No value associated with key \"y\"."});
    // The number 1 is not accepted as true. For a wrong type, the path does include the key
    // itself.
    expectDecodingFailure<ShaftPlacement>(R"({"frame":1,"grip":)" + point + R"(,"head":)" + point +
                                              R"(,"isSuggested":1})",
                                          {Kind::typeMismatch,
                                           {"isSuggested"},
                                           "Expected to decode Bool but found a number instead."});
    expectDecodingFailure<ShaftPlacementRecord>(
        R"({"id":"x","swingID":"s","placement":null,"createdAt":"c","updatedAt":"u"})",
        {Kind::valueNotFound,
         {"placement"},
         "Expected a value for key \"placement\" but found null instead."});
    // An optional revision must be complete once present. The text also lacks placement and both
    // times, so this error appears only if revision is decoded before them.
    expectDecodingFailure<ShaftPlacementRecord>(
        R"({"id":"x","revision":{"counter":1},"swingID":"s"})",
        {Kind::keyNotFound, {"revision"}, "No value associated with key \"device\"."});
}

} // namespace
