#include "App/ReceiveFromPhone.h"

#include "App/ArchiveFailureText.h"
#include "AppTestSupport.h"
#include "LibraryArchive/LibraryImporter.h"
#include "LibraryFixture.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/SessionRepository.h"
#include "SwingModel/Records.h"
#include "Sync/FramedChannel.h"
#include "Sync/LibrarySync.h"
#include "Sync/SyncSession.h"
#include "ZuruvEri/MediaJobGate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using App::PhoneReceiver;
using State = PhoneReceiver::State;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string phoneDevice = "F0000000-0000-4000-8000-00000000000F";
const std::string sessionID = "0A000000-0000-4000-8000-000000000001";
const std::string swingID = "1A000000-0000-4000-8000-000000000001";

struct Library {
    MediaFixtures::TempFolder folder;
    Persistence::LibraryDatabase database = [this] {
        auto db = Persistence::LibraryDatabase::open(folder / "library.sqlite");
        db.migrate();
        return db;
    }();
    fs::path root() const { return folder.path(); }
};

/// A phone library holding one session and one swing with a 3 MiB proxy (upright, or recorded
/// sideways so that the computer re-renders it).
void fillPhone(Library& phone, bool withProxy = true, bool sideways = false)
{
    const std::string t = "2024-06-01T10:00:00.000Z";
    SwingModel::SessionRecord session(sessionID, "Phone", "", t, "IMG.MOV", std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, t, t,
                                      std::nullopt);
    session.revision = SwingModel::Revision{1, phoneDevice};
    SwingModel::SwingRecord swing(
        swingID, sessionID, 0, SwingModel::ViewAngle::faceOn, 0, 29,
        *SwingModel::FrameDuration::make(1, 30), *SwingModel::DisplaySize::make(64, 48),
        {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), false,
        "Media/" + swingID + "/proxy.mov", std::nullopt, SwingModel::AnnotationDocument{1, {}},
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, t, t,
        std::nullopt);
    swing.revision = SwingModel::Revision{2, phoneDevice};
    if (sideways)
        swing.preferredTransform = {0, 1, -1, 0, 48, 0};
    Sync::LibrarySync(phone.database).apply({{session}, {swing}, {}, {}});
    if (withProxy) {
        fs::create_directories(phone.root() / "Media" / swingID);
        std::ofstream(phone.root() / "Media" / swingID / "proxy.mov", std::ios::binary)
            << std::string(3 << 20, 'v');
    }
}

struct Phone {
    Sync::SyncSession::Sent sent;
    Sync::LibraryTransfer::Summary received;
    std::vector<std::string> keys;
};

/// The phone's whole sync with `code`, on a thread of its own.
std::future<Phone> dial(Library& phone, std::uint16_t port, std::string code)
{
    return std::async(std::launch::async, [&phone, port, code] {
        Phone result;
        auto connection = Sync::SyncConnection::connect("127.0.0.1", port, code);
        Sync::FramedChannel channel(*connection);
        auto [sent, received] = Sync::SyncSession::exchangeAsInitiator(
            channel, phone.database, phone.root(), true,
            [&](const std::string& key) { result.keys.push_back(key); });
        result.sent = sent;
        result.received = received;
        return result;
    });
}

struct PhoneReceiverTest : ::testing::Test {
    Library desk;
    Library phone;
    bool shares = false;
    int sharedCount = 0;
    std::unique_ptr<PhoneReceiver> receiver;

    void SetUp() override
    {
        PhoneReceiver::Options options;
        options.listener.bindAddress = "127.0.0.1";
        options.listener.advertise = false;
        options.handshakeTimeout = 1s;
        options.idleTimeout = 2s;
        options.keyToShare = [this]() -> std::optional<std::string> {
            return shares ? std::optional<std::string>("sk-secret") : std::nullopt;
        };
        options.keyWasShared = [this] {
            shares = false;
            ++sharedCount;
        };
        receiver = std::make_unique<PhoneReceiver>(desk.database, desk.root(), options);
    }
    bool waitFor(State::Kind kind)
    {
        return AppTestSupport::waitUntil([&] { return receiver->state().kind == kind; });
    }
};

} // namespace

