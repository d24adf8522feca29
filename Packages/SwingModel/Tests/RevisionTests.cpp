/*
 * Checks how revisions are counted, compared and coded, and how two lists of records are merged by
 * them. Small helpers build revisions and minimal records. The list-merging tests run tables of
 * cases through LibraryMerge and compare the tags that come out, so both the copy chosen and the
 * order of the result are checked. The tests share nothing but constants and helpers without
 * state, so they can run in any order.
 */
#include "SwingModel/JsonCoding.h"
#include "SwingModel/Revision.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include <list>

using namespace SwingModel;

namespace {

/// The smallest record that can be merged; `tag` tells copies of one identifier apart.
struct Copy {
    // Copies with the same identifier compete with each other, and merged lists come out sorted by
    // it as text.
    std::string id;
    // A copy without a revision loses to one with a revision, and ties with another that has none.
    std::optional<Revision> revision;
    // Set in a few cases to show that a deletion neither helps nor hinders a copy.
    std::optional<std::string> deletedAt;
    std::string tag;

    bool operator==(const Copy&) const = default;
};
// Stops the build, rather than a test, if the record no longer meets what merging asks of it.
static_assert(Syncable<Copy>);

// A sorts before B, since "0" comes before "7". The cases with equal counters rely on this: there
// the revision from B is the greater.
const std::string A = "0A3C5E1B-0000-4000-8000-000000000001";
const std::string B = "7F0C5E1B-0000-4000-8000-000000000002";

Revision rev(std::int64_t counter, const std::string& device)
{
    return {counter, device};
}

// The deletion comes last here, so that most cases can leave it out.
Copy copy(std::string id, std::optional<Revision> revision, std::string tag = "",
          std::optional<std::string> deletedAt = std::nullopt)
{
    // The braces follow the order of the fields, not of the parameters: the deletion goes before
    // the tag.
    return {std::move(id), std::move(revision), std::move(deletedAt), std::move(tag)};
}

// Keeps the order of the copies, so a comparison of tags also fails on a wrongly sorted result.
std::vector<std::string> tags(const std::vector<Copy>& copies)
{
    std::vector<std::string> out;
    for (const auto& c : copies)
        out.push_back(c.tag);
    return out;
}

/// Two lists in (incoming and local, or first and second) and the tags expected out, in order.
struct MergeCase {
    const char* name;
    std::vector<Copy> first;
    std::vector<Copy> second;
    // An empty list means that no copy may come out.
    std::vector<std::string> expected;
};

TEST(Revision, FirstAndNextCountOnTheGivenDevice)
{
    EXPECT_EQ(Revision::first(A), rev(1, A));
    EXPECT_EQ(Revision::next(std::vector<Revision>{}, B), rev(1, B));
    // The largest counter counts whichever device it came from: 9 is from B, yet the next revision
    // on A is 10, not 5.
    EXPECT_EQ(Revision::next(std::vector{rev(4, A), rev(9, B), rev(2, A)}, A), rev(10, A));
    // Any sequence will do, not only a vector.
    EXPECT_EQ(Revision::next(std::list{rev(3, B)}, A), rev(4, A));
    // The largest counter even when all are negative; 0 only for none at all.
    EXPECT_EQ(Revision::next(std::vector{rev(-5, A), rev(-9, B)}, A), rev(-4, A));
    // The largest integer can still be reached; only the step past it throws, where a wrapped
    // counter would sort before all earlier ones.
    EXPECT_EQ(Revision::next(std::vector{rev(std::numeric_limits<std::int64_t>::max() - 1, A)}, B),
              rev(std::numeric_limits<std::int64_t>::max(), B));
    EXPECT_THROW(Revision::next(std::vector{rev(std::numeric_limits<std::int64_t>::max(), A)}, B),
                 std::overflow_error);
}

TEST(Revision, DeviceTextsCompareAfterCanonicalNormalisation)
{
    const std::string composed = "Caf\xC3\xA9";    // "Café" with U+00E9
    const std::string decomposed = "Cafe\xCC\x81"; // "e" then U+0301 COMBINING ACUTE ACCENT
    EXPECT_EQ(rev(2, composed), rev(2, decomposed));
    // Equality and order have to agree: if two equal revisions also sorted one before the other, a
    // merge could pick a winner between copies that tie.
    EXPECT_FALSE(rev(2, composed) < rev(2, decomposed));
    EXPECT_FALSE(rev(2, decomposed) < rev(2, composed));
    // Decomposed, "e" would sort before "f"; as one text it is é, after every ASCII letter.
    EXPECT_LT(rev(2, "Cafz"), rev(2, decomposed));
    // Bytes that are not UTF-8 still order, by bytes.
    EXPECT_LT(rev(2, "Caf\xC3"), rev(2, "Caf\xFF"));
}

TEST(Revision, OrdersByCounterThenDeviceText)
{
    EXPECT_LT(rev(3, A), rev(3, B));
    EXPECT_LT(rev(3, B), rev(4, A));
    // As text, "10" would sort before "9".
    EXPECT_LT(rev(9, B), rev(10, A)); // counters compare as numbers, not as text
    EXPECT_FALSE(rev(3, B) < rev(3, B));
    EXPECT_FALSE(rev(3, B) > rev(3, B));
    EXPECT_EQ(rev(3, B), rev(3, B));
    EXPECT_NE(rev(3, A), rev(3, B));
    // Non-ASCII device text sorts by scalar value: "é" (U+00E9) after "z".
    EXPECT_LT(rev(1, "z"), rev(1, "\xC3\xA9"));
}

TEST(Revision, CodesAsCounterThenDevice)
{
    EXPECT_EQ(toJson(rev(7, A)), Json::parse(R"({"counter":7,"device":")" + A + R"("})"));
    // Keys may come in another order, and an unknown one such as "other" is passed over.
    EXPECT_EQ(fromJson<Revision>(Json::parse(R"({"device":"d","counter":3,"other":1})")),
              rev(3, "d"));

    struct Case {
        const char* json;
        DecodingError::Kind kind;
    };
    // A missing key, a null and a value of another type are told apart. Neither 3.5 nor "3" is
    // turned into a whole number; both are mismatches.
    const Case failures[] = {
        {R"({"device":"d"})", DecodingError::Kind::keyNotFound},
        {R"({"counter":null,"device":"d"})", DecodingError::Kind::valueNotFound},
        {R"({"counter":3})", DecodingError::Kind::keyNotFound},
        {R"({"counter":3.5,"device":"d"})", DecodingError::Kind::typeMismatch},
        {R"({"counter":"3","device":"d"})", DecodingError::Kind::typeMismatch},
        {R"({"counter":3,"device":4})", DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : failures) {
        try {
            fromJson<Revision>(Json::parse(c.json));
            // Reached only when decoding succeeds; without it, a text wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << c.json;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.json;
        }
    }
}

TEST(LibraryMerge, WinsLooksOnlyAtRevisions)
{
    struct Case {
        std::optional<Revision> candidate;
        std::optional<Revision> other;
        bool wins;
    };
    // A tie is not a win, so equal revisions give false whichever copy is asked about. With the
    // counter 4 on both sides, the device text decides and B beats A.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false}, {std::nullopt, rev(1, A), false},
        {rev(1, A), std::nullopt, true},     {rev(5, A), rev(4, B), true},
        {rev(4, B), rev(4, A), true},        {rev(4, A), rev(4, B), false},
        {rev(4, A), rev(4, A), false},
    };
    for (const auto& c : cases) {
        // Deletion and content play no part.
        auto candidate = copy("x", c.candidate, "candidate", "2026-01-01T00:00:00.000Z");
        auto other = copy("y", c.other, "other");
        // In the message, -1 stands for a copy without a revision.
        EXPECT_EQ(LibraryMerge::wins(candidate, other), c.wins)
            << (c.candidate ? c.candidate->counter : -1) << " over "
            << (c.other ? c.other->counter : -1);
    }
}

TEST(LibraryMerge, IncomingKeepsWhatIsNewOrNewerSortedById)
{
    const std::string deleted = "2026-03-01T10:00:00.000Z";
    // The first list is the incoming one and the second the local one. An incoming copy is kept if
    // no local copy has its identifier, even without a revision, or if its revision is greater
    // than the local one's.
    const MergeCase cases[] = {
        {"nothing incoming", {}, {copy("a", rev(1, A))}, {}},
        {"nothing local, sorted by id",
         {copy("b", rev(1, A), "b"), copy("a", std::nullopt, "a"), copy("c", rev(2, A), "c")},
         {},
         {"a", "b", "c"}},
        {"no revision loses to a local copy without one either",
         {copy("a", std::nullopt, "in")},
         {copy("a", std::nullopt, "local")},
         {}},
        {"deletion with the greater revision replaces a living copy",
         {copy("a", rev(7, B), "deleted", deleted)},
         {copy("a", rev(6, A), "living")},
         {"deleted"}},
        {"living copy with the smaller revision leaves a deletion alone",
         {copy("a", rev(6, A), "living")},
         {copy("a", rev(7, B), "deleted", deleted)},
         {}},
        {"the first of duplicate local copies is judged against",
         {copy("a", rev(3, A), "in")},
         {copy("a", rev(5, A), "local 5"), copy("a", rev(1, A), "local 1")},
         {}},
        {"ids sort as text: frame 10 before frame 9",
         {copy("S:shaft:9", rev(1, A), "9"), copy("S:shaft:10", rev(1, A), "10")},
         {},
         {"10", "9"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags(LibraryMerge::incoming(c.first, c.second)), c.expected) << c.name;
}

TEST(LibraryMerge, IncomingCopiesOfOneIdAreReducedToTheNewestFirst)
{
    // Were both copies kept, writing them in order would leave the older one in the library.
    const MergeCase cases[] = {
        {"newer first, nothing local",
         {copy("a", rev(5, B), "new"), copy("a", rev(3, B), "old")},
         {},
         {"new"}},
        {"older first, nothing local",
         {copy("a", rev(3, B), "old"), copy("a", rev(5, B), "new")},
         {},
         {"new"}},
        {"both beat the local copy",
         {copy("a", rev(5, B), "new"), copy("a", rev(3, B), "old")},
         {copy("a", rev(2, A), "local")},
         {"new"}},
        {"only the newer beats the local copy",
         {copy("a", rev(5, B), "new"), copy("a", rev(3, B), "old")},
         {copy("a", rev(4, A), "local")},
         {"new"}},
        {"neither beats the local copy",
         {copy("a", rev(3, B), "old"), copy("a", rev(5, B), "new")},
         {copy("a", rev(6, A), "local")},
         {}},
        {"equal revisions keep the first incoming copy",
         {copy("a", rev(5, B), "first"), copy("a", rev(5, B), "second")},
         {},
         {"first"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags(LibraryMerge::incoming(c.first, c.second)), c.expected) << c.name;
}

TEST(LibraryMerge, ReconcileHoldsOneWinnerPerIdFirstListFirst)
{
    // Unlike the incoming merge, this keeps identifiers found in either list. In the last case c1,
    // c4 and c2 compete for "c": counter 4 beats 1 and 2, so c4 stays, and the union is then
    // sorted to a, b, c.
    const MergeCase cases[] = {
        {"equal revisions keep the first list's copy",
         {copy("a", rev(2, A), "first")},
         {copy("a", rev(2, A), "second")},
         {"first"}},
        {"the second list's greater revision wins",
         {copy("a", rev(2, A), "first")},
         {copy("a", rev(3, A), "second")},
         {"second"}},
        {"without revisions the first met is held",
         {copy("a", std::nullopt, "first")},
         {copy("a", std::nullopt, "second")},
         {"first"}},
        {"duplicates inside one list, then a union sorted by id",
         {copy("c", rev(1, A), "c1"), copy("c", rev(4, A), "c4"), copy("b", rev(1, A), "b")},
         {copy("a", rev(1, A), "a"), copy("c", rev(2, B), "c2")},
         {"a", "b", "c4"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags(LibraryMerge::reconcile(c.first, c.second)), c.expected) << c.name;
}

} // namespace
