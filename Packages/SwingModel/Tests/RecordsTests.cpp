/*
 * Checks that session, swing and marker records keep their fields, key order and failures when
 * written as JSON and read back, and that frame counts, deletion, equality and merging follow from
 * those fields. The builders come in pairs: a bare record with its optional fields empty and a
 * full one with them set, and most tests change one field of such a record. They share fixed
 * identifiers and times, so two calls of a builder give equal records and any difference a test
 * finds is the one it made.
 */
#include "SwingModel/Records.h"
#include "SwingModel/SwingModel.h"

#include "DecodingFailure.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace SwingModel;
using SwingModelTest::expectDecodingFailure;

namespace {

using Kind = DecodingError::Kind;

const std::string sessionID = "1C0FFEE0-0000-4000-8000-000000000001";
const std::string swingID = "5B1E2A90-7C3D-4E8F-9A0B-1C2D3E4F5A6B";
// The two times must differ: a swap of creation and update time in coding would otherwise go
// unnoticed, and the equality test relies on one replacing the other.
const std::string created = "2026-12-01T09:30:00.000Z";
const std::string updated = "2026-12-02T18:05:12.250Z";

// Values are given by position, and several neighbours share a type, so a field added or moved in
// the record can shift them without a compile error. The last empty one is the deletion time; the
// revision is not among them and stays empty.
SessionRecord bareSession()
{
    return {sessionID,    "Range, Tuesday", "",           std::nullopt, "/videos/range.mov",
            std::nullopt, std::nullopt,     std::nullopt, std::nullopt, std::nullopt,
            created,      updated,          std::nullopt};
}

SessionRecord fullSession()
{
    // The results of make are dereferenced without a check, here and in the swing below, so the
    // numbers passed must be ones it accepts: positive sizes and durations.
    SimField field{"F-1", "Ball speed", "mph", SimFieldKind::decimal({2, 3}, 1),
                   NormalizedRect{0.6, 0.1, 0.1, 0.05}};
    SessionRecord s(sessionID, "Range, Tuesday", "Worked on tempo.", created, "/videos/range.mov",
                    "Ym9va21hcms=",
                    SourceFingerprint{1'000'000, 300, *FrameDuration::make(1001, 30000),
                                      *DisplaySize::make(1920, 1080)},
                    -2, SimProfile("Range, Tuesday", *DisplaySize::make(1920, 1080), {field}),
                    CoachingReport{1, "model-x", "Solid.", {}, updated}, created, updated, updated);
    // Assigned last, yet expected as the second key: the written order follows the record's
    // fields, not the order in which they were set.
    s.revision = Revision{4, "DEVICE-A"};
    return s;
}

// The frames 120 to 179 lie in the source video and count both ends, which makes 60. The single
// empty value after the proxy path is the filmstrip path; the six after the annotations run from
// the detected impact frame to the coaching report, and the last is the deletion time.
SwingRecord bareSwing()
{
    return {swingID,
            sessionID,
            0,
            ViewAngle::faceOn,
            120,
            179,
            *FrameDuration::make(1, 240),
            *DisplaySize::make(1080, 1920),
            {1, 0, 0, 1, 0, 0},
            ColorInfo::sdrBT709(),
            true,
            "Media/" + swingID + "/proxy.mov",
            std::nullopt,
            AnnotationDocument{SchemaVersion::current, {}},
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            created,
            updated,
            std::nullopt};
}

// Starts from the bare swing, so identifiers, frames and sizes are the same in both and only the
// optional fields and the annotations differ.
SwingRecord fullSwing()
{
    auto s = bareSwing();
    s.revision = Revision{9, "DEVICE-B"};
    s.filmstripPath = "Media/" + swingID + "/filmstrip.heic";
    Annotation line;
    line.id = "A-1";
    line.kind = Annotation::Kind::line;
    line.points = {{0.1, 0.2}, {0.3, 0.4}};
    line.style = Annotation::Style::defaultStyle();
    line.binding = Annotation::Binding::single(30);
    line.opacity = 1;
    s.annotations.annotations = {line};
    s.impactDetectedFrame = 30;
    // False is a value that is present, so its key must still be written. Only an empty optional
    // leaves its key out.
    s.impactSoundsLikeContact = false;
    s.impactIsInferred = true;
    s.club = Club::sevenIron;
    s.shotData = ShotData::unattributed(ShotData::Attribution::Reason::noSuccessor);
    s.coaching = CoachingReport{1, "model-x", "Fine.", {}, updated};
    // Makes this swing a deleted one, which the deletion and merge tests depend on.
    s.deletedAt = updated;
    return s;
}

MarkerRecord marker()
{
    return {"M-1", swingID, 30, "Impact", created, updated, std::nullopt};
}

// Returns the keys in the order the object yields them. The expected lists are not alphabetical,
// so the comparisons hold only while Json keeps keys in the order they were written.
std::vector<std::string> keys(const Json& object)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items())
        out.push_back(key);
    return out;
}

