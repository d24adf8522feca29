#include "Sync/SyncSession.h"

#include "LoopbackSupport.h"
#include "MediaFixtures.h"
#include "Persistence/RecordMapping.h"
#include "RowExtremes.h"
#include "SwingModel/JsonCoding.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace Sync;
using namespace SyncTest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

/// A small real proxy movie, made once by ffmpeg.
fs::path movie(const std::string& pattern)
{
    return MediaFixtures::sharedFixture("sync proxy " + pattern, "mov", [&](const fs::path& out) {
        MediaFixtures::ffmpeg("-f lavfi -i " + pattern +
                                  "=s=64x48:r=30:d=0.4 -c:v libx264 -pix_fmt yuv420p -f mov",
                              out);
    });
}

void placeProxy(const Library& library, const std::string& swingID, const fs::path& source)
{
    fs::create_directories(library.media(swingID).parent_path());
    fs::copy_file(source, library.media(swingID), fs::copy_options::overwrite_existing);
}

template <class R> std::vector<R> sortedById(std::vector<R> rows)
{
    std::ranges::sort(rows, [](const R& a, const R& b) { return a.id < b.id; });
    return rows;
}

SyncPayload sorted(SyncPayload p)
{
    return {sortedById(p.sessions), sortedById(p.swings), sortedById(p.markers),
            sortedById(p.shaftPlacements)};
}

/// Every file of the library folder but the database's own, with a digest of its bytes.
std::map<std::string, std::size_t> filesOf(const fs::path& root)
{
    std::map<std::string, std::size_t> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        auto name = fs::relative(e.path(), root).string();
        if (name.starts_with("library.sqlite"))
            continue;
        files[name] =
            e.is_regular_file() ? std::hash<std::string>{}(PersistenceTest::readFile(e.path())) : 0;
    }
    return files;
}

struct Outcome {
    std::optional<LibraryTransfer::Summary> received;
    std::optional<SyncSession::Sent> sent;
    std::string error;
};

/// The computer's side of one sync on the next connection of `loopback`.
std::future<Outcome> respond(Loopback& loopback, const Library& desk,
                             std::optional<std::string> key = {},
                             std::chrono::milliseconds idle = 10s)
{
    return std::async(std::launch::async, [&loopback, &desk, key, idle] {
        Outcome outcome;
        auto connection = loopback.next();
        if (!connection) {
            outcome.error = "nothing connected";
            return outcome;
        }
        try {
            connection->setIdleTimeout(idle);
            connection->start(10s);
            FramedChannel channel(*connection);
            auto [received, sent] =
                SyncSession::exchangeAsResponder(channel, desk.database, desk.root(), true, key);
            outcome.received = received;
            outcome.sent = sent;
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        connection->close();
        return outcome;
    });
}

const std::string code = "314159";

} // namespace

