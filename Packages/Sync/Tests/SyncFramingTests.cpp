/*
 * Pins down the sync frame format and how Decoder turns a byte stream back into messages. A frame
 * is a kind byte, a four-byte length and a payload: kind 1 carries a JSON control message, kind 2
 * a media path and body. Many frames are built by hand here, so the encoder and decoder are
 * checked against fixed bytes and not just against each other. A decoder keeps unfinished input
 * between calls, so tests start a new one where an earlier case must not influence the next. Media
 * bodies end up in the message itself or, when a sink is supplied, in that sink.
 */
#include "Sync/SyncFraming.h"

#include "CpuTimeGrowth.h"
#include "SwingModel/JsonCoding.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Sync;
using SyncFraming::FramingError;

namespace {
// The "none" error handed over matches no refusal expected in these tests, so it cannot pass for a
// real one.
template <class F> FramingError errorOf(F&& f)
{
    return SyncTest::errorOf<FramingError>(f, FramingError::malformed("none"));
}
} // namespace

namespace {

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The length goes highest byte first, each cast keeping the low eight bits: 3000 becomes 0, 0,
// 0x0B, 0xB8. It is not tied to a payload, so a test can announce a body of any size without
// building it.
Bytes header(std::uint8_t kind, std::uint32_t length)
{
    return {kind, std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
            std::uint8_t(length)};
}

Bytes frame(std::uint8_t kind, const Bytes& payload)
{
    Bytes out = header(kind, static_cast<std::uint32_t>(payload.size()));
    for (auto b : payload)
        out.push_back(b);
    return out;
}

SyncPayload samplePayload()
{
    SyncPayload p;
    p.sessions.push_back(SyncTest::session(SyncTest::sessionA));
    p.swings.push_back(SyncTest::swing(SyncTest::swingA, SyncTest::sessionA));
    p.markers.push_back(SyncTest::marker(SyncTest::markerA, SyncTest::swingA));
    return p;
}

} // namespace

TEST(SyncFraming, ControlFramesAreCompactJsonWithTheirExactBytes)
{
    // Comparing bytes also fixes the order of the members and the absence of spaces, which a
    // comparison of parsed JSON would miss.
    EXPECT_EQ(SyncFraming::encode(SyncMessage::done()), frame(1, bytesOf(R"({"kind":"done"})")));
    EXPECT_EQ(SyncFraming::encode(SyncMessage::wantMedia({})),
              frame(1, bytesOf(R"({"kind":"wantMedia","paths":[]})")));
    EXPECT_EQ(SyncFraming::encode(SyncMessage::offer({}, "k")),
              frame(1, bytesOf(R"({"kind":"offer","payload":{"sessions":[],"swings":[],)"
                               R"("markers":[],"shaftPlacements":[]},"coachingKey":"k"})")));
    // The length 6 covers two bytes for the path's length, two for "ab" and two for the body.
    EXPECT_EQ(SyncFraming::encode(SyncMessage::media("ab", {7, 8})),
              (Bytes{2, 0, 0, 0, 6, 0, 2, 'a', 'b', 7, 8}));
}

