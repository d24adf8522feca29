#include "App/SessionSource.h"
#include "App/SourceBookmark.h"

#include "AnalysisFixtures.h"

#include <QByteArray>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using App::SessionSource::Candidate;
namespace SourceBookmark = App::SourceBookmark;
using testing::ElementsAre;

namespace {

class SourceFiles : public testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes = "movie")
    {
        const auto path = folder / name;
        std::ofstream(path) << bytes;
        return path;
    }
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

    const auto renamed = folder / "range day.mov";
    std::filesystem::rename(original, renamed);
    write("swings.mov", "another movie"); // a new file where the old one was
    EXPECT_EQ(SourceBookmark::resolve(*bookmark), (SourceBookmark::Resolved{renamed, true}));

    std::filesystem::create_directory(folder / "elsewhere");
    std::filesystem::rename(renamed, folder / "elsewhere" / "range day.mov");
    EXPECT_EQ(SourceBookmark::resolve(*bookmark), std::nullopt);
}

TEST_F(SourceFiles, AFileThatChangedSizeIsStale)
{
    const auto original = write("swings.mov");
    const auto bookmark = SourceBookmark::make(original);
    std::ofstream(original, std::ios::app) << " and more";
    EXPECT_EQ(SourceBookmark::resolve(*bookmark), (SourceBookmark::Resolved{original, true}));
}

TEST_F(SourceFiles, WhatIsNotABookmarkResolvesToNothing)
{
    const auto file = write("swings.mov");
    EXPECT_EQ(SourceBookmark::make(folder / "missing.mov"), std::nullopt);
    EXPECT_EQ(SourceBookmark::make(folder.path()), std::nullopt);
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
    EXPECT_THAT(App::SessionSource::candidates(session("S", stored.string(), bookmark)),
                ElementsAre(Candidate{stored, true}));
    EXPECT_THAT(App::SessionSource::candidates(session("S", stored.string(), "%%%")),
                ElementsAre(Candidate{stored, false}));

    const auto renamed = folder / "renamed.mov";
    std::filesystem::rename(stored, renamed);
    EXPECT_THAT(App::SessionSource::candidates(session("S", stored.string(), bookmark)),
                ElementsAre(Candidate{renamed, false}, Candidate{stored, false}));
}