// Two real libraries meet over TLS on loopback: afterwards both hold the same rows, the newer
// copy of each, and each other's proxies byte for byte.
TEST(SyncSession, TwoLibrariesConverge)
{
    Library phoneLibrary;
    Library deskLibrary;
    auto phoneSession = session(sessionA, revision(3));
    phoneSession.title = "From the phone";
    auto deletedOnPhone = swing(swingB, sessionA, revision(6));
    deletedOnPhone.deletedAt = "2024-05-03T00:00:00.000Z";
    phoneLibrary.put({{phoneSession},
                      {swing(swingA, sessionA, revision(4)), deletedOnPhone},
                      {marker(markerA, swingA, revision(5))},
                      {shaft(swingA, 9, revision(5))}});
    placeProxy(phoneLibrary, swingA, movie("testsrc2"));

    auto deskCopy = session(sessionA, revision(1, desk));
    deskCopy.title = "Older desk title";
    deskLibrary.put(
        {{deskCopy, session(sessionB, revision(2, desk))},
         {swing(swingB, sessionA, revision(2, desk)), swing(swingC, sessionB, revision(2, desk))},
         {marker(markerB, swingC, revision(2, desk))},
         {}});
    placeProxy(deskLibrary, swingC, movie("smptebars"));

    Loopback loopback(code);
    auto deskSide = respond(loopback, deskLibrary, "desk-key");
    std::vector<std::string> keys;
    auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
    FramedChannel channel(*connection);
    auto [phoneSent, phoneReceived] =
        SyncSession::exchangeAsInitiator(channel, phoneLibrary.database, phoneLibrary.root(), true,
                                         [&](const std::string& k) { keys.push_back(k); });
    auto desk = deskSide.get();
    ASSERT_EQ(desk.error, "");

    EXPECT_EQ(sorted(phoneLibrary.rows().payload()), sorted(deskLibrary.rows().payload()));
    auto rows = sorted(deskLibrary.rows().payload());
    ASSERT_EQ(rows.sessions.size(), 2u);
    EXPECT_EQ(rows.sessions[0].title, "From the phone");
    ASSERT_EQ(rows.swings.size(), 3u);
    EXPECT_EQ(rows.swings[1].deletedAt, deletedOnPhone.deletedAt);

    const auto proxyA = PersistenceTest::readFile(movie("testsrc2"));
    const auto proxyC = PersistenceTest::readFile(movie("smptebars"));
    EXPECT_EQ(PersistenceTest::readFile(deskLibrary.media(swingA)), proxyA);
    EXPECT_EQ(PersistenceTest::readFile(phoneLibrary.media(swingC)), proxyC);
    EXPECT_EQ(phoneSent, (SyncSession::Sent{1, static_cast<std::int64_t>(proxyA.size())}));
    EXPECT_EQ(desk.received->mediaFiles, 1);
    EXPECT_EQ(desk.received->mediaBytes, static_cast<std::int64_t>(proxyA.size()));
    EXPECT_EQ(desk.received->rows, 5); // session A, swings A and B, marker, placement
    EXPECT_EQ(phoneReceived.mediaBytes, static_cast<std::int64_t>(proxyC.size()));
    EXPECT_EQ(keys, std::vector<std::string>{"desk-key"});
    EXPECT_TRUE(
        LibraryTransfer(deskLibrary.database, deskLibrary.root()).swingsMissingMedia().empty());

    // A second meeting finds nothing to do.
    auto again = respond(loopback, deskLibrary);
    auto second = SyncConnection::connect("127.0.0.1", loopback.port(), code);
    FramedChannel secondChannel(*second);
    auto [sentAgain, receivedAgain] = SyncSession::exchangeAsInitiator(
        secondChannel, phoneLibrary.database, phoneLibrary.root(), true);
    auto deskAgain = again.get();
    EXPECT_EQ(receivedAgain, LibraryTransfer::Summary{});
    EXPECT_EQ(deskAgain.received, LibraryTransfer::Summary{});
    EXPECT_EQ(sentAgain, SyncSession::Sent{});
}

namespace {

/// What a hostile phone does once its connection is secured.
using Attack = std::function<void(SyncConnection&, FramedChannel&)>;

SyncPayload newSwingOffer()
{
    return {{session(sessionB, revision(7))}, {swing(swingB, sessionB, revision(7))}, {}, {}};
}

void sendRaw(SyncConnection& c, Bytes bytes)
{
    c.send(bytes);
}

Bytes header(std::uint8_t kind, std::uint64_t length)
{
    return {kind, std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
            std::uint8_t(length)};
}

void readUntilEnd(FramedChannel& channel)
{
    try {
        while (channel.next()) {
        }
    } catch (const std::exception&) {
    }
}

/// Whether the message can be encoded at all: a text that is not UTF-8 or a number that is not
/// finite has no JSON form.
bool hasJsonForm(const SyncMessage& message)
{
    try {
        SyncFraming::encode(message);
        return true;
    } catch (const SwingModel::EncodingError&) {
        return false;
    }
}

/// The computer's library facing a hostile peer: one session, swing and marker of its own, and
/// the swing's proxy.
void fillDesk(const Library& deskLibrary)
{
    deskLibrary.put({{session(sessionA, revision(1, desk))},
                     {swing(swingA, sessionA, revision(1, desk))},
                     {marker(markerA, swingA, revision(1, desk))},
                     {}});
    placeProxy(deskLibrary, swingA, movie("testsrc2"));
}

/// How the computer's side of one sync ends when the peer on the next connection is `attack`.
Outcome attacked(Loopback& loopback, const Library& desk, const Attack& attack,
                 std::chrono::milliseconds idle)
{
    auto deskSide = respond(loopback, desk, std::nullopt, idle);
    auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
    FramedChannel channel(*connection);
    try {
        attack(*connection, channel);
    } catch (const std::exception&) {
    }
    auto outcome = deskSide.get();
    connection->close();
    return outcome;
}

} // namespace

