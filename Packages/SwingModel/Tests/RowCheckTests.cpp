#include "RowExtremes.h"

#include "SwingModel/JsonCoding.h"
#include "SwingModel/RowCheck.h"

#include <gtest/gtest.h>

using namespace SwingModel;
using RowExtremes::Rows;

namespace {

std::optional<std::string> firstRefusal(const Rows& r)
{
    for (auto refused :
         {RowCheck::refusal(r.session), RowCheck::refusal(r.swing), RowCheck::refusal(r.otherSwing),
          RowCheck::refusal(r.marker), RowCheck::refusal(r.shaft), RowCheck::refusal(r.pose)})
        if (refused)
            return refused;
    return std::nullopt;
}

} // namespace

TEST(RowCheck, RefusesEachExtremeWithItsReason)
{
    for (const auto& c : RowExtremes::cases()) {
        SCOPED_TRACE(c.what);
        // What only a stored row carries is checked on the stored row.
        if (c.stored.empty()) {
            EXPECT_EQ(firstRefusal(RowExtremes::rowsOf(c)), c.refusal);
        }
    }
}

// The limits themselves are a recording's and a swing's own: the last frame any recording can
// hold, a swing's last frame as its impact, and the largest counter pass.
TEST(RowCheck, AcceptsRowsAtTheEdgesOfWhatARecordingHolds)
{
    auto cases = RowExtremes::accepted();
    cases.push_back({"the largest counter on a deleted row",
                     [](Rows& r) {
                         r.marker.revision->counter = RowCheck::maximumRevisionCounter;
                         r.marker.deletedAt = RowExtremes::stamp;
                     },
                     ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstRefusal(RowExtremes::rowsOf(c)), std::nullopt);
    }
}

// A stored row's revision is two columns: both or neither, and the counter as stored.
TEST(RowCheck, ChecksARevisionAsStored)
{
    using Stored = RowCheck::StoredRevision;
    const auto rows = RowExtremes::soundRows();
    const auto device = RowExtremes::device;
    // Checked as stored, whatever reading the row made of it.
    auto marker = rows.marker;
    marker.revision = std::nullopt;
    auto check = [&](const char* what, Stored stored, std::optional<std::string> refusal) {
        SCOPED_TRACE(what);
        EXPECT_EQ(RowCheck::refusal(marker, stored), refusal);
    };
    check("neither", {}, std::nullopt);
    check("both", {7, device}, std::nullopt);
    check("the largest counter", {RowCheck::maximumRevisionCounter, device}, std::nullopt);
    check("a counter alone", {7, std::nullopt},
          "A marker row has a revision counter without a revision device.");
    check("the largest integer alone", {RowExtremes::max, std::nullopt},
          "A marker row has a revision counter without a revision device.");
    check("a device alone", {std::nullopt, device},
          "A marker row has a revision device without a revision counter.");
    check("a counter past the largest", {RowCheck::maximumRevisionCounter + 1, device},
          "A marker row has a revision counter out of range.");
    check("a lower-case device", {7, "de000000-0000-4000-8000-0000000000de"},
          "A marker row has a revision device that is not a UUID.");

    // The identifier still comes first, the row's own fields after.
    auto swing = rows.swing;
    swing.sourceEndFrame = -1;
    EXPECT_EQ(RowCheck::refusal(swing, Stored{}),
              "A swing row has a last frame before its first frame.");
    EXPECT_EQ(RowCheck::refusal(swing, Stored{1, std::nullopt}),
              "A swing row has a revision counter without a revision device.");
    EXPECT_EQ(RowCheck::refusal(rows.session, Stored{1, std::nullopt}),
              "A session row has a revision counter without a revision device.");
    EXPECT_EQ(RowCheck::refusal(rows.shaft, Stored{std::nullopt, device}),
              "A shaft placement row has a revision device without a revision counter.");
}

TEST(RowCheck, TakesOnlyAnUpperCaseUuidAsTheLibrarysDeviceIdentifier)
{
    const std::string refused =
        "The library's device identifier, with which its edits are stamped, is not a UUID.";
    EXPECT_EQ(RowCheck::deviceIdentifierRefusal(RowExtremes::device), std::nullopt);
    for (const auto* id : {"", "not-a-uuid", "de000000-0000-4000-8000-0000000000de",
                           "DE000000-0000-4000-8000-0000000000DE "})
        EXPECT_EQ(RowCheck::deviceIdentifierRefusal(id), refused) << id;
}

