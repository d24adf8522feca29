// One phone sync carrying a large proxy over TLS on loopback, against a bare
// `openssl s_server`/`s_client` pair moving the same bytes with the same cipher suite. Both
// write what they receive into a file in the same folder. The sync reports its peak memory
// growth (both ends run in this process), which must stay flat whatever the file size.

#include "PeakMemory.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"
#include "SwingModel/Uuid.h"
#include "Sync/FramedChannel.h"
#include "Sync/LibrarySync.h"
#include "Sync/SyncListener.h"
#include "Sync/SyncSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace Sync;

namespace {

// The listener, the connecting phone and the key given to openssl all start from this one code, so
// the ends of each pair agree.
const std::string code = "602214";

fs::path temporaryFolder()
{
    std::string pattern = (fs::temp_directory_path() / "velloran-bench-sync-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern has to be a writable string; the result
    // points into it and is copied into the path before the string goes.
    return mkdtemp(pattern.data());
}

Persistence::LibraryDatabase openLibrary(const fs::path& root)
{
    auto db = Persistence::LibraryDatabase::open(root / "library.sqlite");
    db.migrate();
    return db;
}

// A file of `mebibytes` MiB of incompressible bytes, written a mebibyte at a time.
void writeFile(const fs::path& path, std::int64_t mebibytes)
{
    fs::create_directories(path.parent_path());
    std::vector<char> block(1 << 20);
    // The fixed seed starts over for each file, so every run moves the same bytes and the proxies
    // of one phone share their contents.
    std::mt19937_64 random(7);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < mebibytes; ++i) {
        for (auto& c : block)
            c = static_cast<char>(random());
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// A phone library whose swings' proxies add up to `mebibytes` MiB, 128 MiB each at most (one
// file is one frame, and a frame holds at most 256 MiB), made once per size.
struct Phone {
    static constexpr std::int64_t largestProxy = 128;
    fs::path root = temporaryFolder();
    // Opens a file inside root, so it must stay declared after root: members are initialised in
    // the order they are declared.
    Persistence::LibraryDatabase database = openLibrary(root);
    std::vector<fs::path> proxies;

    explicit Phone(std::int64_t mebibytes)
    {
        const std::string stamp = "2024-06-01T10:00:00.000Z";
        const std::string device = SwingModel::Uuid::random();
        SwingModel::SessionRecord session(SwingModel::Uuid::random(), "Range", "", stamp,
                                          "IMG_0001.MOV", std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, stamp, stamp, std::nullopt);
        session.revision = SwingModel::Revision{1, device};
        SyncPayload rows{{session}, {}, {}, {}};
        // One swing and one file for each 128 MiB or remainder: 64 makes a single file of 64 MiB,
        // 1024 makes eight of 128.
        for (std::int64_t left = mebibytes; left > 0; left -= largestProxy) {
            const auto swingID = SwingModel::Uuid::random();
            rows.swings.push_back(makeSwing(swingID, session.id, device, stamp));
            proxies.push_back(root / expectedProxyPath(swingID));
            writeFile(proxies.back(), std::min(left, largestProxy));
        }
        LibrarySync(database).apply(rows);
    }

    static SwingModel::SwingRecord makeSwing(const std::string& swingID,
                                             const std::string& sessionID,
                                             const std::string& device, const std::string& stamp)
    {
        // The empty value after the proxy path is the filmstrip's: with no filmstrip, the proxies
        // are the only media a sync carries, and BM_SyncTransfer can compare mediaBytes with their
        // size alone.
        SwingModel::SwingRecord swing(
            swingID, sessionID, 0, SwingModel::ViewAngle::faceOn, 0, 29,
            *SwingModel::FrameDuration::make(1, 30), *SwingModel::DisplaySize::make(1080, 1920),
            {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), false,
            expectedProxyPath(swingID), std::nullopt, SwingModel::AnnotationDocument{1, {}},
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            stamp, stamp, std::nullopt);
        swing.revision = SwingModel::Revision{2, device};
        return swing;
    }
    // This body runs before the members are destroyed, so the folder is unlinked while the
    // database is still open, which POSIX allows. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    ~Phone()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Both benchmarks get the same phone for a size, so they send the same files. The first request
// finds a null pointer and builds the phone; it lives until the program exits, when its folder is
// removed.
Phone& phone(std::int64_t mebibytes)
{
    static std::map<std::int64_t, std::unique_ptr<Phone>> phones;
    auto& p = phones[mebibytes];
    if (!p)
        p = std::make_unique<Phone>(mebibytes);
    return *p;
}

std::string hexKey()
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // High half first, as openssl's -psk reads hex: a byte 0x3A becomes "3a".
    for (auto b : PairingCode::preSharedKey(code)) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void BM_SyncTransfer(benchmark::State& state)
{
    const std::int64_t mebibytes = state.range(0);
    Phone& source = phone(mebibytes);
    std::int64_t growthKiB = 0;
    for (auto _ : state) {
        // A new, empty desk library for each iteration, so that the whole proxy has to cross
        // again.
        const fs::path deskRoot = temporaryFolder();
        auto desk = openLibrary(deskRoot);
        SyncListener::Options options;
        options.bindAddress = "127.0.0.1";
        options.advertise = false;
        SyncListener listener(code, options);
        // Hands the connection from the listener's callback to the desk's thread. A promise can be
        // set only once, so each listener here serves a single connection.
        std::promise<std::unique_ptr<SyncConnection>> accepted;
        listener.start(
            [&](std::unique_ptr<SyncConnection> c) { accepted.set_value(std::move(c)); });

        PeakMemory::reset();
        // The baseline is what is resident once the libraries and the listener exist, so only
        // growth during the sync counts against the peak read afterwards.
        const auto baseline = PeakMemory::statusKiB("VmRSS:");
        const auto started = std::chrono::steady_clock::now();
        // The two ends wait for each other, so the desk needs its own thread; a deferred launch
        // would not run until get(), after the phone's exchange had already blocked.
        auto deskSide = std::async(std::launch::async, [&] {
            auto connection = accepted.get_future().get();
            connection->start(std::chrono::seconds(10));
            FramedChannel channel(*connection);
            auto result = SyncSession::exchangeAsResponder(channel, desk, deskRoot, true);
            connection->close();
            return result;
        });
        auto connection = SyncConnection::connect("127.0.0.1", *listener.port(), code);
        FramedChannel channel(*connection);
        SyncSession::exchangeAsInitiator(channel, source.database, source.root, true);
        // Waits for the desk to finish before the clock stops, so its writing is part of the time,
        // and rethrows here whatever its exchange threw.
        auto [received, sent] = deskSide.get();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        growthKiB = std::max(growthKiB, PeakMemory::statusKiB("VmHWM:") - baseline);
        state.SetIterationTime(elapsed.count());

        // Shifting by 20 turns MiB into bytes: 64 becomes 67,108,864. SkipWithError does not leave
        // the loop body, so the clean-up below still runs.
        if (received.mediaBytes != mebibytes << 20)
            state.SkipWithError("the proxy did not arrive whole");
        connection.reset();
        listener.stop();
        std::error_code ignored;
        fs::remove_all(deskRoot, ignored);
    }
    state.SetBytesProcessed(state.iterations() * (mebibytes << 20));
    state.counters["peak_growth_MiB"] = static_cast<double>(growthKiB) / 1024.0;
}

void BM_BareOpenSsl(benchmark::State& state)
{
    const std::int64_t mebibytes = state.range(0);
    Phone& source = phone(mebibytes);
    for (auto _ : state) {
        const fs::path folder = temporaryFolder();
        // A free port on loopback, chosen by the system.
        SyncListener::Options options;
        options.bindAddress = "127.0.0.1";
        options.advertise = false;
        std::uint16_t port = 0;
        {
            // The probe only finds a port number; it is destroyed at the end of this block, which
            // frees the port for s_server to bind.
            SyncListener probe(code, options);
            port = *probe.port();
        }
        // Server and client get the same key, identity and suite. The suite belongs to TLS 1.2,
        // hence the pinned version.
        const std::string tls =
            " -psk " + hexKey() + " -psk_identity velloran -cipher PSK-AES128-GCM-SHA256 -tls1_2";
        // The server's input is a pipe from here that stays open and silent, so it neither
        // sends nor stops early; it ends after its one connection.
        FILE* server = popen(("exec openssl s_server -accept 127.0.0.1:" + std::to_string(port) +
                              " -nocert -naccept 1 -quiet" + tls + " > '" +
                              (folder / "received").string() + "' 2>/dev/null")
                                 .c_str(),
                             "w");
        // Gives the server time to start listening, before the clock starts, so the wait is not
        // measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string files;
        for (const auto& proxy : source.proxies)
            files += " '" + proxy.string() + "'";
        const auto started = std::chrono::steady_clock::now();
        // The status is that of s_client, the last command in the pipe, not of cat. -nocommands
        // keeps random bytes from being read as the client's command letters, and -no_ign_eof ends
        // the connection when the input ends.
        const int status = std::system(
            ("cat" + files + " | openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
             tls + " -no_ign_eof -nocommands > /dev/null 2>&1")
                .c_str());
        // Waits for the server to exit, so the received file is complete before its size is
        // checked and the server's writing is timed as the desk's is.
        if (server)
            pclose(server);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(elapsed.count());
        if (status != 0)
            state.SkipWithError("openssl s_client failed");
        std::error_code ec;
        // On a missing file file_size returns the largest value instead of throwing, which fails
        // the comparison as a short file does.
        if (fs::file_size(folder / "received", ec) != static_cast<std::uintmax_t>(mebibytes << 20))
            state.SkipWithError("openssl did not carry the whole file");
        fs::remove_all(folder, ec);
    }
    state.SetBytesProcessed(state.iterations() * (mebibytes << 20));
}

} // namespace

// Manual time takes the value given to SetIterationTime, which leaves out making and removing the
// folders. The fixed count holds the large case to 3 GiB moved.
BENCHMARK(BM_SyncTransfer)
    ->Arg(64)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Same sizes, clock and count as the sync above, so the two throughputs compare directly.
BENCHMARK(BM_BareOpenSsl)
    ->Arg(64)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