// Whatever a peer with the right code sends, the computer's library (rows and files) stays
// exactly as it was unless the peer keeps to the rules.
TEST(SyncSession, AHostilePeerChangesNothing)
{
    const std::string journalID = "library.sqlite-journal";
    struct Case {
        const char* name;
        Attack attack;
    };
    const std::vector<Case> cases = {
        {"swing id ..",
         [](SyncConnection&, FramedChannel& ch) {
             auto p = newSwingOffer();
             p.swings[0].id = "..";
             p.swings[0].proxyPath = "Media/../proxy.mov";
             ch.send(SyncMessage::offer(p));
         }},
        {"proxy path climbing to the database",
         [](SyncConnection&, FramedChannel& ch) {
             auto p = newSwingOffer();
             p.swings[0].proxyPath = "Media/" + swingB + "/../../library.sqlite";
             ch.send(SyncMessage::offer(p));
         }},
        {"journal as an id",
         [&](SyncConnection&, FramedChannel& ch) {
             auto p = newSwingOffer();
             p.swings[0].id = journalID;
             p.swings[0].proxyPath = "Media/" + journalID + "/proxy.mov";
             ch.send(SyncMessage::offer(p));
         }},
        {"journal as a proxy",
         [](SyncConnection&, FramedChannel& ch) {
             auto p = newSwingOffer();
             p.swings[0].proxyPath = "library.sqlite-journal";
             ch.send(SyncMessage::offer(p));
         }},
        {"revision counter past any sane value",
         [](SyncConnection&, FramedChannel& ch) {
             auto p = newSwingOffer();
             p.sessions[0].revision = revision(std::numeric_limits<std::int64_t>::max());
             ch.send(SyncMessage::offer(p));
         }},
        {"unasked media with traversal and side-file names",
         [](SyncConnection&, FramedChannel& ch) {
             ch.send(SyncMessage::offer({}));
             ch.next(); // the empty wantMedia
             for (const char* path :
                  {"library.sqlite", "library.sqlite-journal", "library.sqlite-wal", "../outside",
                   "Media/../library.sqlite", "/tmp/evil"})
                 ch.send(SyncMessage::media(path, {'x'}));
             ch.send(SyncMessage::done());
             readUntilEnd(ch);
         }},
        {"a wanted file one byte past the limit",
         [](SyncConnection& c, FramedChannel& ch) {
             ch.send(SyncMessage::offer(newSwingOffer()));
             ch.next();
             auto head = header(2, std::uint64_t(SyncFraming::limit) + 1);
             sendRaw(c, head);
             readUntilEnd(ch);
         }},
        {"silence before the offer", [](SyncConnection&, FramedChannel& ch) { readUntilEnd(ch); }},
        {"silence in the middle of a wanted file",
         [](SyncConnection& c, FramedChannel& ch) {
             ch.send(SyncMessage::offer(newSwingOffer()));
             ch.next();
             auto head = SyncFraming::mediaFrameHead(expectedProxyPath(swingB), 1000);
             head.resize(head.size() + 10, 0);
             sendRaw(c, head);
             readUntilEnd(ch);
         }},
        {"an offer out of turn in the media phase",
         [](SyncConnection&, FramedChannel& ch) {
             ch.send(SyncMessage::offer(newSwingOffer()));
             ch.next();
             ch.send(SyncMessage::offer({}));
             readUntilEnd(ch);
         }},
        {"a frame of an unknown kind",
         [](SyncConnection& c, FramedChannel& ch) {
             sendRaw(c, {9, 0, 0, 0, 0});
             readUntilEnd(ch);
         }},
    };

    Library deskLibrary;
    fillDesk(deskLibrary);
    const auto rowsBefore = sorted(deskLibrary.rows().payload());
    const auto filesBefore = filesOf(deskLibrary.root());
    const auto databaseBefore = PersistenceTest::readFile(deskLibrary.file);

    Loopback loopback(code);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(attacked(loopback, deskLibrary, c.attack, 300ms).error, "");
        EXPECT_EQ(sorted(deskLibrary.rows().payload()), rowsBefore);
        EXPECT_EQ(filesOf(deskLibrary.root()), filesBefore);
        EXPECT_FALSE(fs::exists(deskLibrary.root().parent_path() / "outside"));
    }
    EXPECT_FALSE(fs::exists("/tmp/evil"));
    EXPECT_EQ(PersistenceTest::readFile(deskLibrary.file), databaseBefore);
}