TEST(PhoneReceiverSummary, TheLineUnderTheCode)
{
    struct Case {
        State state;
        std::optional<std::string> text;
    } cases[] = {
        {State::off(), std::nullopt},
        {State::of(State::Kind::waiting), "Waiting for your iPhone…"},
        {State::of(State::Kind::syncing), "Syncing…"},
        {State::of(State::Kind::normalizing), "Preparing the swings…"},
        {State::failed("The transfer stopped: x"), "The transfer stopped: x"},
        {State::finished(1, 0, 0), "Received 1 row and 0 MB."},
        {State::finished(0, 0, 0), "Already up to date."},
        {State::finished(12, 31457280 / 1048576.0, 2),
         "Received 12 rows and 30 MB. 2 swings still waiting for video."},
        {State::finished(3, 0.4, 1), "Received 3 rows and 0 MB. 1 swing still waiting for video."},
        {State::finished(0, 0, 1), "Already up to date. 1 swing still waiting for video."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhoneReceiver::summaryText(c.state), c.text);
}

TEST_F(PhoneReceiverTest, APhoneSyncsAndTheSheetSaysWhatArrived)
{
    fillPhone(phone);
    QSignalSpy codes(receiver.get(), &PhoneReceiver::codeChanged);
    EXPECT_EQ(receiver->code(), "");
    receiver->start();
    EXPECT_EQ(codes.count(), 1);
    EXPECT_EQ(receiver->code().size(), 6u);
    EXPECT_EQ(receiver->summary(), "Waiting for your iPhone…");

    std::vector<State::Kind> seen;
    QObject::connect(receiver.get(), &PhoneReceiver::stateChanged,
                     [&] { seen.push_back(receiver->state().kind); });
    shares = true;
    auto result = dial(phone, *receiver->port(), receiver->code());
    ASSERT_TRUE(waitFor(State::Kind::finished)) << receiver->summary().value_or("");
    auto phoneSide = result.get();
    EXPECT_EQ(receiver->summary(), "Received 2 rows and 3 MB.");
    EXPECT_EQ(seen, (std::vector<State::Kind>{State::Kind::syncing, State::Kind::normalizing,
                                              State::Kind::finished}));
    // The key went out once, and the one-shot request is spent.
    EXPECT_EQ(phoneSide.keys, std::vector<std::string>{"sk-secret"});
    EXPECT_EQ(sharedCount, 1);
    EXPECT_FALSE(shares);

    // The same code lets the phone sync again; nothing new arrives, and no key goes out.
    auto again = dial(phone, *receiver->port(), receiver->code());
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return receiver->summary() == std::optional<std::string>("Already up to date."); }));
    EXPECT_TRUE(again.get().keys.empty());
    receiver->stop();
    EXPECT_EQ(receiver->state().kind, State::Kind::finished); // only a waiting receiver goes off
}

// An archive holding a row that a phone's offer would be refused for never reaches the library,
// whichever row it is, deleted or not: the import says which row and why, and the phone still
// syncs afterwards.
TEST_F(PhoneReceiverTest, PoisonedArchivesAreRefusedAndThePhoneSyncsAfterwards)
{
    MediaFixtures::TempFolder archives;
    int n = 0;
    for (const auto& c : RowExtremes::cases()) {
        SCOPED_TRACE(c.what);
        const auto archive =
            ArchiveTest::exportedRows(c, archives / ("poisoned" + std::to_string(n++) + ".zip"));
        try {
            fs::remove_all(LibraryArchive::LibraryImporter().prepare(archive, desk.root()));
            ADD_FAILURE() << "imported";
        } catch (const std::exception& e) {
            EXPECT_EQ(App::archiveFailureText(e),
                      "The archive holds rows this library cannot take. " + c.refusal);
        }
    }

    fillPhone(phone);
    receiver->start();
    auto result = dial(phone, *receiver->port(), receiver->code());
    ASSERT_TRUE(waitFor(State::Kind::finished)) << receiver->summary().value_or("");
    result.get();
    EXPECT_EQ(receiver->summary(), "Received 2 rows and 3 MB.");
}

TEST_F(PhoneReceiverTest, AWrongCodeEndsInTheTransferStoppedAndTheListenerWaitsOn)
{
    fillPhone(phone);
    receiver->start();
    const auto code = receiver->code();
    const auto wrong = code == "000000" ? std::string("000001") : std::string("000000");
    auto port = *receiver->port();
    auto refused = std::async(std::launch::async,
                              [&] { Sync::SyncConnection::connect("127.0.0.1", port, wrong); });
    ASSERT_TRUE(waitFor(State::Kind::failed));
    EXPECT_ANY_THROW(refused.get());
    EXPECT_TRUE(receiver->summary()->starts_with("The transfer stopped: ")) << *receiver->summary();

    auto result = dial(phone, *receiver->port(), receiver->code());
    ASSERT_TRUE(waitFor(State::Kind::finished));
    EXPECT_NO_THROW(result.get());
}

