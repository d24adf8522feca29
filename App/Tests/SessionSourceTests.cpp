/*
 * Checks how a session's recording is found again on disk and when its fingerprint may be stored.
 * A bookmark made from a file resolves to a path plus a stale flag, and a session's candidates
 * combine that result with the path stored in its record. The backfill then stores a fingerprint
 * only when the bookmark still vouches for the file and the recording reaches the swing's last
 * frame. Bookmark tests use tiny text files; backfill tests use a library and a generated screen
 * recording. A bookmark describes the file as it was, so the tests make it before they rename or
 * change that file.
 */
#include "App/SessionSource.h"
#include "App/SourceBookmark.h"

#include "AnalysisFixtures.h"

#include <QByteArray>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

using App::SessionSource::Candidate;
namespace SourceBookmark = App::SourceBookmark;
using testing::ElementsAre;

namespace {

class SourceFiles : public testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes = "movie")
    {
        const auto path = folder / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // written out before a caller takes a bookmark or appends. The default content is 5 bytes
        // long.
        std::ofstream(path) << bytes;
        return path;
    }
    // Encodes hand-written text, so that a malformed bookmark is turned down for its content and
    // not for its encoding.
    static std::string base64(const std::string& text)
    {
        return QByteArray::fromStdString(text).toBase64().toStdString();
    }

    MediaFixtures::TempFolder folder;
};

} // namespace

TEST_F(SourceFiles, ABookmarkFollowsItsFileThroughARenameAsStale)
{
    const auto original = write("swings.mov");
    const auto bookmark = SourceBookmark::make(original);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(SourceBookmark::resolve(*bookmark), (SourceBookmark::Resolved{original, false}));

    // A rename within a folder keeps the file's identity, so the bookmark has to follow it rather
    // than settle for the different file now sitting at the old path. The flag turns true because
    // the path no longer matches.
    const auto renamed = folder / "range day.mov";
    std::filesystem::rename(original, renamed);
    write("swings.mov", "another movie"); // a new file where the old one was
    EXPECT_EQ(SourceBookmark::resolve(*bookmark), (SourceBookmark::Resolved{renamed, true}));

    // Once the file leaves its folder it is not found again. The 13-byte file still at the old
    // path must not be taken for it, so the result is nothing at all.
    std::filesystem::create_directory(folder / "elsewhere");
    std::filesystem::rename(renamed, folder / "elsewhere" / "range day.mov");
    EXPECT_EQ(SourceBookmark::resolve(*bookmark), std::nullopt);
}

TEST_F(SourceFiles, AFileThatChangedSizeIsStale)
{
    const auto original = write("swings.mov");
    const auto bookmark = SourceBookmark::make(original);
    // Appending keeps the same file at the same path and only grows it from 5 to 14 bytes, so it
    // still resolves, but as stale.
    std::ofstream(original, std::ios::app) << " and more";
    EXPECT_EQ(SourceBookmark::resolve(*bookmark), (SourceBookmark::Resolved{original, true}));
}

TEST_F(SourceFiles, WhatIsNotABookmarkResolvesToNothing)
{
    const auto file = write("swings.mov");
    // Only an existing regular file gets a bookmark: a missing path and a folder both give
    // nullopt.
    EXPECT_EQ(SourceBookmark::make(folder / "missing.mov"), std::nullopt);
    EXPECT_EQ(SourceBookmark::make(folder.path()), std::nullopt);
    // Each text gets further than plain garbage in its own way: bad base64, base64 of something
    // that is not JSON, a relative path, an absolute path with a negative device and no modified
    // time, and JSON that is a list instead of an object. All must give nullopt without throwing.
    for (const std::string& text : std::vector<std::string>{
             std::string("not base64!"),
             base64("not json"),
             base64(R"({"path":"swings.mov","device":1,"inode":2,"size":5,"modified":0})"),
             base64(R"({"path":")" + file.string() + R"(","device":-1,"inode":2,"size":5})"),
             base64(R"(["a list"])"),
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SourceBookmark::resolve(text), std::nullopt);
    }
}

