// Movies whose index claims far more than they hold: every reader reads what the file holds,
// sees a stop between two packets, and lets go.

#include "HostileMovie.h"
#include "MediaFixtures.h"

#include "ZuruvEri/ClipCutter.h"
#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/ExportOptions.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/IngestService.h"
#include "ZuruvEri/KeyFrameExtractor.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/MotionMaskReader.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/PoseDetector.h"
#include "ZuruvEri/ProxyGenerator.h"
#include "ZuruvEri/SourceFingerprinter.h"
#include "ZuruvEri/SourceResolver.h"
#include "ZuruvEri/TextRecognizer.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/LeftThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::FrameDuration;

namespace {

const FrameDuration thirtieth = *FrameDuration::make(1, 30);

/// What readers read between its making and `since()`.
class WorkCounter {
public:
    MediaInput::Work since() const
    {
        const auto now = MediaInput::workSoFar();
        return {now.bytes - start_.bytes, now.zeros - start_.zeros, now.packets - start_.packets};
    }

private:
    MediaInput::Work start_ = MediaInput::workSoFar();
};

/// Guards a wait that would otherwise hang; never a measure of speed.
constexpr auto guard = std::chrono::seconds(120);

std::string describe(const HostileMovie& movie, const std::filesystem::path& file)
{
    return std::string(movie.name) + " (" + std::to_string(std::filesystem::file_size(file)) +
           " bytes)";
}

/// The frames a player handed out: those shown, and those said to be missing. Safe from any
/// thread.
struct Handed {
    std::mutex mutex;
    std::vector<std::int64_t> shown;
    std::vector<std::int64_t> missing;

    /// A player of `file` telling this.
    std::unique_ptr<FrameAccuratePlayer> player(const std::filesystem::path& file)
    {
        return std::make_unique<FrameAccuratePlayer>(
            file, thirtieth,
            [this](std::int64_t frame, const VideoFrame&) {
                std::lock_guard lock(mutex);
                shown.push_back(frame);
            },
            [this](std::int64_t frame, const FfmpegError& reason) {
                std::lock_guard lock(mutex);
                if (dynamic_cast<const MissingPictureError*>(&reason))
                    missing.push_back(frame);
            });
    }
};

} // namespace