TEST(SyncFraming, EveryMessageSurvivesEncodingAndAnySplit)
{
    // The list includes an empty body, a path with a two-byte character, an offer without a key,
    // and a body whose length needs more than one header byte.
    const std::vector<SyncMessage> messages = {
        SyncMessage::offer(samplePayload(), "secret"),
        SyncMessage::offer({}),
        SyncMessage::wantMedia({"Media/x/proxy.mov", "é"}),
        SyncMessage::media("p", {}),
        SyncMessage::media("Media/a/proxy.mov", Bytes(3000, 0x5A)),
        SyncMessage::done()};
    Bytes stream;
    for (const auto& m : messages) {
        auto f = SyncFraming::encode(m);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Whole, then one byte at a time: the same messages in the same order.
    SyncFraming::Decoder whole;
    EXPECT_EQ(whole.append(stream), messages);
    EXPECT_EQ(whole.pending(), 0u);
    SyncFraming::Decoder bytewise;
    std::vector<SyncMessage> got;
    // Feeding single bytes puts a split at every possible place, including inside a header, a path
    // length and the two bytes of "é".
    for (auto b : stream)
        for (auto& m : bytewise.append(ByteView(&b, 1)))
            got.push_back(std::move(m));
    EXPECT_EQ(got, messages);
}

TEST(SyncFraming, LenientReadingOfControlMembers)
{
    // A missing member and a null one read the same, the order of members does not matter, and
    // members that the kind does not use are ignored.
    struct Case {
        const char* json;
        SyncMessage expected;
    } cases[] = {
        {R"({"kind":"wantMedia"})", SyncMessage::wantMedia({})},
        {R"({"kind":"wantMedia","paths":null})", SyncMessage::wantMedia({})},
        {R"({"paths":["a"],"kind":"done","extra":1})", SyncMessage::done()},
        {R"({"kind":"offer","payload":{"sessions":[],"swings":[],"markers":[]}})",
         SyncMessage::offer({})},
        {R"({"kind":"offer","payload":{"sessions":[],"swings":[],"markers":[],)"
         R"("shaftPlacements":null},"coachingKey":null})",
         SyncMessage::offer({})},
    };
    for (const auto& c : cases) {
        SyncFraming::Decoder d;
        auto got = d.append(frame(1, bytesOf(c.json)));
        ASSERT_EQ(got.size(), 1u) << c.json;
        EXPECT_EQ(got[0], c.expected) << c.json;
    }
}

TEST(SyncFraming, RefusesMalformedFramesWithTheirOwnText)
{
    // A media payload starts with a two-byte path length: {0} is too short to hold it, and {0, 5,
    // 'a'} promises five bytes but has one. 0xC0 0x80 is an overlong form that UTF-8 forbids, and
    // 0xFF occurs nowhere in UTF-8.
    struct Case {
        Bytes input;
        const char* text;
    } cases[] = {
        {frame(0, {}), "unknown frame kind 0"},
        {frame(3, {1, 2}), "unknown frame kind 3"},
        {frame(1, bytesOf(R"({"kind":"offer"})")), "offer with no rows"},
        {frame(1, bytesOf(R"({"kind":"media"})")), "unknown message 'media'"},
        {frame(2, {}), "short media frame"},
        {frame(2, {0}), "short media frame"},
        {frame(2, {0, 5, 'a'}), "media frame shorter than its path"},
        {frame(2, {0, 2, 0xC0, 0x80}), "media path is not UTF-8"},
        {frame(2, {0, 1, 0xFF}), "media path is not UTF-8"},
    };
    for (const auto& c : cases) {
        SyncFraming::Decoder d;
        auto e = errorOf([&] { d.append(c.input); });
        EXPECT_EQ(e, FramingError::malformed(c.text)) << c.text;
    }
}

TEST(SyncFraming, BadJsonFailsWithTheDecodersError)
{
    // These fail while the JSON is read, so the error type differs from that of a malformed frame.
    // The last case lacks markers, which an offer's rows must have, whereas shaftPlacements may be
    // left out.
    for (const char* json : {"not json", "[1]", R"({"paths":[]})", R"({"kind":5})",
                             R"({"kind":"wantMedia","paths":"x"})",
                             R"({"kind":"offer","payload":{"sessions":[],"swings":[]}})"}) {
        SyncFraming::Decoder d;
        EXPECT_THROW(d.append(frame(1, bytesOf(json))), SwingModel::DecodingError) << json;
    }
}

TEST(SyncFraming, TheLimitIsAcceptedAndOneMoreByteRefusedAtTheHeader)
{
    SyncFraming::Decoder atLimit;
    EXPECT_TRUE(atLimit.append(header(2, SyncFraming::limit)).empty());
    // Just the five header bytes are held; the announced body has not been sent.
    EXPECT_EQ(atLimit.pending(), 5u);

    SyncFraming::Decoder over;
    auto h = header(2, SyncFraming::limit + 1);
    // Four bytes leave the length incomplete, so there is nothing to judge yet. The fifth
    // completes it and brings the refusal with no body byte seen.
    EXPECT_TRUE(over.append(ByteView(h).first(4)).empty());
    EXPECT_EQ(errorOf([&] { over.append(ByteView(h).subspan(4)); }),
              FramingError::frameTooLarge(SyncFraming::limit + 1));
}

// Control frames from a peer that wants to exhaust the computer: each is refused or decoded at a
// cost that grows no faster than n log n in its size, and in a few times its own size of memory,
// whatever its shape. The same frames once took 18 s and 2.6 GB; a benchmark holds the figures.
TEST(SyncFraming, HostileControlFramesCostBoundedTimeAndMemory)
{
    // Builds distinct members: a count of 2 gives "k0":0,"k1":0 between the two texts, so the
    // first text must end where a member may begin.
    auto keys = [](const std::string& before, std::size_t count, const std::string& after) {
        std::string text = before;
        for (std::size_t i = 0; i < count; ++i)
            text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return text + after;
    };
    enum class Outcome { decodes, refused };
    struct Case {
        std::string name;
        // The frame's text at a size, and the size judged.
        std::function<std::string(std::size_t)> json;
        std::size_t size;
        // Growth is measured from this size to eight times it: small enough that the frame
        // stays in the processor's caches, where a larger frame costs more only for the work.
        std::size_t grownFrom;
        Outcome outcome;
    } cases[] = {
        {"120,000 keys beside the kind",
         [&](std::size_t n) { return keys(R"({"kind":"done",)", n, "}"); }, 120000, 1000,
         Outcome::decodes},
        {"120,000 keys as the offer's rows",
         [&](std::size_t n) { return keys(R"({"kind":"offer","payload":{)", n, "}}"); }, 120000,
         1000, Outcome::refused},
        {"32 MiB of [", [](std::size_t n) { return std::string(n, '['); }, 32 << 20, 128 << 10,
         Outcome::refused},
        {"the kind twice",
         [](std::size_t) {
             // The size is ignored, since this case is about a repeated member: the frame is
             // refused rather than letting either kind win.
             return std::string(
                 R"({"kind":"wantMedia","paths":["Media/A/proxy.mov"],"kind":"done"})");
         },
         1, 1, Outcome::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decode = [](const Bytes& whole) {
            SyncFraming::Decoder d;
            return d.append(whole);
        };
        // Building the frame and decoding it are passed separately, so the decoder's work can be
        // measured apart from the text's construction.
        const auto growth =
            CpuTimeGrowth::eightfold([&](std::size_t n) { return frame(1, bytesOf(c.json(n))); },
                                     [&](const Bytes& whole) {
                                         // A refusal is a valid result here and its cost counts
                                         // too. Any other exception gets out and fails the test.
                                         try {
                                             decode(whole);
                                         } catch (const SwingModel::DecodingError&) {
                                         }
                                     },
                                     c.grownFrom);
        EXPECT_LT(growth, CpuTimeGrowth::logLinearLimit);

        // Built before the memory measurement starts, so the frame itself is not counted as
        // growth.
        const Bytes whole = frame(1, bytesOf(c.json(c.size)));
        std::vector<SyncMessage> got;
        bool refused = false;
        const auto memory = SyncTest::peakMemoryGrowth([&] {
            try {
                got = decode(whole);
            } catch (const SwingModel::DecodingError&) {
                refused = true;
            }
        });
        // The flat 64 MiB keeps small frames from being judged by the allocator's overhead. For
        // the 32 MiB frame the bound comes to 320 MiB and 40 bytes, the 40 being eight times the
        // header.
        EXPECT_LT(memory, std::int64_t(8 * whole.size() + (64 << 20)));
        EXPECT_EQ(refused, c.outcome == Outcome::refused);
        if (c.outcome == Outcome::decodes) {
            EXPECT_EQ(got, std::vector<SyncMessage>{SyncMessage::done()});
        }
    }
}

// A control frame may not be larger than twice the largest real offer, a media frame may: a
// header announcing more is refused before its body is waited for.
TEST(SyncFraming, ControlFramesHaveALimitOfTheirOwn)
{
    // The length refused for kind 1 below is accepted here for kind 2, so the limit has to be
    // chosen by the kind byte.
    SyncFraming::Decoder media;
    EXPECT_TRUE(media.append(header(2, SyncFraming::controlLimit + 1)).empty());
    SyncFraming::Decoder atLimit;
    EXPECT_TRUE(atLimit.append(header(1, SyncFraming::controlLimit)).empty());
    SyncFraming::Decoder control;
    EXPECT_EQ(errorOf([&] { control.append(header(1, SyncFraming::controlLimit + 1)); }),
              FramingError::frameTooLarge(SyncFraming::controlLimit + 1));
    EXPECT_EQ(SyncFraming::controlLimit, 128u << 20);
}

TEST(SyncFraming, RefusesToEncodeAPathOf65536Bytes)
{
    // The path's length travels in two bytes, which hold at most 65535; one more would wrap to 0
    // and turn the path into body bytes.
    EXPECT_EQ(errorOf([] { SyncFraming::encode(SyncMessage::media(std::string(65536, 'a'), {})); }),
              FramingError::malformed("path too long"));
    EXPECT_NO_THROW(SyncFraming::encode(SyncMessage::media(std::string(65535, 'a'), {})));
}

namespace {

// Counts what it is given and keeps none of it, so a test can tell how much of a body has been
// passed on.
struct CountingSink : MediaSink {
    std::uint64_t bytes = 0;
    void write(ByteView b) override { bytes += b.size(); }
};

} // namespace

// A media body goes to its sink as it arrives: the decoder holds the header and path only.
TEST(SyncFraming, StreamedMediaBodiesAreNeverBuffered)
{
    auto sink = std::make_shared<CountingSink>();
    std::string seenPath;
    std::uint64_t seenSize = 0;
    // The decoder asks for a sink with the path and the announced size, both of which it knows
    // before the body arrives.
    SyncFraming::Decoder d([&](const std::string& path, std::uint64_t size) {
        seenPath = path;
        seenSize = size;
        return sink;
    });
    const std::uint64_t size = 8 << 20;
    auto head = SyncFraming::mediaFrameHead("Media/x/proxy.mov", size);
    EXPECT_TRUE(d.append(head).empty());
    Bytes piece(1 << 20, 0x11);
    // Seven of the eight MiB: the body stays unfinished, so no message may come out yet.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(d.append(piece).empty());
        // The pending count includes body bytes already given to the sink, so taking those away
        // leaves what is really held: at most the 24 bytes of header, path length and path. The
        // numbers are unsigned, so a pending count below the sink's would wrap around and fail
        // too.
        EXPECT_LE(d.pending() - sink->bytes, head.size());
    }
    auto done = SyncFraming::encode(SyncMessage::done());
    // The last piece runs past the end of the body, so the decoder must stop the sink at the
    // announced size and read the rest as a new frame.
    piece.insert(piece.end(), done.begin(), done.end());
    auto got = d.append(piece);
    ASSERT_EQ(got.size(), 2u);
    const auto* media = got[0].as<SyncMessage::Media>();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->path, "Media/x/proxy.mov");
    // With a sink the message carries no body of its own, just the sink that received it.
    EXPECT_TRUE(media->data.empty());
    EXPECT_EQ(media->sink, sink);
    EXPECT_EQ(seenPath, "Media/x/proxy.mov");
    EXPECT_EQ(seenSize, size);
    EXPECT_EQ(sink->bytes, size);
    EXPECT_EQ(got[1], SyncMessage::done());
}