// Each extreme a row can carry is refused at the phone's door with its reason, deleted rows
// too, before anything of the offer is written or asked for.
TEST(SyncSession, RefusesAnOfferWithARowOutsideWhatALibraryHolds)
{
    Library deskLibrary;
    fillDesk(deskLibrary);
    const auto rowsBefore = sorted(deskLibrary.rows().payload());
    const auto filesBefore = filesOf(deskLibrary.root());

    Loopback loopback(code);
    for (const auto& c : RowExtremes::cases()) {
        SCOPED_TRACE(c.what);
        const auto rows = RowExtremes::rowsOf(c);
        const SyncMessage offered = SyncMessage::offer(
            {{rows.session}, {rows.swing, rows.otherSwing}, {rows.marker}, {rows.shaft}});
        // Only a stored row carries it, or only an archive (a pose track); a row with no JSON
        // form no peer can send (its JSON text is offered below).
        if (!c.stored.empty() || rows.pose != RowExtremes::soundRows().pose ||
            !hasJsonForm(offered))
            continue;
        const auto offer = [&](SyncConnection&, FramedChannel& channel) {
            channel.send(offered);
            readUntilEnd(channel);
        };
        EXPECT_EQ(attacked(loopback, deskLibrary, offer, 10s).error,
                  "The other device offered rows this library cannot take. " + c.refusal);
        EXPECT_EQ(sorted(deskLibrary.rows().payload()), rowsBefore);
        EXPECT_EQ(filesOf(deskLibrary.root()), filesBefore);
    }
}

// A value of the wrong kind in an offered row is refused like any other bad row: in a sentence
// naming the row and the field, before anything of the offer is written or asked for.
TEST(SyncSession, RefusesAnOfferWithAValueOfTheWrongKindInASentence)
{
    Library deskLibrary;
    fillDesk(deskLibrary);
    const auto rowsBefore = sorted(deskLibrary.rows().payload());
    const auto filesBefore = filesOf(deskLibrary.root());
    const auto rows = RowExtremes::soundRows();
    const SyncPayload sound{
        {rows.session}, {rows.swing, rows.otherSwing}, {rows.marker}, {rows.shaft}};
    const struct {
        const char* what;
        std::string sound;
        std::string wrong;
        std::string refusal;
    } cases[] = {
        {"text as a swing's first frame", R"("sourceStartFrame":100)",
         R"("sourceStartFrame":"early")", "A swing row's first frame is not a whole number."},
        {"a fraction as a marker's frame", R"("frame":40,)", R"("frame":40.5,)",
         "A marker row's frame is not a whole number."},
        {"a number as a session's title", R"("title":"Range")", R"("title":7)",
         "A session row's title is not text."},
        {"text as a revision counter", R"("counter":1,)", R"("counter":"1",)",
         "A session row's revision counter is not a whole number."},
        {"text as a shaft's grip", R"("grip":{"x":0.1)", R"("grip":{"x":"left")",
         "A shaft placement row's grip is not a number."},
        {"a first frame of 2^64", R"("sourceStartFrame":100)",
         R"("sourceStartFrame":18446744073709551616)",
         "A swing row's first frame is out of range."},
        {"a marker's frame of -2^63 - 1", R"("frame":40,)", R"("frame":-9223372036854775809,)",
         "A marker row's frame is out of range."},
        {"a shaft's grip of 1e400", R"("grip":{"x":0.1)", R"("grip":{"x":1e400)",
         "A shaft placement row's grip is out of range."},
        {"a session's title that is not UTF-8", R"("title":"Range")", "\"title\":\"R\xFFnge\"",
         "A session row's title is not valid text."},
        {"a marker's name that is a lone surrogate", R"("label":"Impact")",
         "\"label\":\"\xED\xA0\x80\"", "A marker row's name is not valid text."},
        {"a drawing's label that is not UTF-8", R"("annotations":[]})",
         "\"annotations\":[{\"text\":\"\xC0\"}]}",
         "A swing row's drawings hold text that is not valid."},
        {"a drawing's number of 1e400", R"("annotations":[]})", R"("annotations":[1e400]})",
         "A swing row's drawings hold a number out of range."},
        {"a session without a title", R"("title":"Range",)", "",
         "A session row's title is missing."},
        {"a camera view of no known kind", R"("view":"faceOn")", R"("view":"sideways")",
         "A swing row's camera view cannot be read."},
    };
    Loopback loopback(code);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frame = SyncFraming::encode(SyncMessage::offer(sound));
        std::string text(frame.begin() + 5, frame.end());
        const auto at = text.find(c.sound);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, c.sound.size(), c.wrong);
        // Appended byte by byte: GCC 12 sees a copy past the header's five bytes otherwise.
        Bytes wrong = header(1, text.size());
        for (char byte : text)
            wrong.push_back(static_cast<std::uint8_t>(byte));
        const auto offer = [&](SyncConnection& connection, FramedChannel& channel) {
            sendRaw(connection, wrong);
            readUntilEnd(channel);
        };
        EXPECT_EQ(attacked(loopback, deskLibrary, offer, 10s).error,
                  "The other device offered rows this library cannot take. " + c.refusal);
        EXPECT_EQ(sorted(deskLibrary.rows().payload()), rowsBefore);
        EXPECT_EQ(filesOf(deskLibrary.root()), filesBefore);
    }
}