TEST_F(SourceFiles, CandidatesListTheBookmarksFileFirstAndTheStoredPathOnce)
{
    const auto stored = write("swings.mov");
    const auto bookmark = *SourceBookmark::make(stored);
    using AnalysisTest::session;
    EXPECT_THAT(App::SessionSource::candidates(session("S", stored.string())),
                ElementsAre(Candidate{stored, false}));
    // Bookmark and stored path lead to the same file, so they merge into one candidate, and the
    // merged entry keeps the true flag that only a live bookmark gives.
    EXPECT_THAT(App::SessionSource::candidates(session("S", stored.string(), bookmark)),
                ElementsAre(Candidate{stored, true}));
    // An unreadable bookmark counts as none: the stored path remains, not vouched for.
    EXPECT_THAT(App::SessionSource::candidates(session("S", stored.string(), "%%%")),
                ElementsAre(Candidate{stored, false}));

    // Now the bookmark is stale, so its file comes first but with false. The stored path is still
    // listed although no file is there any more.
    const auto renamed = folder / "renamed.mov";
    std::filesystem::rename(stored, renamed);
    EXPECT_THAT(App::SessionSource::candidates(session("S", stored.string(), bookmark)),
                ElementsAre(Candidate{renamed, false}, Candidate{stored, false}));
}

#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/SourceFingerprinter.h"

TEST(SessionSourceBackfill, AFingerprintComesOnlyFromALiveBookmark)
{
    using namespace AnalysisTest;
    TestLibrary library;
    Persistence::SessionRepository sessions(library.database);
    Persistence::SwingRepository swings(library.database);
    const auto recording = screenRecording({ZuruvEriTest::screenShots()[0]}, 3, 3);
    // A separate file with the same content, so it can be renamed later without making the
    // bookmarks of the original recording stale.
    const auto copy = library.root / "copy.mov";
    std::filesystem::copy_file(recording, copy);
    const auto bookmarkOfCopy = *App::SourceBookmark::make(copy);
    const auto fingerprint = ZuruvEri::SourceFingerprinter::fingerprint(recording);
    ASSERT_TRUE(fingerprint);

    // Stores a session and its swing, which spans frames 0 to 59 and so fits in the recording. A
    // swingCount of 0 leaves the session without any swing to check against.
    const auto add = [&](const std::string& id, const std::filesystem::path& path,
                         std::optional<std::string> bookmark, int swingCount = 1) {
        sessions.save(session(id, path.string(), std::move(bookmark)));
        for (int i = 0; i < swingCount; ++i)
            swings.save(swing(id + "-swing", id, 0, 0, 59, 30));
    };
    add("live", recording, App::SourceBookmark::make(recording));
    add("path only", recording, std::nullopt);
    add("renamed", copy, bookmarkOfCopy);
    add("no swings", recording, App::SourceBookmark::make(recording), 0);
    add("known", recording, App::SourceBookmark::make(recording));
    // This session would qualify like "live", but it already has a fingerprint and so must not be
    // counted again.
    sessions.update("known", [&](auto& s) { s.sourceFingerprint = fingerprint; });
    // Has to come after the bookmark of the copy was made and stored; it is what turns the
    // "renamed" session's bookmark stale.
    std::filesystem::rename(copy, library.root / "renamed.mov");

    // Of the five sessions only "live" has a live bookmark, a swing and no fingerprint yet, hence
    // 1.
    EXPECT_EQ(App::SessionSource::backfillAll(library.root.path(), library.database), 1);
    EXPECT_EQ(sessions.fetch("live")->sourceFingerprint, fingerprint);
    for (const auto& id : {"path only", "renamed", "no swings"})
        EXPECT_EQ(sessions.fetch(id)->sourceFingerprint, std::nullopt) << id;

    // Found through the stored path: never vouched for. A session deleted meanwhile is not
    // counted, as nothing was stored.
    const auto pathOnly = *sessions.fetch("path only");
    EXPECT_FALSE(App::SessionSource::backfillIfSafe(
        pathOnly, recording, App::SessionSource::candidates(pathOnly), library.database));
    // Clearing the fingerprint makes "live" eligible again, and the record is fetched before the
    // delete. The refusal below can then only come from the session being gone, not from the
    // record passed in.
    sessions.update("live", [](auto& s) { s.sourceFingerprint.reset(); });
    const auto live = *sessions.fetch("live");
    sessions.softDelete("live");
    EXPECT_FALSE(App::SessionSource::backfillIfSafe(
        live, recording, App::SessionSource::candidates(live), library.database));
    EXPECT_EQ(App::SessionSource::backfillAll(library.root.path(), library.database), 0);
}

