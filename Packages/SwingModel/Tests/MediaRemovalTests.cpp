#include "SwingModel/MediaRemoval.h"

#include "FileTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace SwingModel::MediaRemoval;
namespace removal = SwingModel::MediaRemoval;
using FileTree::tree;
using FileTree::writeFile;

/// A folder of the test's own, removed when it goes.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "media-removal-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

/// A media folder beside a folder of the golfer's (`outside`), whose things a link may lead to.
struct Scene {
    Folder folder;
    fs::path outside = folder.path() / "outside";
    fs::path media = folder.path() / "library" / "Media";
    Scene()
    {
        writeFile(outside / "notes.txt", "notes");
        writeFile(outside / "videos" / "lesson.mov", "lesson");
        writeFile(media / "LIVING" / "proxy.mov", "living");
    }
    /// What must stay whatever happens to "<media>/x".
    std::map<std::string, std::string> kept() const
    {
        auto all = tree(outside);
        for (const auto& [name, bytes] : tree(media / "LIVING"))
            all["LIVING/" + name] = bytes;
        return all;
    }
};

struct Case {
    const char* name;
    std::function<void(const Scene&, const fs::path& at)> make;
    Kind kind;
    /// The bytes of the regular files that go with it.
    std::int64_t bytes;
};

const Case cases[] = {
    {"a link to a folder outside",
     [](const Scene& s, const fs::path& at) { fs::create_directory_symlink(s.outside, at); },
     Kind::link, 0},
    {"a link to the folder around it",
     [](const Scene&, const fs::path& at) { fs::create_directory_symlink(".", at); }, Kind::link,
     0},
    {"a link to a living swing's folder",
     [](const Scene&, const fs::path& at) { fs::create_directory_symlink("LIVING", at); },
     Kind::link, 0},
    {"a link to a file outside",
     [](const Scene& s, const fs::path& at) { fs::create_symlink(s.outside / "notes.txt", at); },
     Kind::link, 0},
    {"a dangling link",
     [](const Scene& s, const fs::path& at) { fs::create_symlink(s.outside / "gone", at); },
     Kind::link, 0},
    {"a file", [](const Scene&, const fs::path& at) { writeFile(at, "12345"); }, Kind::other, 5},
    {"a folder holding links",
     [](const Scene& s, const fs::path& at) {
         writeFile(at / "proxy.mov", "ab");
         writeFile(at / "deeper" / "filmstrip.heic", "cde");
         fs::create_directory_symlink(s.outside, at / "outside");
         fs::create_symlink(s.outside / "notes.txt", at / "notes.txt");
         fs::create_directory_symlink("../..", at / "deeper" / "library");
         fs::create_directory_symlink("../LIVING", at / "living");
     },
     Kind::folder, 5},
};

} // namespace

// Whatever stands by a name, it is removed as itself: a link never leads the removal anywhere,
// and a folder is emptied without descending through a link in it; the bytes it gives back are
// those of the files it held itself. The same through a media folder that is itself a link.
TEST(MediaRemoval, RemovesWhatStandsByANameAsItselfNeverThroughALink)
{
    for (const bool mediaLinked : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mediaLinked ? ", media folder linked" : ""));
            Scene scene;
            fs::path media = scene.media;
            if (mediaLinked) {
                media = scene.folder.path() / "library" / "Linked media";
                fs::create_directory_symlink(scene.media, media);
            }
            const fs::path at = media / "x";
            c.make(scene, at);
            const auto kept = scene.kept();
            EXPECT_EQ(kindAt(at), c.kind);
            EXPECT_EQ(fileBytes(at), c.bytes);
            // Emptying is for a folder itself alone.
            if (c.kind != Kind::folder) {
                EXPECT_EQ(empty(at), 0);
                EXPECT_EQ(kindAt(at), c.kind);
            }
            EXPECT_EQ(makeFolder(at), c.kind == Kind::folder);
            EXPECT_EQ(renameFolder(at, media / "y"), c.kind == Kind::folder);
            const fs::path now = c.kind == Kind::folder ? media / "y" : at;
            EXPECT_EQ(scene.kept(), kept);
            EXPECT_EQ(removal::remove(now), c.bytes);
            EXPECT_EQ(kindAt(now), Kind::none);
            EXPECT_EQ(scene.kept(), kept);
            EXPECT_EQ(kindAt(media), mediaLinked ? Kind::link : Kind::folder);
            EXPECT_EQ(removal::remove(now), 0);
        }
    }
}