using Keys = std::vector<std::string>;

TEST(Records, RequiredFieldsOnlyWriteRequiredKeys)
{
    // An empty optional leaves no key at all, not a key with null. The exact lists also catch a
    // new field that is written when it should be absent.
    EXPECT_EQ(keys(toJson(bareSession())),
              (Keys{"id", "title", "notes", "sourceVideoPath", "createdAt", "updatedAt"}));
    EXPECT_EQ(keys(toJson(bareSwing())),
              (Keys{"id", "sessionID", "ordinal", "view", "sourceStartFrame", "sourceEndFrame",
                    "frameDuration", "displaySize", "preferredTransform", "color", "hasAudio",
                    "proxyPath", "annotations", "createdAt", "updatedAt"}));
    EXPECT_EQ(keys(toJson(marker())),
              (Keys{"id", "swingID", "frame", "label", "createdAt", "updatedAt"}));
    EXPECT_EQ(fromJson<SessionRecord>(toJson(bareSession())), bareSession());
    EXPECT_EQ(fromJson<SwingRecord>(toJson(bareSwing())), bareSwing());
    EXPECT_EQ(fromJson<MarkerRecord>(toJson(marker())), marker());
}

TEST(Records, EveryFieldWrittenInFieldOrderAndReadBack)
{
    // When a field is added to a record, it needs a value in the full builder and a key here at
    // its place in the order; otherwise the round trip below says nothing about it.
    EXPECT_EQ(keys(toJson(fullSession())),
              (Keys{"id", "revision", "title", "notes", "capturedAt", "sourceVideoPath",
                    "sourceBookmark", "sourceFingerprint", "impactOffsetFrames", "simProfile",
                    "coaching", "createdAt", "updatedAt", "deletedAt"}));
    EXPECT_EQ(keys(toJson(fullSwing())), (Keys{"id",
                                               "revision",
                                               "sessionID",
                                               "ordinal",
                                               "view",
                                               "sourceStartFrame",
                                               "sourceEndFrame",
                                               "frameDuration",
                                               "displaySize",
                                               "preferredTransform",
                                               "color",
                                               "hasAudio",
                                               "proxyPath",
                                               "filmstripPath",
                                               "annotations",
                                               "impactDetectedFrame",
                                               "impactSoundsLikeContact",
                                               "impactIsInferred",
                                               "club",
                                               "shotData",
                                               "coaching",
                                               "createdAt",
                                               "updatedAt",
                                               "deletedAt"}));
    auto m = marker();
    m.revision = Revision{2, "DEVICE-A"};
    m.deletedAt = "";
    EXPECT_EQ(keys(toJson(m)), (Keys{"id", "revision", "swingID", "frame", "label", "createdAt",
                                     "updatedAt", "deletedAt"}));

    // Comparing whole records catches a value that is written but not read back, which the key
    // lists alone would miss.
    EXPECT_EQ(fromJson<SessionRecord>(toJson(fullSession())), fullSession());
    EXPECT_EQ(fromJson<SwingRecord>(toJson(fullSwing())), fullSwing());
    EXPECT_EQ(fromJson<MarkerRecord>(toJson(m)), m);
}