// The computer checks its own offer as the phone checks it: a row the phone would refuse is
// named and nothing of the library is offered; an offer larger than one frame carries is
// refused before a byte of it is sent, so the sync ends in a sentence instead of waiting on a
// phone that stopped reading at the frame's header.
TEST(SyncSession, OffersNothingThePeerCannotTake)
{
    const auto peer = [](SyncConnection&, FramedChannel& channel) {
        channel.send(SyncMessage::offer({}));
        channel.next(); // the empty wantMedia
        channel.send(SyncMessage::done());
        readUntilEnd(channel);
    };
    // The library holds exactly these rows.
    const auto holding = [](const Library& library, const RowExtremes::Rows& rows) {
        library.database.writer().write([&](Persistence::Connection& c) {
            c.execute("DELETE FROM shaft_placement; DELETE FROM marker; DELETE FROM swing; "
                      "DELETE FROM session");
            Persistence::storeRecord(c, rows.session);
            Persistence::storeRecord(c, rows.swing);
            Persistence::storeRecord(c, rows.otherSwing);
            Persistence::storeRecord(c, rows.marker);
            Persistence::storeRecord(c, rows.shaft);
        });
    };
    Loopback loopback(code);
    Library deskLibrary;
    for (const auto& c : RowExtremes::cases()) {
        SCOPED_TRACE(c.what);
        const auto rows = RowExtremes::rowsOf(c);
        if (!c.stored.empty() || rows.pose != RowExtremes::soundRows().pose)
            continue; // read from a library, it is refused by its kind; pose tracks never travel
        // A deleted row no library could take is left out of the offer: its deletion has
        // nothing to tell, and offering it would stop every sync for good.
        const auto offered = Sync::withoutRefusedDeletions(
            {{rows.session}, {rows.swing, rows.otherSwing}, {rows.marker}, {rows.shaft}});
        if (!Sync::payloadProblem(offered))
            continue;
        holding(deskLibrary, rows);
        const auto error = attacked(loopback, deskLibrary, peer, 10s).error;
        EXPECT_TRUE(error.starts_with("This library holds a row the other device cannot take, so "
                                      "none of its rows were sent. " +
                                      c.refusal + " Its identifier is \u201c"))
            << error;
    }

    // Nine sessions, each within what a row may take (else the row would be named), are more
    // than one offer carries: each quotation mark of their notes takes two bytes in JSON.
    auto rows = RowExtremes::soundRows();
    holding(deskLibrary, rows);
    const std::size_t bytesEach = SwingModel::RowCheck::maximumRowBytes / 2 - 1000;
    std::vector<SwingModel::SessionRecord> sessions;
    for (int i = 0; i < 9; ++i) {
        auto session = rows.session;
        session.id = "5E000000-0000-4000-8000-00000000010" + std::to_string(i);
        session.notes = std::string(bytesEach, '"');
        session.deletedAt = RowExtremes::stamp;
        sessions.push_back(std::move(session));
    }
    deskLibrary.put({sessions, {}, {}, {}});
    sessions.clear();
    const auto outcome = attacked(loopback, deskLibrary, peer, 10s);
    EXPECT_EQ(outcome.error, "This library's rows take more than one sync can carry, so none of "
                             "them were sent.");
}

