// A golfer may keep recordings on another disk and leave symbolic links in the library's media
// folder, and anything may stand by the name of a deletion's trace or of a swing nobody has any
// more. Whatever stands there, removing media takes away the library's own entries only: a link
// goes as the link, and nothing it leads to (outside the library, the library itself, a living
// swing's movie) is touched.

#include "FileTree.h"
#include "LibraryTestSupport.h"

#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/ZipReader.h"
#include "SwingModel/DeletionTrace.h"
#include "SwingModel/MediaRemoval.h"

#include <functional>
#include <tuple>

using namespace LibraryTest;
using FileTree::bytesOf;
using FileTree::tree;
using FileTree::writeFile;
using MediaFixtures::namesIn;
using SwingModel::MediaRemoval::Kind;
using SwingModel::MediaRemoval::kindAt;

namespace {

/// The golfer's own things around a library.
struct Scene {
    /// A folder of the golfer's outside the library, with notes and a video in it.
    fs::path documents;
    /// A living swing's identifier; its folder is "<media>/<id>".
    std::string living;
};

/// What stands by a name in the media folder.
struct Standing {
    const char* name;
    std::function<void(const Scene&, const fs::path& at)> make;
    /// The library's own files in it, which an archive carries (by their names inside it; an
    /// empty name for a file standing there itself).
    std::vector<std::string> files;
    /// The bytes the clean-up gives back by removing it.
    std::int64_t bytes;
};

const Standing standings[] = {
    {"LinkToAFolderOutside",
     [](const Scene& s, const fs::path& at) { fs::create_directory_symlink(s.documents, at); },
     {},
     0},
    {"LinkToTheLibrary",
     [](const Scene&, const fs::path& at) { fs::create_directory_symlink("..", at); },
     {},
     0},
    {"LinkToTheMediaFolder",
     [](const Scene&, const fs::path& at) { fs::create_directory_symlink(".", at); },
     {},
     0},
    {"LinkToALivingSwingsFolder",
     [](const Scene& s, const fs::path& at) { fs::create_directory_symlink(s.living, at); },
     {},
     0},
    {"LinkToAFileOutside",
     [](const Scene& s, const fs::path& at) { fs::create_symlink(s.documents / "notes.txt", at); },
     {},
     0},
    {"DanglingLink",
     [](const Scene& s, const fs::path& at) { fs::create_symlink(s.documents / "gone", at); },
     {},
     0},
    {"FolderHoldingLinks",
     [](const Scene& s, const fs::path& at) {
         writeFile(at / "proxy.mov", "left");
         fs::create_symlink(s.documents / "notes.txt", at / "notes.txt");
         fs::create_directory_symlink(s.documents, at / "Documents");
         fs::create_directory_symlink("..", at / "media");
         fs::create_directory_symlink("../" + s.living, at / "living");
         fs::create_directories(at / "deeper");
         fs::create_directory_symlink("../../..", at / "deeper" / "library");
     },
     {"proxy.mov"},
     4},
    {"File", [](const Scene&, const fs::path& at) { writeFile(at, "a file"); }, {""}, 6},
};

void PrintTo(const Standing& standing, std::ostream* out)
{
    *out << standing.name;
}

/// Each standing, in a media folder of the library's own and in one that is itself a link to a
/// folder elsewhere (a library keeping its media on another disk).
class LinkedMedia : public LibraryFixture,
                    public ::testing::WithParamInterface<std::tuple<Standing, bool>> {};

std::vector<std::string> mediaIn(const fs::path& archive)
{
    std::vector<std::string> names;
    LibraryArchive::ZipReader reader(archive);
    for (const auto& entry : reader.entries())
        if (entry.name.starts_with("Media/"))
            names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A swing's deletion that waits leaves a trace, and a swing nobody has leaves its media: the
// start finishes the one and cleans up the other, and the archive export passes over the trace.
// Whatever stands by either name, only that entry goes: nothing outside the library, nothing of
// the library itself and no living swing's movie is removed or archived through it.
TEST_P(LinkedMedia, RemovingATraceOrAnOrphanTakesAwayOnlyWhatStandsByItsName)
{
    const auto& [standing, mediaElsewhere] = GetParam();
    const fs::path around = home.dataHome().parent_path();
    const Scene scene{around / "Documents", {}};
    writeFile(scene.documents / "notes.txt", "Grip a touch weaker");
    writeFile(scene.documents / "Lessons" / "lesson.mov", std::string(700, 'v'));
    if (mediaElsewhere) {
        const fs::path elsewhere = around / "Other disk" / "Velloran media";
        fs::create_directories(elsewhere.parent_path());
        fs::rename(media(), elsewhere);
        fs::create_directory_symlink(elsewhere, media());
    }
    const auto range = addSession("Range");
    const auto living = addSwing(range.id, 0, 0);
    // The deleted swing's folder was renamed into its trace before its row could be stored.
    const auto deleted = addSwing(range.id, 1, 100, 0);
    const fs::path trace = media() / SwingModel::DeletionTrace::folderName(deleted.id);
    const std::string orphan = SwingModel::Uuid::random();
    const Scene withSwing{scene.documents, living.id};
    standing.make(withSwing, trace);
    standing.make(withSwing, media() / orphan);
    const auto documents = tree(scene.documents);

    // The export passes over the trace and follows no link.
    const fs::path archive = around / "Library.zip";
    LibraryArchive::LibraryExporter(LibraryArchive::LibraryExporter::Rows::asStored)
        .exportLibrary(home.libraryRoot(), environment->database(), archive, {"1", "1"});
    std::vector<std::string> expected{"Media/" + living.id + "/proxy.mov"};
    for (const std::string& file : standing.files)
        expected.push_back("Media/" + orphan + (file.empty() ? "" : "/" + file));
    std::sort(expected.begin(), expected.end());
    const auto archived = mediaIn(archive);
    if (mediaElsewhere)
        // A media folder that is a link is not the export's to follow: at most what is the
        // library's own is archived.
        EXPECT_TRUE(
            std::includes(expected.begin(), expected.end(), archived.begin(), archived.end()))
            << testing::PrintToString(archived);
    else
        EXPECT_EQ(archived, expected);
    EXPECT_EQ(tree(scene.documents), documents);

    // The start: the trace is finished and the orphan cleaned up.
    model->finishInterruptedDeletions();
    EXPECT_FALSE(environment->swings().fetch(deleted.id));
    EXPECT_FALSE(model->isNotSaved());
    EXPECT_EQ(kindAt(trace), Kind::none);
    EXPECT_EQ(model->reclaimOrphanedMedia(), standing.bytes);
    EXPECT_EQ(kindAt(media() / orphan), Kind::none);

    EXPECT_EQ(tree(scene.documents), documents);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home.libraryRoot() / "library.sqlite")));
    EXPECT_EQ(namesIn(media()), std::vector<std::string>{living.id});
    EXPECT_EQ(bytesOf(media() / living.id / "proxy.mov"), std::string(100, 'p'));
    EXPECT_TRUE(environment->swings().fetch(living.id));
    EXPECT_EQ(kindAt(media()), mediaElsewhere ? Kind::link : Kind::folder);
}

