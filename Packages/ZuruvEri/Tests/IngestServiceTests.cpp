/*
 * Runs the ingest service on small movies made by ffmpeg and checks three things: the order of the
 * events in its stream, the files it leaves in the library folder, and the wording of its errors.
 * The plain cases drain a stream through `collect` and compare the resulting trace. The cancelling
 * cases read the stream themselves, because they have to leave at a chosen moment. The last of
 * them also uses the process-wide media gate to hold the producer between steps, so its order of
 * acquiring and releasing matters.
 */
#include "MediaFixtures.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/IngestService.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MediaProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

using namespace ZuruvEri;
using namespace MediaFixtures;
using SwingModel::ClosedRange;
using SwingModel::DisplaySize;

namespace {

/// Everything the stream sends, as a compact trace ("probed", "started 0/2", "progress 0",
/// "finished 0", "finished"), plus the swings and the failure that ended it.
struct Collected {
    std::vector<std::string> trace;
    std::vector<IngestedSwing> swings;
    std::vector<std::pair<std::int64_t, double>> progress;
    std::optional<MediaProperties> probed;
    std::string failure;
};

// Pulls events until the stream ends, by running out or by throwing. A thrown exception becomes
// `failure` instead of leaving the function, so the events sent before it can still be compared.
// An empty `failure` means that the stream ran out normally.
Collected collect(IngestStream& stream)
{
    Collected out;
    try {
        while (auto event = stream.next()) {
            std::visit(
                [&](const auto& e) {
                    using E = std::decay_t<decltype(e)>;
                    if constexpr (std::is_same_v<E, IngestEvent::Probed>) {
                        out.trace.push_back("probed");
                        out.probed = e.properties;
                    } else if constexpr (std::is_same_v<E, IngestEvent::SwingStarted>) {
                        out.trace.push_back("started " + std::to_string(e.index) + "/" +
                                            std::to_string(e.of));
                    } else if constexpr (std::is_same_v<E, IngestEvent::Progress>) {
                        const std::string step = "progress " + std::to_string(e.index);
                        // How many progress events a swing sends depends on the encoding, so
                        // repeats for one swing are folded into one entry and the trace can be
                        // compared exactly. Reading `back()` needs a non-empty trace, which holds
                        // as long as a start is announced before its progress.
                        if (out.trace.back() != step)
                            out.trace.push_back(step);
                        // The fractions are kept one by one, unlike the trace entries, so a test
                        // can check that they rise.
                        out.progress.emplace_back(e.index, e.fraction);
                    } else if constexpr (std::is_same_v<E, IngestEvent::SwingFinished>) {
                        out.trace.push_back("finished " + std::to_string(e.swing.ordinal));
                        out.swings.push_back(e.swing);
                    } else {
                        // Whatever is not matched above lands here, so an event type added later
                        // would also be traced as "finished" until it gets its own branch.
                        out.trace.push_back("finished");
                    }
                },
                event->value);
        }
    } catch (const std::exception& error) {
        out.failure = error.what();
    }
    return out;
}

} // namespace

TEST(IngestService, WritesEachSwingsMediaAndReportsInOrder)
{
    TempFolder folder;
    // One second at 30000/1001 gives about 30 frames, enough for both ranges below. The movie has
    // a sound track because `hasAudio` is checked.
    const auto source =
        makeMovie(folder / "round.mov", 1.0, "64x48", "30000/1001", "libx264", true);
    const IngestService service(folder / "Library", {.threads = 1});
    IngestStream stream = service.ingest(source, {{2, 6}, {10, 14}}, "SESSION");
    const Collected got = collect(stream);

    ASSERT_EQ(got.failure, "");
    EXPECT_EQ(got.trace,
              (std::vector<std::string>{"probed", "started 0/2", "progress 0", "finished 0",
                                        "started 1/2", "progress 1", "finished 1", "finished"}));
    ASSERT_TRUE(got.probed);
    // Probing the same file separately shows that the event carries the probe's result unchanged.
    EXPECT_EQ(*got.probed, MediaProbe::probe(source));
    for (std::int64_t i : {0, 1}) {
        // Starting below zero lets a first fraction of 0 pass, and makes a swing without any
        // progress fail the final check, since `last` would stay at -1 instead of reaching 1.0.
        double last = -1;
        for (const auto& [index, fraction] : got.progress)
            if (index == i) {
                EXPECT_GE(fraction, last);
                last = fraction;
            }
        EXPECT_EQ(last, 1.0);
    }
    // This has to stop the test on failure, because the lines below index both swings.
    ASSERT_EQ(got.swings.size(), 2u);
    EXPECT_NE(got.swings[0].id, got.swings[1].id);
    for (const IngestedSwing& swing : got.swings) {
        EXPECT_TRUE(SwingModel::Uuid::isUpperCaseText(swing.id));
        EXPECT_EQ(swing.proxyRelativePath, "Media/" + swing.id + "/proxy.mov");
        EXPECT_EQ(swing.filmstripRelativePath, "Media/" + swing.id + "/filmstrip.heic");
        EXPECT_TRUE(std::filesystem::exists(folder / "Library" / swing.proxyRelativePath));
        EXPECT_TRUE(std::filesystem::exists(folder / "Library" / *swing.filmstripRelativePath));
        EXPECT_EQ(swing.displaySize, *DisplaySize::make(64, 48));
        EXPECT_EQ(swing.frameDuration, got.probed->frameDuration);
        EXPECT_EQ(swing.color, got.probed->color);
        EXPECT_TRUE(swing.hasAudio);
    }
    // The range stays in the source's frame numbers: the second swing reports 10 to 14, not 0 to
    // 4.
    EXPECT_EQ(got.swings[1].frameRange, (ClosedRange<std::int64_t>{10, 14}));

    // With no ranges the source is still probed, and the stream then ends normally without a
    // swing.
    IngestStream empty = service.ingest(source, {}, "SESSION");
    EXPECT_EQ(collect(empty).trace, (std::vector<std::string>{"probed", "finished"}));
}