// The export's look for the recording stopped (its sheet closed) once the recording was found:
// the fingerprint it would store is not taken, nothing of the file is read and nothing stored.
TEST(SessionSourceBackfill, AStoppedBackfillReadsAndStoresNothing)
{
    using namespace AnalysisTest;
    TestLibrary library;
    Persistence::SessionRepository sessions(library.database);
    const auto recording = screenRecording({ZuruvEriTest::screenShots()[0]}, 3, 3);
    sessions.save(session("live", recording.string(), App::SourceBookmark::make(recording)));
    const auto live = *sessions.fetch("live");
    const auto candidates = App::SessionSource::candidates(live);

    // Stopped before the call, so the backfill meets the request at once and the outcome does not
    // depend on timing.
    std::stop_source stop;
    stop.request_stop();
    // The counters are running totals, so only the difference between two readings around the call
    // shows what it read.
    const auto before = ZuruvEri::MediaInput::workSoFar();
    EXPECT_FALSE(App::SessionSource::backfillIfSafe(live, recording, candidates, library.database,
                                                    stop.get_token()));
    const auto after = ZuruvEri::MediaInput::workSoFar();
    EXPECT_EQ(after.packets - before.packets, 0);
    EXPECT_EQ(after.bytes - before.bytes, 0);
    EXPECT_EQ(sessions.fetch("live")->sourceFingerprint, std::nullopt);

    // The same arguments without the stop token succeed, which proves that the stop alone caused
    // the refusal above.
    EXPECT_TRUE(App::SessionSource::backfillIfSafe(live, recording, candidates, library.database));
    EXPECT_EQ(sessions.fetch("live")->sourceFingerprint,
              ZuruvEri::SourceFingerprinter::fingerprint(recording));
}

// A swing row from a phone or a damaged library may claim any last frame: the recording is
// vouched for only when it reaches that frame, never because the frame count wrapped around.
TEST(SessionSourceBackfill, ARecordingIsVouchedForOnlyWhenItReachesTheSwingsLastFrame)
{
    using namespace AnalysisTest;
    // With these limits a frame count such as end - start + 1 overflows: for the whole range it
    // would wrap to 0 and look shorter than any recording.
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // 3 s at 30 fps: frames 0 to 89.
    const auto recording = screenRecording({ZuruvEriTest::screenShots()[0]}, 3, 3);
    // Only the end decides: 89 or less is vouched for, 90 or more is not. A negative end is
    // reached by any recording, even when the start lies after it.
    const struct {
        const char* name;
        std::int64_t start;
        std::int64_t end;
        bool vouched;
    } cases[] = {
        {"ends on the recording's last frame", 0, 89, true},
        {"ends one frame past it", 0, 90, false},
        {"ends on the largest frame there is", 0, most, false},
        {"spans the whole range", least, most, false},
        {"ends before the recording starts", least, -1, true},
        {"ends before it starts", most, least, true},
    };
    // A fresh library for each case keeps the backfill's count at 0 or 1 for that case alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLibrary library;
        Persistence::SessionRepository sessions(library.database);
        sessions.save(session("S", recording.string(), App::SourceBookmark::make(recording)));
        Persistence::SwingRepository(library.database).save(swing("A", "S", 0, c.start, c.end, 30));
        EXPECT_EQ(App::SessionSource::backfillAll(library.root.path(), library.database),
                  c.vouched ? 1 : 0);
        EXPECT_EQ(sessions.fetch("S")->sourceFingerprint.has_value(), c.vouched);
    }
}
