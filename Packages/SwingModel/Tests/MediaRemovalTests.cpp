#include "SwingModel/MediaRemoval.h"

#include "FileTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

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