// A paired peer that sends a byte now and then, each soon enough for the idle limit, is cut
// off at its frame's deadline: the header within the allowance, the body at the least rate.
TEST(SyncSession, APeerThatTricklesIsCutOffAtTheFrameDeadline)
{
    Library deskLibrary;
    const Bytes frameHead = header(1, 1000);
    struct Case {
        std::string name;
        Bytes sentAtOnce;
    } cases[] = {
        {"a header a byte at a time", {}},
        {"a body a byte at a time", frameHead},
    };
    Loopback loopback(code);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto deskSide = std::async(std::launch::async, [&] {
            auto connection = loopback.next();
            connection->setIdleTimeout(5s);
            // 300 ms for any frame, and 10,000 bytes a second: 0.4 s for this one's body.
            FramedChannel channel(*connection, {300ms, 10000});
            std::string error;
            try {
                SyncSession::receive(channel, deskLibrary.database, deskLibrary.root(), true);
            } catch (const std::exception& e) {
                error = e.what();
            }
            return error;
        });
        auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
        sendRaw(*connection, c.sentAtOnce);
        Bytes trickle = frameHead;
        trickle.resize(1005, '[');
        for (std::size_t i = c.sentAtOnce.size();
             i < trickle.size() && deskSide.wait_for(100ms) != std::future_status::ready; ++i) {
            try {
                sendRaw(*connection, {trickle[i]});
            } catch (const std::exception&) {
                break;
            }
        }
        // The whole frame would take 100 seconds: a computer that waited for it, or hung up
        // for a reason of its own, tells otherwise.
        connection->close();
        EXPECT_EQ(deskSide.get(), "The other device was too slow while receiving.");
    }
}

// Asked for anything, the computer serves only its living swings' proxies.
TEST(SyncSession, ServesOnlyLivingSwingsProxies)
{
    Library deskLibrary;
    auto gone = swing(swingB, sessionA, revision(2, desk));
    gone.deletedAt = "2024-05-03T00:00:00.000Z";
    deskLibrary.put({{session(sessionA, revision(1, desk))},
                     {swing(swingA, sessionA, revision(1, desk)), gone},
                     {},
                     {}});
    placeProxy(deskLibrary, swingA, movie("testsrc2"));
    placeProxy(deskLibrary, swingB, movie("smptebars"));

    Loopback loopback(code);
    auto deskSide = respond(loopback, deskLibrary);
    auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
    FramedChannel channel(*connection);
    channel.send(SyncMessage::offer({}));
    EXPECT_EQ(channel.next(), SyncMessage::wantMedia({}));
    channel.send(SyncMessage::done());
    auto offer = channel.next();
    ASSERT_TRUE(offer && offer->as<SyncMessage::Offer>());
    EXPECT_EQ(offer->as<SyncMessage::Offer>()->coachingKey, std::nullopt);

    struct Keep : MediaSink {
        Bytes bytes;
        void write(ByteView b) override { bytes.insert(bytes.end(), b.begin(), b.end()); }
    };
    std::vector<std::pair<std::string, std::shared_ptr<Keep>>> got;
    channel.setMediaSinks([&](const std::string& path, std::uint64_t) {
        got.emplace_back(path, std::make_shared<Keep>());
        return got.back().second;
    });
    const auto proxyA = expectedProxyPath(swingA);
    channel.send(SyncMessage::wantMedia(
        {"library.sqlite", "library.sqlite-wal", expectedProxyPath(swingB),
         "Media/" + swingA + "/../../library.sqlite", "Media/" + swingA + "/./proxy.mov", proxyA,
         "Media/" + swingA + "/proxy.mov.x"}));
    auto media = channel.next();
    ASSERT_TRUE(media && media->as<SyncMessage::Media>());
    EXPECT_EQ(channel.next(), SyncMessage::done());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, proxyA);
    auto expected = PersistenceTest::readFile(movie("testsrc2"));
    EXPECT_EQ(std::string(got[0].second->bytes.begin(), got[0].second->bytes.end()), expected);
    auto desk = deskSide.get();
    EXPECT_EQ(desk.sent, (SyncSession::Sent{1, static_cast<std::int64_t>(expected.size())}));
}