// Each reader opens the file a few times (the demuxer, the packets past the last indexed
// picture, the times of the lost pictures): a few times its size is what reading it costs, and
// the zeros that stand for the pictures it lost are one byte each.
TEST(HostileIndex, EveryReaderReadsNoMoreThanTheFileHolds)
{
    TempFolder folder;
    for (const HostileMovie& movie : hostileMovies()) {
        const auto file = hostileMovie(movie);
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
        SCOPED_TRACE(describe(movie, file));
        const auto withinTheFile = [&](const char* reader, const WorkCounter& counter) {
            const auto work = counter.since();
            EXPECT_LE(work.bytes, 32 * size) << reader;
            EXPECT_LE(work.zeros, size) << reader;
        };
        std::int64_t frames = 0;
        {
            WorkCounter counter;
            const auto properties = MediaProbe::probe(file);
            // The index lists the pictures, so the recording has their frames.
            EXPECT_EQ(properties.frameCount, 6 + movie.extra);
            frames = properties.frameCount;
            withinTheFile("probe", counter);
        }
        {
            WorkCounter counter;
            VideoFrameReader reader(file, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
            EXPECT_EQ(reader.heldFrameCount(thirtieth), 6);
            std::int64_t handed = 0;
            std::int64_t lost = 0;
            EXPECT_EQ(reader.readFramesFillingLost(0, frames, thirtieth,
                                                   [&](std::int64_t, const VideoFrame& picture) {
                                                       ++handed;
                                                       lost += picture.missing ? 1 : 0;
                                                       return true;
                                                   }),
                      6);
            EXPECT_EQ(handed, frames);
            EXPECT_EQ(lost, movie.extra);
            withinTheFile("walk", counter);
        }
        {
            WorkCounter counter;
            const auto stills =
                KeyFrameExtractor::extract(file, {0, 5, 6, frames - 1}, thirtieth, 0);
            ASSERT_EQ(stills.size(), 2u);
            EXPECT_EQ(stills[0].frame, 0);
            EXPECT_EQ(stills[1].frame, 5);
            withinTheFile("still", counter);
        }
        {
            WorkCounter counter;
            const auto proxy = folder / (std::string(movie.name) + ".mov");
            const auto result =
                ProxyGenerator(ProxyGenerator::Options{.threads = 1}).generate(file, {0, 9}, proxy);
            EXPECT_EQ(result.frameCount, std::min<std::int64_t>(10, frames));
            withinTheFile("proxy", counter);
        }
        {
            WorkCounter counter;
            const auto region = *SwingModel::NormalizedRect::make(0, 0, 1, 1);
            try {
                EXPECT_EQ(PanelReader::survey(file, {0, 5}, thirtieth, {region}).size(), 2u);
                // A frame the file lost fails the reading, as it does in any recording cut
                // short.
                EXPECT_THROW(PanelReader::survey(file, {0, frames - 1}, thirtieth, {region}),
                             PanelReader::ReadError);
            } catch (const TextRecognizer::Unavailable&) {
                // Reading the frames came first.
            }
            withinTheFile("panel reader", counter);
        }
    }
}

/// The readers of a swing's media that a closed sheet, a closed screen or a cancelled job stops,
/// each reading the whole of `file` when nothing stops it.
struct StoppableReader {
    const char* name;
    std::function<void(const std::filesystem::path& file, std::int64_t frames,
                       const std::filesystem::path& folder, std::stop_token stop)>
        read;
};

const std::vector<StoppableReader>& stoppableReaders()
{
    static const std::vector<StoppableReader> readers = {
        {"clip export",
         [](const auto& file, std::int64_t frames, const auto& folder, std::stop_token stop) {
             ClipExporter(ClipExporter::Options{.threads = 1, .encoderReady = {}})
                 .exportClip(file, 0, folder / "clip.mov",
                             ExportOptions({0, std::min<std::int64_t>(frames, 12) - 1}, 1, 1,
                                           ExportCodec::h264, ExportContainer::mov, std::nullopt,
                                           false),
                             {}, {}, stop);
         }},
        {"clip cut",
         [](const auto& file, std::int64_t, const auto& folder, std::stop_token stop) {
             ClipCutter::cut(file, 0, 0.1, folder / "cut.mov", stop);
         }},
        {"filmstrip",
         [](const auto& file, std::int64_t, const auto& folder, std::stop_token stop) {
             FilmstripGenerator(FilmstripGenerator::Options{.threads = 1})
                 .generate(file, 4, folder / "filmstrip.heic", stop);
         }},
        {"motion mask",
         [](const auto& file, std::int64_t frames, const auto&, std::stop_token stop) {
             MotionMaskReader(30).read(
                 file, frames, [](std::int64_t, const auto&) {}, stop);
         }},
        {"pose",
         [](const auto& file, std::int64_t frames, const auto&, std::stop_token stop) {
             PoseDetector::detect(file, "S", std::min<std::int64_t>(frames, 6), {}, stop,
                                  {.framesInFlight = 1});
         }},
        {"source resolve",
         [](const auto& file, std::int64_t, const auto& folder, std::stop_token stop) {
             // Another video's fingerprint: every way of verifying the file is tried.
             const SwingModel::SourceExpectation other{
                 .fingerprint = SwingModel::SourceFingerprint{1, 1, thirtieth,
                                                              *SwingModel::DisplaySize::make(2, 2)},
                 .frameDuration = thirtieth};
             SourceResolver::resolve({file}, folder / "proxy.mov", other, stop);
         }},
        {"ingest",
         [](const auto& file, std::int64_t frames, const auto& folder, std::stop_token stop) {
             // The library's media folder is the test's own: a stopped ingest leaves it empty.
             IngestStream stream =
                 IngestService(folder, {.threads = 1})
                     .ingest(file, {{0, std::min<std::int64_t>(frames, 12) - 1}}, "S", stop);
             while (stream.next()) {
             }
         }},
        {"fingerprint", [](const auto& file, std::int64_t, const auto&,
                           std::stop_token stop) { SourceFingerprinter::fingerprint(file, stop); }},
    };
    return readers;
}

// Each of these readers reads a hostile file within what it holds, and a stop asked before it
// starts is seen at its first read: it ends without reading a byte or a packet of the file and
// leaves nothing written.
TEST(HostileIndex, EveryReaderOfASwingsMediaSeesItsStopAtItsFirstRead)
{
    for (const HostileMovie& movie : hostileMovies()) {
        const auto file = hostileMovie(movie);
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
        const std::int64_t frames = 6 + movie.extra;
        for (const StoppableReader& reader : stoppableReaders()) {
            SCOPED_TRACE(std::string(reader.name) + " of " + describe(movie, file));
            {
                TempFolder folder;
                const WorkCounter counter;
                try {
                    reader.read(file, frames, folder.path(), {});
                } catch (const std::exception&) {
                    // A file cut short may fail a reader; what matters is what it read.
                }
                const auto work = counter.since();
                EXPECT_LE(work.bytes, 32 * size);
                EXPECT_LE(work.zeros, size);
            }
            {
                TempFolder folder;
                std::stop_source stop;
                stop.request_stop();
                const WorkCounter counter;
                EXPECT_THROW(reader.read(file, frames, folder.path(), stop.get_token()),
                             SwingModel::CancellationError);
                const auto work = counter.since();
                EXPECT_EQ(work.packets, 0);
                EXPECT_EQ(work.bytes, 0);
                EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
            }
        }
    }
}

// The import and the fingerprint of a recording stopped while they read its index's 100,000
// pictures: each ends with the cancellation, reading at most the packet it was reading as the
// stop came, and leaves nothing written.
TEST(HostileIndex, ARecordingsReadersStoppedWhileTheyReadEndAtTheNextPacket)
{
    const HostileMovie& movie = hostileMovies().front();
    const auto file = hostileMovie(movie);
    for (const char* name : {"ingest", "fingerprint"}) {
        SCOPED_TRACE(name);
        const auto& readers = stoppableReaders();
        const auto reader = std::find_if(readers.begin(), readers.end(), [&](const auto& r) {
            return std::string(r.name) == name;
        });
        ASSERT_NE(reader, readers.end());
        TempFolder folder;
        std::stop_source stop;
        std::atomic<std::int64_t> packetsAtStop{-1};
        const std::stop_callback seen(stop.get_token(),
                                      [&] { packetsAtStop = MediaInput::workSoFar().packets; });
        const WorkCounter counter;
        std::jthread asker([&](std::stop_token done) {
            while (!done.stop_requested() && counter.since().packets < 100)
                std::this_thread::yield();
            stop.request_stop();
        });
        EXPECT_THROW(reader->read(file, 6 + movie.extra, folder.path(), stop.get_token()),
                     SwingModel::CancellationError);
        asker.request_stop();
        asker.join();
        ASSERT_GE(packetsAtStop.load(), 0);
        EXPECT_LE(MediaInput::workSoFar().packets - packetsAtStop, 1);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

TEST(HostileIndex, APlayerOfTheFileShowsWhatItHoldsAndSaysTheRestIsMissing)
{
    for (const HostileMovie& movie : hostileMovies()) {
        const auto file = hostileMovie(movie);
        SCOPED_TRACE(describe(movie, file));
        WorkCounter counter;
        const std::int64_t last = 5 + movie.extra;
        const std::vector<std::int64_t> sought = {0, 5, last, 0, last / 2};
        Handed handed;
        auto& [mutex, shown, missing] = handed;
        {
            const auto player = handed.player(file);
            ASSERT_TRUE(player->waitUntilReady(guard));
            for (const std::int64_t frame : sought)
                ASSERT_EQ(player->seek(frame).wait_for(guard), std::future_status::ready) << frame;
        }
        SwingModel::LeftThreads::shared().waitForAll();
        // The file holds frames 0 … 5. The first picture is shown as soon as the movie is open,
        // and once more for the first seek unless that seek took its place.
        std::vector<std::int64_t> held;
        std::vector<std::int64_t> lost;
        for (const std::int64_t frame : sought)
            (frame <= 5 ? held : lost).push_back(frame);
        std::lock_guard lock(mutex);
        if (shown.size() > 1 && shown[0] == 0 && shown[1] == 0)
            shown.erase(shown.begin());
        EXPECT_EQ(shown, held);
        EXPECT_EQ(missing, lost);
        EXPECT_LE(counter.since().zeros,
                  static_cast<std::int64_t>(std::filesystem::file_size(file)));
    }
}

// A walk over packets is stopped at the next packet, also where the packets come from what was
// read before (no read of the file to give up) and from a padded reading of a file cut short.
TEST(HostileIndex, AStopEndsAWalkOverPacketsAtTheNextPacket)
{
    const auto file = hostileMovie(hostileMovies().back());
    for (const bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "padded" : "plain");
        std::stop_source stop;
        std::optional<MediaInput> input;
        if (padded)
            input.emplace(file, stop.get_token(), std::int64_t{1} << 40);
        else
            input.emplace(file, stop.get_token());
        PacketPtr packet = makePacket();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(input->readPacket(*packet));
        stop.request_stop();
        EXPECT_THROW(input->readPacket(*packet), SwingModel::CancellationError);
    }
}

// A walk over the frames a file lost reads no packet, and looks at the stop at every frame.
TEST(HostileIndex, AStopEndsAWalkOverTheFramesAFileLostAtTheNextFrame)
{
    const auto file = hostileMovie(hostileMovies().back());
    std::stop_source stop;
    VideoFrameReader reader(
        file, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1, .stop = stop.get_token()});
    std::int64_t handed = 0;
    EXPECT_THROW(reader.readFramesFillingLost(0, 100'006, thirtieth,
                                              [&](std::int64_t index, const VideoFrame&) {
                                                  ++handed;
                                                  if (index == 10)
                                                      stop.request_stop();
                                                  return true;
                                              }),
                 SwingModel::CancellationError);
    EXPECT_EQ(handed, 11);
}

// A file cut short whose index lists thousands of pieces that do not decode: which of the
// pictures held decodes is found in one pass, so eight times the pieces cost about eight times
// the packets read (trying each piece by decoding from its key frame costs the square).
TEST(HostileIndex, TheLastPictureHeldIsFoundAtACostLinearInThePicturesListed)
{
    TempFolder folder;
    std::vector<std::int64_t> packets;
    for (const std::uint32_t extra : {1'000u, 8'000u}) {
        const auto file = claimingPictures(hostileBase(), folder / (std::to_string(extra) + ".mp4"),
                                           extra, 16, 0, true);
        VideoFrameReader reader(file, {.pixelFormat = AV_PIX_FMT_GRAY8, .threads = 1});
        WorkCounter counter;
        EXPECT_EQ(reader.heldFrameCount(thirtieth), 6);
        packets.push_back(counter.since().packets);
    }
    EXPECT_LT(packets[1], 16 * packets[0]) << packets[0] << " then " << packets[1];
}

// The sheet's probe, a proxy and a player each closed or stopped while they read end on their
// own, and the program's end (which waits for every thread left) comes.
TEST(HostileIndex, ReadersStoppedWhileTheyReadEndAndTheProgramsEndComes)
{
    const auto file = hostileMovie(hostileMovies().front());
    TempFolder folder;
    std::atomic<int> cancelled{0};
    std::vector<SwingModel::UnwaitedThread> readers;
    readers.emplace_back([&](std::stop_token stop) {
        try {
            MediaProbe::probe(file, stop);
        } catch (const SwingModel::CancellationError&) {
            ++cancelled;
        }
    });
    readers.emplace_back([&](std::stop_token stop) {
        try {
            ProxyGenerator(ProxyGenerator::Options{.threads = 1})
                .generate(file, {0, 200'000}, folder / "proxy.mov", {}, stop);
        } catch (const IngestError& error) {
            if (error.kind() == IngestError::Kind::cancelled)
                ++cancelled;
        }
    });
    std::optional<FrameAccuratePlayer> player;
    player.emplace(file, thirtieth, [](std::int64_t, const VideoFrame&) {});
    const WorkCounter counter;
    while (counter.since().packets < 100)
        std::this_thread::yield();
    player.reset(); // destroyed before it is ready, or soon after
    readers.clear();
    auto end =
        std::async(std::launch::async, [] { SwingModel::LeftThreads::shared().waitForAll(); });
    ASSERT_EQ(end.wait_for(guard), std::future_status::ready);
    EXPECT_LE(counter.since().zeros, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    EXPECT_FALSE(std::filesystem::exists(folder / "proxy.mov"));
}

// A movie of 120 pictures whose index claims 100,000 more past its end, shown by a player: a jump
// to any frame it only claims, and a step onto the first of them from the last picture held, is
// said missing without reading what the file does not hold, as a picture lost from a recording
// cut short is; the pictures it holds show as ever.
TEST(HostileIndex, AFrameTheFileOnlyClaimsIsSaidMissingAtOnce)
{
    for (const int keyEvery : {30, 1}) {
        SCOPED_TRACE("a key frame every " + std::to_string(keyEvery));
        const auto file = claimingPastFourSeconds(keyEvery);
        Handed handed;
        auto& [mutex, shown, missing] = handed;
        const auto player = handed.player(file);
        ASSERT_TRUE(player->waitUntilReady(guard));
        // The first picture is shown as soon as the movie is open.
        ASSERT_EQ(player->seek(0).wait_for(guard), std::future_status::ready);
        const struct {
            std::int64_t frame;
            bool held;
        } steps[] = {{119, true},      {120, false},     {119, true}, {121, false}, {50'060, false},
                     {100'118, false}, {100'119, false}, {0, true},   {119, true},  {120, false}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.frame);
            {
                std::lock_guard lock(mutex);
                shown.clear();
                missing.clear();
            }
            const WorkCounter counter;
            ASSERT_EQ(player->seek(step.frame).wait_for(guard), std::future_status::ready);
            std::lock_guard lock(mutex);
            EXPECT_EQ(shown, step.held ? std::vector{step.frame} : std::vector<std::int64_t>{});
            EXPECT_EQ(missing, step.held ? std::vector<std::int64_t>{} : std::vector{step.frame});
            // What the file only claims is never read: a jump reads no more than the pictures the
            // file holds.
            EXPECT_LE(counter.since().packets, 120);
            EXPECT_EQ(counter.since().zeros, 0);
        }
    }
}