// A folder is emptied in place and made only where nothing stands; a rename never replaces
// what stands at its new name and never leaves the folder it is in.
TEST(MediaRemoval, EmptiesMakesAndRenamesOnlyFoldersThemselves)
{
    Scene scene;
    const fs::path trace = scene.media / "x";
    fs::create_directory_symlink(scene.outside, scene.media / "link");
    EXPECT_TRUE(makeFolder(trace));
    EXPECT_TRUE(makeFolder(trace));
    writeFile(trace / "proxy.mov", "abc");
    fs::create_directory_symlink(scene.outside, trace / "outside");
    const auto kept = scene.kept();
    EXPECT_EQ(empty(trace), 3);
    EXPECT_EQ(kindAt(trace), Kind::folder);
    EXPECT_TRUE(fs::is_empty(trace));
    EXPECT_EQ(scene.kept(), kept);

    EXPECT_FALSE(renameFolder(trace, scene.media / "LIVING"));
    EXPECT_FALSE(renameFolder(trace, scene.media / "link"));
    EXPECT_FALSE(renameFolder(trace, scene.outside / "x"));
    EXPECT_FALSE(renameFolder(scene.media / "missing", scene.media / "y"));
    EXPECT_EQ(kindAt(trace), Kind::folder);
    EXPECT_EQ(kindAt(scene.media / "link"), Kind::link);
    EXPECT_EQ(scene.kept(), kept);
    EXPECT_TRUE(renameFolder(trace, scene.media / "y"));
    EXPECT_EQ(kindAt(trace), Kind::none);
    EXPECT_EQ(kindAt(scene.media / "y"), Kind::folder);

    // Paths that name no entry of a folder are nothing to remove.
    for (const fs::path& nothing : {fs::path(), scene.media / ".", scene.media / ".."}) {
        EXPECT_EQ(removal::remove(nothing), 0);
        EXPECT_FALSE(makeFolder(nothing));
    }
    EXPECT_EQ(scene.kept(), kept);
    EXPECT_EQ(kindAt(scene.media / "LIVING" / "proxy.mov" / "below a file"), Kind::none);
}