TEST(IngestService, EndsWithTheFailureAfterTheEventsAlreadySent)
{
    TempFolder folder;
    const auto source = makeMovie(folder / "round.mov", 0.5, "64x48", "30");
    // A file with sound alone fails at the probe, so not even "probed" is sent, and the probe's
    // own message comes through as the failure.
    const auto tone = ffmpeg("-f lavfi -i sine=d=0.3 -c:a aac", folder / "tone.m4a");
    const IngestService service(folder / "Library", {.threads = 1});

    IngestStream noVideo = service.ingest(tone, {{0, 3}}, "S");
    const Collected a = collect(noVideo);
    EXPECT_TRUE(a.trace.empty());
    EXPECT_EQ(a.failure, ProbeError::noVideoTrack().what());

    // The usable range comes first, so the failure falls in the middle of the import. The trace
    // below ends with "started 1/2": the bad range is reported once its own swing has begun, after
    // the first swing was delivered.
    IngestStream negative = service.ingest(source, {{0, 2}, {-1, 3}}, "S");
    const Collected b = collect(negative);
    EXPECT_EQ(b.trace, (std::vector<std::string>{"probed", "started 0/2", "progress 0",
                                                 "finished 0", "started 1/2"}));
    EXPECT_EQ(b.failure, "That trim range is not usable: start frame -1 is negative");
    // The failed swing leaves no folder; the finished swing keeps its media.
    ASSERT_EQ(b.swings.size(), 1u);
    EXPECT_EQ(namesIn(folder / "Library" / "Media"), std::vector<std::string>{b.swings[0].id});
    EXPECT_TRUE(
        std::filesystem::is_regular_file(folder / "Library" / b.swings[0].proxyRelativePath));
}

TEST(IngestService, AStrippedFilmstripLeavesTheSwingWithoutOne)
{
    TempFolder folder;
    // Tiles of 576 pixels: 60 of them are wider than any strip written.
    const auto ribbon = makeMovie(folder / "ribbon.mov", 0.3, "128x16", "30");
    const IngestService service(folder / "Library", {.threads = 1});
    IngestStream stream = service.ingest(ribbon, {{0, 2}, {3, 5}}, "S");
    const Collected got = collect(stream);
    ASSERT_EQ(got.failure, "");
    ASSERT_EQ(got.swings.size(), 2u);
    for (const auto& swing : got.swings) {
        // A strip that cannot be written is not a failed import: the path is left empty, while the
        // proxy is delivered and the stream runs to its end.
        EXPECT_FALSE(swing.filmstripRelativePath);
        EXPECT_TRUE(std::filesystem::exists(folder / "Library" / swing.proxyRelativePath));
    }
    EXPECT_EQ(got.trace.back(), "finished");
}

TEST(IngestService, StoppingTheStreamCancelsTheProxyAndRemovesItsPartialFile)
{
    TempFolder folder;
    // Long enough that the first proxy is still being written when the listener leaves.
    const auto source = makeMovie(folder / "round.mov", 3.0, "192x144", "30");
    const IngestService service(folder / "Library", {.threads = 1});
    // Three seconds at 30 fps are frames 0 to 89, so the first swing covers the whole movie. The
    // optional lets the test destroy the stream at a chosen point, before the folder is examined.
    std::optional<IngestStream> stream = service.ingest(source, {{0, 89}, {0, 10}}, "S");
    std::vector<std::string> seen;
    while (auto event = stream->next()) {
        if (std::holds_alternative<IngestEvent::Progress>(event->value))
            break; // the proxy is being written: stop listening
    }
    stream.reset(); // cancels and waits for the producer
    // The folder is listed after the reset, because a producer still running could add or remove
    // files during the walk.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "Library"))
        if (entry.is_regular_file())
            left.push_back(entry.path());
    // The message is evaluated when the expectation fails, and then `left` has a first element.
    EXPECT_TRUE(left.empty()) << left.front();
    // Nor the swing's folder: nothing is left for a swing that was never delivered.
    EXPECT_TRUE(namesIn(folder / "Library" / "Media").empty());
}