// A sync's turn lasts until its outcome is shown: while it re-renders what arrived, another
// connection (here a stranger's with a wrong code) is turned away instead of stopping it.
TEST_F(PhoneReceiverTest, ASyncsOutcomeIsShownBeforeAnotherConnectionIsTaken)
{
    fillPhone(phone, true, true);
    // The re-rendering waits at the media job gate until the stranger has come and gone.
    std::optional<ZuruvEri::MediaJobGate::Lease> gate(ZuruvEri::MediaJobGate::shared().acquire());
    receiver->start();
    const auto code = receiver->code();
    auto result = dial(phone, *receiver->port(), code);
    ASSERT_TRUE(waitFor(State::Kind::normalizing)) << receiver->summary().value_or("");
    EXPECT_NO_THROW(result.get());

    const auto wrong = code == "000000" ? std::string("000001") : std::string("000000");
    auto port = *receiver->port();
    auto stranger = std::async(std::launch::async,
                               [&] { Sync::SyncConnection::connect("127.0.0.1", port, wrong); });
    EXPECT_TRUE(AppTestSupport::waitUntil(
        [&] { return stranger.wait_for(0s) == std::future_status::ready; }));
    EXPECT_ANY_THROW(stranger.get());
    AppTestSupport::waitUntil([] { return false; }, 200); // whatever it set off arrives
    EXPECT_EQ(receiver->state().kind, State::Kind::normalizing);

    gate.reset();
    ASSERT_TRUE(waitFor(State::Kind::finished)) << receiver->summary().value_or("");
    EXPECT_EQ(receiver->summary(), "Received 2 rows and 3 MB.");
    EXPECT_EQ(receiver->code(), code);
}

// A sync that fails while receiving leaves the one-shot key request on.
TEST_F(PhoneReceiverTest, AFailureWhileReceivingKeepsTheKeyRequest)
{
    receiver->start();
    shares = true;
    auto phoneSide =
        std::async(std::launch::async, [port = *receiver->port(), code = receiver->code()] {
            auto connection = Sync::SyncConnection::connect("127.0.0.1", port, code);
            Sync::FramedChannel channel(*connection);
            channel.send(Sync::SyncMessage::wantMedia({})); // out of turn: the receive half fails
        });
    ASSERT_TRUE(waitFor(State::Kind::failed)) << receiver->summary().value_or("");
    phoneSide.get();
    EXPECT_TRUE(shares);
    EXPECT_EQ(sharedCount, 0);
}

TEST_F(PhoneReceiverTest, StoppingWhileWaitingTurnsTheReceiverOffAndANewStartDrawsANewCode)
{
    receiver->start();
    const auto first = receiver->code();
    receiver->stop();
    EXPECT_EQ(receiver->state().kind, State::Kind::off);
    EXPECT_EQ(receiver->summary(), std::nullopt);
    std::set<std::string> codes{first};
    for (int i = 0; i < 5; ++i) {
        receiver->start();
        codes.insert(receiver->code());
        receiver->stop();
    }
    EXPECT_GT(codes.size(), 1u);
}

TEST_F(PhoneReceiverTest, ACodeTheListenerReplacesReachesTheSheet)
{
    PhoneReceiver::Options options;
    options.listener.bindAddress = "127.0.0.1";
    options.listener.advertise = false;
    options.listener.codeLifetime = 30ms;
    options.keyToShare = [] { return std::nullopt; };
    options.keyWasShared = [] {};
    PhoneReceiver expiring(desk.database, desk.root(), options);
    expiring.start();
    const auto first = expiring.code();
    EXPECT_TRUE(AppTestSupport::waitUntil([&] { return expiring.code() != first; }));
}

// Closing the sheet deletes the receiver; a phone that went quiet must not hold that up for
// the whole idle limit.
TEST_F(PhoneReceiverTest, DeletingTheReceiverHangsUpOnASilentPhone)
{
    PhoneReceiver::Options options;
    options.listener.bindAddress = "127.0.0.1";
    options.listener.advertise = false;
    // Nothing of the computer's own hangs up on the phone within the test's guard.
    options.idleTimeout = 1h;
    options.pace.allowance = 1h;
    options.keyToShare = [] { return std::nullopt; };
    options.keyWasShared = [] {};
    auto patient = std::make_unique<PhoneReceiver>(desk.database, desk.root(), options);
    patient->start();
    std::atomic<bool> connected = false;
    // Whether the computer hung up; after two minutes of silence, a generous guard against
    // hanging, the phone gives up itself.
    auto phoneSide =
        std::async(std::launch::async, [&, port = *patient->port(), code = patient->code()] {
            auto connection = Sync::SyncConnection::connect("127.0.0.1", port, code);
            connection->setIdleTimeout(2min);
            connected = true;
            try {
                while (connection->receive()) {
                }
            } catch (const Sync::ConnectionError& e) {
                return e.kind() != Sync::ConnectionError::Case::timedOut;
            } catch (const std::exception&) {
            }
            return true;
        });
    // The receiver has taken the phone and waits on it.
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return connected.load() && patient->state().kind == State::Kind::syncing; }));
    patient.reset();
    EXPECT_TRUE(phoneSide.get());
}