// A value of the wrong kind is told by the field the golfer knows; a value deep inside a
// document, by the document.
TEST(RowCheck, TellsAValueOfTheWrongKindByItsField)
{
    using Kind = RowCheck::ValueKind;
    const struct {
        const char* kind;
        const char* field;
        Kind expected;
        const char* sentence;
    } cases[] = {
        {"swing", "sourceStartFrame", Kind::wholeNumber,
         "A swing row's first frame is not a whole number."},
        {"session", "title", Kind::text, "A session row's title is not text."},
        {"swing", "hasAudio", Kind::yesOrNo, "A swing row's sound is not yes or no."},
        {"session", "revision.counter", Kind::wholeNumber,
         "A session row's revision counter is not a whole number."},
        {"shaft placement", "placement.grip.x", Kind::number,
         "A shaft placement row's grip is not a number."},
        {"shaft placement", "placement.frame", Kind::wholeNumber,
         "A shaft placement row's frame is not a whole number."},
        {"swing", "annotations.annotations.Index 0.opacity", Kind::number,
         "A swing row's drawings cannot be read."},
        {"swing", "frameDuration.value", Kind::wholeNumber,
         "A swing row's frame rate cannot be read."},
        {"session", "revision", Kind::document, "A session row's revision cannot be read."},
        {"marker", "somethingNew", Kind::text, "A marker row's somethingNew is not text."},
        {"swing", "impactIsInferred", Kind::yesOrNo,
         "A swing row's inferred-impact mark is not yes or no."},
        {"swing", "annotations.schemaVersion", Kind::wholeNumber,
         "A swing row's drawing format version is not a whole number."},
        {"session", "notes", Kind::text, "A session row's notes are not text."},
        {"pose track", "frames", Kind::text, "A pose track row's poses are not text."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowCheck::wrongKindRefusal(c.kind, c.field, c.expected), c.sentence) << c.field;
}

// A value of the right kind that no row may hold is told by its field too, a value inside a
// document by the document.
TEST(RowCheck, TellsAFlawedValueByItsField)
{
    using Flaw = RowCheck::Flaw;
    const struct {
        const char* kind;
        const char* field;
        Flaw flaw;
        const char* sentence;
    } cases[] = {
        {"session", "title", Flaw::missing, "A session row's title is missing."},
        {"session", "notes", Flaw::missing, "A session row's notes are missing."},
        {"session", "title", Flaw::invalidText, "A session row's title is not valid text."},
        {"swing", "annotations.annotations.Index 0.text", Flaw::invalidText,
         "A swing row's drawings hold text that is not valid."},
        {"shaft placement", "placement.grip.x", Flaw::notFinite,
         "A shaft placement row's grip is not a finite number."},
        {"session", "coaching.summary", Flaw::notFinite,
         "A session row's coaching report holds a number that is not finite."},
        {"swing", "sourceStartFrame", Flaw::outOfRange,
         "A swing row's first frame is out of range."},
        {"swing", "annotations.annotations.Index 0.binding.single.frame", Flaw::outOfRange,
         "A swing row's drawings hold a number out of range."},
        {"session", "notes", Flaw::tooLarge,
         "A session row's notes are larger than a sync can carry."},
        {"swing", "view", Flaw::unreadable, "A swing row's camera view cannot be read."},
        {"swing", "frameDuration.timescale", Flaw::missing,
         "A swing row's frame rate cannot be read."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowCheck::flawRefusal(c.kind, c.field, c.flaw), c.sentence) << c.field;
}

// A row whose JSON form a sync cannot carry is refused by its largest field; one byte less is
// taken.
TEST(RowCheck, TakesARowUpToTheBytesASyncCarries)
{
    auto session = RowExtremes::soundRows().session;
    const auto overhead = encodeJsonText(session).size();
    session.notes = std::string(RowCheck::maximumRowBytes - overhead, 'n');
    EXPECT_EQ(encodeJsonText(session).size(), RowCheck::maximumRowBytes);
    EXPECT_EQ(RowCheck::refusal(session), std::nullopt);
    session.notes.push_back('n');
    EXPECT_EQ(RowCheck::refusal(session),
              "A session row's notes are larger than a sync can carry.");
    // A character that JSON escapes counts as its escape.
    session.notes = std::string((RowCheck::maximumRowBytes - overhead) / 6 + 1, '\x01');
    EXPECT_EQ(RowCheck::refusal(session),
              "A session row's notes are larger than a sync can carry.");
}

// A pose's number is stored in the fewest digits that read back the same: none is wider than
// the bound on a pose frame takes, and the widest fill it exactly.
TEST(RowCheck, APoseNumberTakesNoMoreThanItsWidest)
{
    const double numbers[] = {-2.2250738585072014e-308, -1.7976931348623157e+308,
                              -1.2345678901234567e-300, -0.00012345678901234567,
                              -123456789012345.67,      -4.9406564584124654e-324,
                              0.10000000149011612,      -1e+300};
    std::size_t widest = 0;
    for (double number : numbers)
        widest = std::max(widest, encodeJsonText(number).size());
    EXPECT_EQ(widest, RowCheck::widestPoseNumberBytes);
    EXPECT_EQ(encodeJsonText(-2.2250738585072014e-308), "-2.2250738585072014e-308");
}