namespace {

/// The computer's receiving half alone, on the next connection of `loopback`.
std::future<LibraryTransfer::Summary> receiveOn(Loopback& loopback, const Library& desk, bool fetch)
{
    return std::async(std::launch::async, [&loopback, &desk, fetch] {
        auto connection = loopback.next();
        connection->start(10s);
        FramedChannel channel(*connection);
        return SyncSession::receive(channel, desk.database, desk.root(), fetch);
    });
}

/// Swings B and C of a new session, neither of whose proxies the computer has.
SyncPayload twoNewSwings()
{
    auto offered = newSwingOffer();
    offered.swings.push_back(swing(swingC, sessionB, revision(7)));
    return offered;
}

} // namespace

// A phone that goes away in the middle of a file loses nothing already agreed: the rows are
// merged, the file is reported unavailable and no partial file is left.
TEST(SyncSession, APeerLeavingDuringTheMediaPhaseStillMergesTheRows)
{
    Library deskLibrary;
    Loopback loopback(code);
    auto deskSide = receiveOn(loopback, deskLibrary, true);
    {
        auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
        FramedChannel channel(*connection);
        channel.send(SyncMessage::offer(twoNewSwings(), "phone-key"));
        EXPECT_EQ(channel.next(),
                  SyncMessage::wantMedia({expectedProxyPath(swingB), expectedProxyPath(swingC)}));
        channel.send(SyncMessage::media(expectedProxyPath(swingC), {1, 2, 3}));
        auto head = SyncFraming::mediaFrameHead(expectedProxyPath(swingB), 100);
        connection->send(head);
        connection->send(Bytes(40, 7));
        connection->close();
    }
    auto summary = deskSide.get();
    EXPECT_EQ(summary.rows, 3);
    EXPECT_EQ(summary.mediaFiles, 1);
    EXPECT_EQ(summary.mediaUnavailable, std::vector<std::string>{expectedProxyPath(swingB)});
    EXPECT_FALSE(fs::exists(deskLibrary.root() / "Media" / swingB));
    EXPECT_EQ(PersistenceTest::readFile(deskLibrary.media(swingC)), std::string("\1\2\3"));
}

// What the receiving half counts: a file sent twice counts once, by the bytes of the copy kept,
// a file that cannot be written is a failure (not "unavailable"), and with fetching off nothing
// is asked.
TEST(SyncSession, TheReceivingHalfCountsWhatArrived)
{
    for (bool fetch : {true, false}) {
        SCOPED_TRACE(fetch);
        Library deskLibrary;
        // A file where swing C's folder should be: its proxy cannot be written.
        fs::create_directories(deskLibrary.root() / "Media");
        PersistenceTest::writeFile(deskLibrary.root() / "Media" / swingC, "in the way");
        Loopback loopback(code);
        auto deskSide = receiveOn(loopback, deskLibrary, fetch);
        auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
        FramedChannel channel(*connection);
        channel.send(SyncMessage::offer(twoNewSwings()));
        auto want = channel.next();
        if (fetch)
            EXPECT_EQ(want, SyncMessage::wantMedia(
                                {expectedProxyPath(swingB), expectedProxyPath(swingC)}));
        else
            EXPECT_EQ(want, SyncMessage::wantMedia({}));
        channel.send(SyncMessage::media(expectedProxyPath(swingB), {1}));
        channel.send(SyncMessage::media(expectedProxyPath(swingB), {1, 2}));
        channel.send(SyncMessage::media(expectedProxyPath(swingC), {3}));
        channel.send(SyncMessage::done());
        auto summary = deskSide.get();
        EXPECT_EQ(summary.rows, 3);
        EXPECT_TRUE(summary.mediaUnavailable.empty());
        if (fetch) {
            EXPECT_EQ(summary.mediaFiles, 1);
            EXPECT_EQ(summary.mediaBytes, 2);
            ASSERT_EQ(summary.mediaFailures.size(), 1u);
            EXPECT_TRUE(summary.mediaFailures[0].starts_with(expectedProxyPath(swingC) + ": "));
            EXPECT_EQ(PersistenceTest::readFile(deskLibrary.media(swingB)), std::string("\1\2"));
        } else {
            EXPECT_EQ(summary, (LibraryTransfer::Summary{3, 0, 0, {}, {}}));
            EXPECT_FALSE(fs::exists(deskLibrary.media(swingB)));
        }
    }
}