namespace {

/// What a child process with mounts of its own did: whether it could mount and ended well, and
/// what it said.
struct Isolated {
    enum class Outcome { done, cannotMount, failed } outcome = Outcome::failed;
    std::string said;
};

/// Runs `body` in a child process with a mount namespace of its own, in which each folder or
/// file `binds` names first (`from`) is bound over the second (`onto`). The mounts live and die
/// with the child, so nothing stays mounted whatever happens to the test; what `body` did to the
/// files beneath stays for the test to judge. `said` is what `body` returned, or why nothing
/// could be mounted.
Isolated withBindMounts(const std::vector<std::pair<fs::path, fs::path>>& binds,
                        const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {Isolated::Outcome::failed, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const auto tell = [&](const std::string& text, int status) {
            ssize_t written = ::write(channel[1], text.data(), text.size());
            (void)written;
            ::_exit(status);
        };
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            tell(std::string("no mount namespace of its own: ") + std::strerror(errno), 77);
        for (const auto& [from, onto] : binds)
            if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
                tell(std::string("a bind mount is not allowed here: ") + std::strerror(errno), 77);
        const std::string said = body();
        for (auto it = binds.rbegin(); it != binds.rend(); ++it)
            ::umount2(it->second.c_str(), MNT_DETACH);
        tell(said, 0);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return {Isolated::Outcome::failed, said};
    return {WEXITSTATUS(status) == 0    ? Isolated::Outcome::done
            : WEXITSTATUS(status) == 77 ? Isolated::Outcome::cannotMount
                                        : Isolated::Outcome::failed,
            said};
}

} // namespace

// Whatever is mounted in the media folder is left as it is, a folder bound from elsewhere on the
// same disk as much as another file system: removing, emptying or measuring a swing's folder
// never enters it, whether it is the folder itself, a folder inside it or a trace, and nothing
// the golfer keeps there (Documents, a lesson in Videos, a living swing's movie) is touched.
// What is the swing's own beside the mount goes.
TEST(MediaRemoval, LeavesWhatIsMountedInAFolderAloneThoughItLiesOnTheSameDisk)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "binding a folder needs root";
    const struct {
        const char* name;
        /// Makes the layout in the scene; returns the bind mounts (from, onto) and the path
        /// that is removed, emptied and measured.
        std::function<std::pair<std::vector<std::pair<fs::path, fs::path>>, fs::path>(const Scene&)>
            make;
        /// What the removal gives back: the swing's own files beside the mount.
        std::int64_t bytes;
        /// What is left at the path once removed, as the media folder holds it beneath.
        std::map<std::string, std::string> left;
    } cases[] = {
        {"a folder of Documents bound inside a swing's folder",
         [](const Scene& s) {
             writeFile(s.media / "SWING" / "proxy.mov", "swing");
             fs::create_directory(s.media / "SWING" / "Documents");
             return std::pair{std::vector{std::pair{s.outside, s.media / "SWING" / "Documents"}},
                              s.media / "SWING"};
         },
         5,
         {{"Documents", "folder"}}},
        {"a swing's folder that is itself a folder of Videos bound",
         [](const Scene& s) {
             fs::create_directory(s.media / "SWING");
             return std::pair{std::vector{std::pair{s.outside / "videos", s.media / "SWING"}},
                              s.media / "SWING"};
         },
         0,
         {}},
        {"a living swing's folder bound inside a deleted one",
         [](const Scene& s) {
             writeFile(s.media / "DELETED" / "proxy.mov", "gone");
             fs::create_directory(s.media / "DELETED" / "LIVING");
             return std::pair{
                 std::vector{std::pair{s.media / "LIVING", s.media / "DELETED" / "LIVING"}},
                 s.media / "DELETED"};
         },
         4,
         {{"LIVING", "folder"}}},
        {"a trace that is Documents bound",
         [](const Scene& s) {
             fs::create_directory(s.media / "SWING.deleted");
             return std::pair{std::vector{std::pair{s.outside, s.media / "SWING.deleted"}},
                              s.media / "SWING.deleted"};
         },
         0,
         {}},
        {"a note of Documents bound over a swing's movie",
         [](const Scene& s) {
             writeFile(s.media / "SWING" / "proxy.mov", "");
             writeFile(s.media / "SWING" / "filmstrip.heic", "strip");
             return std::pair{
                 std::vector{std::pair{s.outside / "notes.txt", s.media / "SWING" / "proxy.mov"}},
                 s.media / "SWING"};
         },
         5,
         {{"proxy.mov", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const auto [binds, at] = c.make(scene);
        const auto kept = scene.kept();
        const Isolated done = withBindMounts(binds, [&, at = at] {
            // Told back as "measured emptied removed", each in bytes.
            const std::int64_t measured = fileBytes(at);
            const std::int64_t emptied = empty(at);
            const std::int64_t removed = removal::remove(at);
            return std::to_string(measured) + " " + std::to_string(emptied) + " " +
                   std::to_string(removed);
        });
        if (done.outcome == Isolated::Outcome::cannotMount)
            GTEST_SKIP() << done.said;
        ASSERT_EQ(done.outcome, Isolated::Outcome::done) << "the child process failed";
        // Emptying took the swing's own files already, so the removal after it finds none.
        EXPECT_EQ(done.said, std::to_string(c.bytes) + " " + std::to_string(c.bytes) + " 0");
        EXPECT_EQ(scene.kept(), kept);
        const auto left = fs::exists(at) ? tree(at) : std::map<std::string, std::string>{};
        EXPECT_EQ(left, c.left);
    }
}