INSTANTIATE_TEST_SUITE_P(Standings, LinkedMedia,
                         ::testing::Combine(::testing::ValuesIn(standings), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "InMediaElsewhere" : "");
                         });

using LinkedSwingFolder = LibraryFixture;

// A golfer who moved a swing's recordings to another disk left a link as its folder: deleting
// the swing, or its session, gives back only the link. The folder it led to and every video in
// it stay, and the room the deletion is said to give back counts none of them. The same in a
// media folder that is itself a link to another disk.
TEST_F(LinkedSwingFolder, DeletingTheSwingOrItsSessionRemovesOnlyTheLink)
{
    const fs::path around = home.dataHome().parent_path();
    int disks = 0;
    for (const bool mediaElsewhere : {false, true}) {
        if (mediaElsewhere) {
            const fs::path elsewhere = around / "Media disk" / "Velloran media";
            fs::create_directories(elsewhere.parent_path());
            fs::rename(media(), elsewhere);
            fs::create_directory_symlink(elsewhere, media());
        }
        for (const bool session : {false, true}) {
            SCOPED_TRACE(std::string(session ? "a session" : "a swing") +
                         (mediaElsewhere ? ", media elsewhere" : ""));
            const fs::path disk = around / ("Disk " + std::to_string(++disks));
            const auto range = addSession("Range");
            const auto kept = addSwing(range.id, 0, 0, 300);
            const auto moved = addSwing(range.id, 1, 100, 0);
            writeFile(disk / "Swings" / moved.id / "proxy.mov", std::string(2000, 'm'));
            writeFile(disk / "Swings" / moved.id / "lesson.mov", std::string(900, 'l'));
            fs::create_directory_symlink(disk / "Swings" / moved.id, media() / moved.id);
            const auto onTheOtherDisk = tree(disk);
            model->reload();
            EXPECT_EQ(model->mediaBytes(range.id), 300);

            if (session) {
                EXPECT_EQ(model->deleteSession(*model->session(range.id)), 2);
                EXPECT_FALSE(environment->swings().fetch(kept.id));
            } else {
                model->deleteSwing(moved);
                EXPECT_TRUE(environment->swings().fetch(kept.id));
            }
            EXPECT_FALSE(environment->swings().fetch(moved.id));
            EXPECT_FALSE(model->errorMessage());
            EXPECT_EQ(kindAt(media() / moved.id), Kind::none);
            EXPECT_EQ(tree(disk), onTheOtherDisk);
            EXPECT_EQ(kindAt(media() / kept.id), session ? Kind::none : Kind::folder);
            EXPECT_EQ(kindAt(media()), mediaElsewhere ? Kind::link : Kind::folder);
        }
    }
}