TEST(Records, NestedValuesAreJsonNotText)
{
    auto swing = toJson(fullSwing());
    EXPECT_EQ(swing["view"], "faceOn");
    // Taken from rawValue, so this checks that the club is coded by its raw value without fixing
    // its spelling here.
    EXPECT_EQ(swing["club"], std::string(rawValue(Club::sevenIron)));
    EXPECT_EQ(swing["frameDuration"], Json::parse(R"({"value":1,"timescale":240})"));
    EXPECT_EQ(swing["displaySize"], Json::parse(R"({"width":1080,"height":1920})"));
    EXPECT_EQ(swing["preferredTransform"], Json::parse("[1,0,0,1,0,0]"));
    EXPECT_EQ(swing["revision"], Json::parse(R"({"counter":9,"device":"DEVICE-B"})"));
    // A swing without a shot still writes an empty list of readings, and the reason is nested
    // under "none" as an object of its own.
    EXPECT_EQ(swing["shotData"],
              Json::parse(R"({"readings":[],"attribution":{"none":{"reason":"noSuccessor"}}})"));
    // Would fail if the annotations were stored as a string holding encoded JSON, even if that
    // string read back correctly.
    EXPECT_TRUE(swing["annotations"].is_object());
    auto session = toJson(fullSession());
    EXPECT_TRUE(session["sourceFingerprint"].is_object());
    EXPECT_TRUE(session["simProfile"].is_object());
    EXPECT_TRUE(session["coaching"].is_object());
}

TEST(Records, NullOptionalsReadAsAbsentAndUnknownKeysAreIgnored)
{
    auto json = toJson(marker());
    // Null is accepted for an optional field and means the same as a missing key. For a required
    // field it is a failure, as the decoding failures show with the proxy path and the title.
    json["revision"] = nullptr;
    json["deletedAt"] = nullptr;
    json["colour"] = "red";
    auto read = fromJson<MarkerRecord>(json);
    EXPECT_EQ(read.revision, std::nullopt);
    EXPECT_FALSE(isDeleted(read));
    // Neither the nulls nor the unknown "colour" come back when the record is written again, so a
    // record passed through this type loses keys the type does not know.
    EXPECT_EQ(keys(toJson(read)),
              (Keys{"id", "swingID", "frame", "label", "createdAt", "updatedAt"}));

    auto swing = toJson(bareSwing());
    // Four numbers instead of the usual six are read as they stand. Decoding does not check the
    // length, so code that uses the transform cannot count on six.
    swing["preferredTransform"] = Json::parse("[1,0,0,1]");
    EXPECT_EQ(fromJson<SwingRecord>(swing).preferredTransform, (std::vector<double>{1, 0, 0, 1}));
}

TEST(Records, DecodingFailures)
{
    // Changes one key of a valid swing, so the failure can only come from that key. A discarded
    // value means that the key is to be erased; null cannot serve for that, since a null value is
    // a case of its own.
    auto swingWith = [](const char* key, Json value) {
        auto json = toJson(bareSwing());
        if (value.is_discarded())
            json.erase(key);
        else
            json[key] = std::move(value);
        return json.dump();
    };
    const Json removed(Json::value_t::discarded);
    expectDecodingFailure<SwingRecord>(
        swingWith("hasAudio", removed),
        {Kind::keyNotFound, {}, "No value associated with key \"hasAudio\"."});
    expectDecodingFailure<SwingRecord>(
        swingWith("ordinal", "0"),
        {Kind::typeMismatch, {"ordinal"}, "Expected to decode Int64 but found a string instead."});
    expectDecodingFailure<SwingRecord>(
        swingWith("proxyPath", nullptr),
        {Kind::valueNotFound,
         {"proxyPath"},
         "Expected a value for key \"proxyPath\" but found null instead."});
    // The value is a well-formed integer, so decoding gets as far as the rule that a duration is
    // positive. The message gives both numbers, and the path points at "value" inside the
    // duration.
    expectDecodingFailure<SwingRecord>(
        swingWith("frameDuration", Json::parse(R"({"value":0,"timescale":600})")),
        {Kind::dataCorrupted,
         {"frameDuration", "value"},
         "frame duration requires positive value and timescale, got 0/600"});
    // The path ends in "width" although the height is the zero here: the size is judged as a whole
    // and reported at that key, with both numbers in the message.
    expectDecodingFailure<SwingRecord>(
        swingWith("displaySize", Json::parse(R"({"width":1920,"height":0})")),
        {Kind::dataCorrupted,
         {"displaySize", "width"},
         "display size must be positive, got 1920x0"});
    expectDecodingFailure<SwingRecord>(
        swingWith("view", "side"), {Kind::dataCorrupted,
                                    {"view"},
                                    "Cannot initialize ViewAngle from invalid String value side"});
    // A number is not taken for a Bool, not even 1 for true.
    expectDecodingFailure<SwingRecord>(swingWith("impactIsInferred", 1),
                                       {Kind::typeMismatch,
                                        {"impactIsInferred"},
                                        "Expected to decode Bool but found a number instead."});

    auto session = toJson(bareSession());
    session["title"] = nullptr;
    expectDecodingFailure<SessionRecord>(
        session.dump(), {Kind::valueNotFound,
                         {"title"},
                         "Expected a value for key \"title\" but found null instead."});
    expectDecodingFailure<MarkerRecord>(
        R"({"id":"M","swingID":"S","frame":1,"label":"Impact","createdAt":"c"})",
        {Kind::keyNotFound, {}, "No value associated with key \"updatedAt\"."});
}