// Closing the sheet deletes the receiver, on the window's thread: that never waits for a step
// of a sync that cannot stop at once (here the re-rendering waiting at the media job gate; a
// large offer being read is another). The sync ends on its own afterwards, without the
// receiver.
TEST_F(PhoneReceiverTest, DeletingTheReceiverNeverWaitsForItsSync)
{
    fillPhone(phone, true, true);
    auto& gate = ZuruvEri::MediaJobGate::shared();
    auto lease = std::make_shared<ZuruvEri::MediaJobGate::Lease>(gate.acquire());
    receiver->start();
    auto result = dial(phone, *receiver->port(), receiver->code());
    ASSERT_TRUE(waitFor(State::Kind::normalizing)) << receiver->summary().value_or("");
    EXPECT_NO_THROW(result.get());
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return gate.waitingCount() == 1; }));

    // The gate is given back as soon as the receiver is gone, or after a guard were the
    // deletion to wait for the sync.
    std::atomic<bool> deleted = false;
    auto keeper = std::async(std::launch::async, [&deleted, lease] {
        for (int i = 0; i < 600 && !deleted; ++i)
            std::this_thread::sleep_for(100ms);
        const bool waitedOut = !deleted;
        lease->release();
        return waitedOut;
    });
    receiver.reset();
    deleted = true;
    EXPECT_FALSE(keeper.get());
    lease.reset();
    App::Coordinator::waitForLeftTasks();
    EXPECT_EQ(gate.waitingCount(), 0u);
}

namespace {

// A session row that entered this library before every row was checked: its identifier in
// lower case, which the phone refuses.
const std::string lowerCase = "0b000000-0000-4000-8000-0000000000ab";

void storeSessionWithALowerCaseIdentifier(const Persistence::LibraryDatabase& database)
{
    const std::string t = "2024-05-01T10:00:00.000Z";
    SwingModel::SessionRecord old(lowerCase, "Imported long ago", "", t, "old.mov", std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, t, t,
                                  std::nullopt);
    old.revision = SwingModel::Revision{3, "D0000000-0000-4000-8000-00000000000D"};
    Sync::LibrarySync(database).apply({{old}, {}, {}, {}});
}

} // namespace

// A row that entered this library before every row was checked (an archive imported by an
// earlier version could hold a lower-case identifier) would make the phone refuse the
// computer's whole offer and hang up. The computer checks its own offer as the phone does and
// the sheet names the row; what the phone sent still arrived.
TEST_F(PhoneReceiverTest, ARowThePhoneCannotTakeIsNamedInTheSheet)
{
    storeSessionWithALowerCaseIdentifier(desk.database);
    fillPhone(phone);

    receiver->start();
    auto result = dial(phone, *receiver->port(), receiver->code());
    ASSERT_TRUE(waitFor(State::Kind::failed)) << receiver->summary().value_or("");
    EXPECT_EQ(receiver->summary(),
              "The transfer stopped: This library holds a row the other device cannot take, so "
              "none of its rows were sent. A session row has an identifier that is not a "
              "UUID. Its identifier is \u201c" +
                  lowerCase + "\u201d.");
    EXPECT_ANY_THROW(result.get());
    // The phone's swing arrived; nothing of the computer's reached the phone.
    EXPECT_TRUE(Persistence::SwingRepository(desk.database).fetch(swingID));
    EXPECT_EQ(Sync::LibrarySync(phone.database).payload().sessions.size(), 1u);
}

// Deleting the row the sheet names lets the next sync go through: a deleted row the phone
// cannot take is not offered, as no other library holds it.
TEST_F(PhoneReceiverTest, DeletingTheRowThePhoneCannotTakeLetsTheNextSyncGoThrough)
{
    storeSessionWithALowerCaseIdentifier(desk.database);
    fillPhone(phone);

    receiver->start();
    auto refused = dial(phone, *receiver->port(), receiver->code());
    ASSERT_TRUE(waitFor(State::Kind::failed)) << receiver->summary().value_or("");
    EXPECT_ANY_THROW(refused.get());

    Persistence::SessionRepository(desk.database).softDelete(lowerCase);
    auto result = dial(phone, *receiver->port(), receiver->code());
    ASSERT_TRUE(waitFor(State::Kind::finished)) << receiver->summary().value_or("");
    EXPECT_NO_THROW(result.get());
    const auto phoneRows = Sync::LibrarySync(phone.database).payload();
    ASSERT_EQ(phoneRows.sessions.size(), 1u);
    EXPECT_EQ(phoneRows.sessions[0].id, sessionID);
}