// The listener leaves after the first swing's proxy is written: before its filmstrip, or once
// the swing is finished but before anyone took it. The next swing is not begun, the stream ends
// as cancelled work does, not as a failed import, and no media is left that no one will own.
TEST(IngestService, CancellingBetweenSwingsEndsQuietlyAndLeavesNoMediaUntaken)
{
    const struct {
        const char* name;
        // The steps let through the gate before the listener's turn: the first proxy, then
        // its filmstrip.
        int steps;
    } cases[] = {
        {"before the first filmstrip", 1},
        {"after the first swing, not taken", 2},
    };
    TempFolder folder;
    const auto source = makeMovie(folder / "round.mov", 0.5, "64x48", "30");
    MediaJobGate& gate = MediaJobGate::shared();
    // Polls until at least `count` callers are queued at the gate. This is how the test knows that
    // the producer or the leaver has really arrived there before it makes its next move.
    const auto waitForWaiters = [&](std::uint64_t count) {
        while (gate.waitingCount() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A library for each case keeps one case's leftovers out of the other's check.
        const auto library = folder / c.name;
        const IngestService service(library, {.threads = 1});
        // Taken before the import starts, so that the producer has to stop at its first request
        // for the gate.
        auto held = gate.acquire();
        std::optional<IngestStream> stream = service.ingest(source, {{0, 2}, {3, 5}}, "S");
        // With one step the loop does not run, and the first proxy is left waiting. With two it
        // runs once: the waiting proxy is let in, and acquiring again queues this thread behind
        // it, so the gate comes back after the proxy and the filmstrip is the next to wait.
        for (int step = 1; step < c.steps; ++step) {
            waitForWaiters(1);
            held.release();
            held = gate.acquire();
        }
        waitForWaiters(1); // the last step let through waits at the gate
        // Admitted right after that step: the listener leaves there, once the second proxy
        // waits when the first swing was finished.
        std::thread leaver([&] {
            auto turn = gate.acquire();
            // Another waiter at this point is the second proxy, which means that the first swing
            // is complete. The leaver holds its turn while it cancels, so that proxy cannot start
            // in between.
            if (c.steps == 2)
                waitForWaiters(1);
            stream->cancel();
        });
        // Both the producer's step and the leaver must be queued before the gate is released;
        // otherwise the leaver might arrive too late to be admitted right after that step.
        waitForWaiters(2);
        held.release();
        // Joining first makes sure the cancel has happened before the stream is read, and a thread
        // must be joined before it is destroyed.
        leaver.join();

        // Cancellation may surface as an `IngestError` of the cancelled kind or as a
        // `CancellationError`, and both are accepted by turning the first into the second. Another
        // error is rethrown and fails the test, as does a stream that ends without throwing.
        EXPECT_THROW(
            {
                try {
                    while (stream->next()) {
                    }
                } catch (const IngestError& error) {
                    if (error.kind() == IngestError::Kind::cancelled)
                        throw SwingModel::CancellationError();
                    throw;
                }
            },
            SwingModel::CancellationError);
        stream.reset();
        EXPECT_TRUE(namesIn(library / "Media").empty())
            << "neither the first swing, never taken, nor the second is left";
    }
}

TEST(IngestError, SentencesForTheUser)
{
    EXPECT_STREQ(IngestError::noVideoTrack("clip.mov").what(), "clip.mov has no video track.");
    EXPECT_STREQ(IngestError::invalidRange("range covers no frames").what(),
                 "That trim range is not usable: range covers no frames");
    EXPECT_STREQ(IngestError::readerFailed("x").what(), "Could not read the video: x");
    EXPECT_STREQ(IngestError::writerFailed("y").what(), "Could not write the proxy: y");
    // The filmstrip's writer names what it could not write.
    EXPECT_STREQ(IngestError::writerFailed("y", IngestError::Medium::filmstrip).what(),
                 "Could not write the filmstrip: y");
    // Equality takes the medium into account: the same detail about a proxy and about a filmstrip
    // makes two different errors.
    EXPECT_NE(IngestError::writerFailed("y", IngestError::Medium::filmstrip),
              IngestError::writerFailed("y"));
    // A write FFmpeg failed: the disk's refusals as sentences, without FFmpeg's operation.
    for (const auto& [code, said] : std::vector<std::pair<int, std::string>>{
             {AVERROR(ENOSPC), "Could not write the proxy: The disk is full."},
             {AVERROR(EDQUOT), "Could not write the proxy: The disk is full."},
             {AVERROR(EROFS), "Could not write the proxy: The disk is read-only."},
             {AVERROR(EACCES),
              "Could not write the proxy: Velloran is not allowed to write to the disk there."},
             {AVERROR(EIO), "Could not write the proxy: writing: Input/output error"},
         })
        EXPECT_EQ(IngestError::writerFailed(ZuruvEri::FfmpegError("writing", code)).what(), said)
            << code;
    // Cancelling has a sentence of its own and carries no detail to append.
    EXPECT_EQ(IngestError::cancelled().userFacingDescription(), "Import cancelled.");
    EXPECT_EQ(IngestError::cancelled().detail(), "");
    // The kind counts in comparisons too, even when the detail is identical.
    EXPECT_NE(IngestError::readerFailed("x"), IngestError::writerFailed("x"));
}