// `next` stops at the end of each frame, so the owner can choose the next frame's sink.
TEST(SyncFraming, NextConsumesOneFrameAtATime)
{
    Bytes stream = SyncFraming::encode(SyncMessage::wantMedia({"a"}));
    auto media = SyncFraming::encode(SyncMessage::media("a", {1, 2, 3}));
    stream.insert(stream.end(), media.begin(), media.end());
    SyncFraming::Decoder d;
    // A view that next shortens from the front as it consumes bytes; the stream must stay
    // unchanged while the view is in use.
    ByteView rest(stream);
    EXPECT_EQ(d.next(rest), SyncMessage::wantMedia({"a"}));
    EXPECT_EQ(rest.size(), media.size());
    auto sink = std::make_shared<CountingSink>();
    // Set between the two frames, and still in time for the second because next has not touched
    // its bytes. Calling append on the whole stream would have decoded both without a sink.
    d.setMediaSinks([&](const std::string&, std::uint64_t) { return sink; });
    auto second = d.next(rest);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->as<SyncMessage::Media>()->sink, sink);
    EXPECT_EQ(sink->bytes, 3u);
    EXPECT_TRUE(rest.empty());
    // With no input left and no frame begun, there is no message and no error.
    EXPECT_FALSE(d.next(rest));
}