TEST(Records, FrameCountAndDeletion)
{
    struct Case {
        std::int64_t start, end, count;
    };
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // Frames from a damaged or synced record can lie anywhere: counts stop at the range's ends.
    for (const auto& c : {Case{120, 179, 60}, Case{5, 5, 1}, Case{5, 4, 0}, Case{5, 2, -2},
                          Case{0, most, most}, Case{least, most, most}, Case{-1, most, most},
                          Case{most, least, least + 1}, Case{1, least, least + 1}}) {
        // Both ends count, so 120 to 179 is 179 - 120 + 1 = 60, and an end before the start is not
        // raised to zero: 5 to 2 gives -2. The extremes fit a difference that is limited first and
        // then has one added: from 1 to the least value the difference would pass the lower end,
        // stops at least, and gives least + 1.
        auto s = bareSwing();
        s.sourceStartFrame = c.start;
        s.sourceEndFrame = c.end;
        EXPECT_EQ(s.frameCount(), c.count) << c.start << "..." << c.end;
    }
    // The builder leaves the deletion time empty, so the marker is not deleted until a value is
    // put there. No other field takes part.
    auto m = marker();
    EXPECT_FALSE(isDeleted(m));
    m.deletedAt = "";
    EXPECT_TRUE(isDeleted(m));
    EXPECT_TRUE(isDeleted(fullSwing()));
    EXPECT_FALSE(isDeleted(bareSession()));
}

TEST(Records, EqualityCoversRevisionAndUpdateTime)
{
    auto a = marker();
    auto b = a;
    // Creation time stands in as a different update time; nothing else differs between the two
    // markers.
    b.updatedAt = created;
    EXPECT_NE(a, b);
    // Restores equality first, so that the revision is the only difference in the next comparison.
    b = a;
    b.revision = Revision::first("DEVICE-A");
    EXPECT_NE(a, b);
    auto s = bareSwing();
    // Only the annotations are taken from the full swing, which shows that equality reaches into
    // the nested document.
    s.annotations.annotations = fullSwing().annotations.annotations;
    EXPECT_NE(s, bareSwing());
}

TEST(Records, FreshRecordsHaveNoRevision)
{
    // A record built from its fields carries no revision until one is assigned, so code that
    // compares revisions has to handle a record without one.
    EXPECT_EQ(bareSession().revision, std::nullopt);
    EXPECT_EQ(bareSwing().revision, std::nullopt);
    EXPECT_EQ(marker().revision, std::nullopt);
}

TEST(Records, MergeAsSyncedRecords)
{
    // Both records have the same identifier and so are two states of one swing. The incoming one
    // has counter 9 against the local 6, so it is the one that comes through, and its deletion
    // comes with it. The same check shows that a SwingRecord can be passed to the merge as it is.
    auto local = bareSwing();
    local.revision = Revision{6, "DEVICE-A"};
    auto incoming = fullSwing(); // deleted, revision 9
    auto kept = LibraryMerge::incoming(std::vector{incoming}, std::vector{local});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(isDeleted(kept[0]));
}

} // namespace
