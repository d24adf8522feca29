#include "ShellTestSupport.h"
#include "VelloranBuildPaths.h"

#include "SwingModel/DeletionTrace.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

using namespace ShellTest;

namespace {

/// The real program over a library whose media folder holds something mounted.
class MountedMedia : public WindowFixture {};

/// What a folder holds, each file by its bytes.
std::map<std::string, std::string> holding(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().lexically_relative(folder).string()] =
            entry.is_directory()
                ? "folder"
                : std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

} // namespace

// A killed process left a deletion's trace, and the golfer's Documents folder has since been
// bound over it. The next start of the real program finishes the deletion, storing the swing's
// row deleted, without entering what is mounted there: Documents keeps everything in it. The
// program runs with mounts of its own, which go with it.
TEST_F(MountedMedia, TheStartFinishesADeletionWithoutEnteringATraceThatIsAMount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "binding a folder needs root";
    open();
    const auto deleted = addSessionWithSwing();
    const auto living = addSessionWithSwing();
    window.reset();
    App::AppEnvironment::setCurrent(nullptr);
    const fs::path media = home.libraryRoot() / "Media";
    const fs::path trace = media / SwingModel::DeletionTrace::folderName(deleted.id);
    fs::rename(media / deleted.id, trace);
    fs::remove_all(trace / "proxy.mov");
    const fs::path documents = home.dataHome().parent_path() / "Documents";
    fs::create_directories(documents / "Taxes");
    std::ofstream(documents / "letter.txt") << "Dear coach";
    std::ofstream(documents / "Taxes" / "2026.pdf") << "%PDF";
    const auto before = holding(documents);

    // The same mount in a namespace of its own, first alone, tells whether this system allows it.
    if (QProcess::execute("unshare", {"--mount", "--propagation", "private", "--", "mount",
                                      "--bind", QString::fromStdString(documents.string()),
                                      QString::fromStdString(trace.string())}) != 0)
        GTEST_SKIP() << "a folder cannot be bound in a mount namespace of its own here";

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home.dataHome().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProgram("unshare");
    program.setArguments({"--mount", "--propagation", "private", "--", "sh", "-c",
                          "mount --bind \"$1\" \"$2\" && exec \"$3\"", "sh",
                          QString::fromStdString(documents.string()),
                          QString::fromStdString(trace.string()), QString(VELLORAN_EXECUTABLE)});
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto storedDeleted = [&] {
        try {
            auto c = Persistence::Connection::open(home.libraryRoot() / "library.sqlite",
                                                   Persistence::Connection::Mode::readOnly);
            return c.fetchInt64("SELECT count(*) FROM swing WHERE id = ? AND deleted_at IS "
                                "NOT NULL",
                                {deleted.id}) == 1;
        } catch (const std::exception&) {
            return false;
        }
    };
    // The trace is emptied before the row is stored: once it is, the start has done its part.
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return storedDeleted() || program.state() == QProcess::NotRunning; }, 60000));
    EXPECT_TRUE(storedDeleted()) << "the program ended before it finished the deletion";
    program.kill();
    program.waitForFinished(10000);

    EXPECT_EQ(holding(documents), before);
    EXPECT_TRUE(fs::exists(media / living.id / "proxy.mov"));
}
