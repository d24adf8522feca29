#include "ShellTestSupport.h"
#include "VelloranBuildPaths.h"

#include "SwingModel/DeletionTrace.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <fstream>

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

void writeFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

/// Whether the process's main thread waits for events: the program has done what its start does
/// on that thread.
bool waitsForEvents(qint64 pid)
{
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    call >> number;
    // poll, ppoll
    return number == "7" || number == "271";
}

} // namespace

// A process killed while deletions waited left their traces, and folders of the golfer's have
// since been bound into the media folder: Documents over a trace, a folder of notes inside one,
// a folder of Videos as the folder of a swing stored deleted, a living swing's folder inside a
// trace. The real program's next start finishes each deletion (the rows stored deleted) and
// reclaims the media of swings deleted, without entering anything mounted: every file of the
// golfer's and the living swing's movie stay. The program runs with mounts of its own, which go
// with it.
TEST_F(MountedMedia, TheStartFinishesDeletionsWithoutEnteringAnythingMounted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "binding a folder needs root";
    open();
    const auto documentsTrace = addSessionWithSwing();
    const auto notesInTrace = addSessionWithSwing();
    const auto boundOrphan = addSessionWithSwing();
    const auto livingInTrace = addSessionWithSwing();
    const auto living = addSessionWithSwing();
    environment()->swings().softDelete(boundOrphan.id);
    window.reset();
    App::AppEnvironment::setCurrent(nullptr);

    const fs::path media = home.libraryRoot() / "Media";
    const auto traceOf = [&](const SwingModel::SwingRecord& swing) {
        const fs::path trace = media / SwingModel::DeletionTrace::folderName(swing.id);
        fs::rename(media / swing.id, trace);
        return trace;
    };
    const fs::path golfer = home.dataHome().parent_path() / "Golfer";
    writeFile(golfer / "Documents" / "letter.txt", "Dear coach");
    writeFile(golfer / "Documents" / "Taxes" / "2026.pdf", "%PDF");
    writeFile(golfer / "Notes" / "grip.txt", "interlock");
    writeFile(golfer / "Videos" / "X" / "lesson.mp4", "lesson");
    writeFile(media / living.id / "proxy.mov", "living movie");
    const auto before = holding(golfer);
    const auto livingBefore = holding(media / living.id);

    // Each (from, onto) bound in the program's own mount namespace before it starts.
    const fs::path notesMount = traceOf(notesInTrace) / "Notes";
    const fs::path livingMount = traceOf(livingInTrace) / living.id;
    fs::create_directories(notesMount);
    fs::create_directories(livingMount);
    const std::vector<std::pair<fs::path, fs::path>> binds{
        {golfer / "Documents", traceOf(documentsTrace)},
        {golfer / "Notes", notesMount},
        {golfer / "Videos" / "X", media / boundOrphan.id},
        {media / living.id, livingMount},
    };
    const auto inItsOwnMounts = [&](const QString& program) {
        QStringList arguments{"--mount",
                              "--propagation",
                              "private",
                              "--",
                              "sh",
                              "-c",
                              "while [ \"$#\" -gt 1 ]; do mount --bind \"$1\" \"$2\" || exit 99; "
                              "shift 2; done; exec \"$1\"",
                              "sh"};
        for (const auto& [from, onto] : binds)
            arguments << QString::fromStdString(from.string())
                      << QString::fromStdString(onto.string());
        return arguments << program;
    };
    if (QProcess::execute("unshare", inItsOwnMounts("true")) != 0)
        GTEST_SKIP() << "folders cannot be bound in a mount namespace of its own here";

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home.dataHome().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProgram("unshare");
    program.setArguments(inItsOwnMounts(VELLORAN_EXECUTABLE));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto storedDeleted = [&] {
        try {
            auto c = Persistence::Connection::open(home.libraryRoot() / "library.sqlite",
                                                   Persistence::Connection::Mode::readOnly);
            return c.fetchInt64("SELECT count(*) FROM swing WHERE id IN (?, ?, ?) AND "
                                "deleted_at IS NOT NULL",
                                {documentsTrace.id, notesInTrace.id, livingInTrace.id}) == 3;
        } catch (const std::exception&) {
            return false;
        }
    };
    // The traces are finished and the orphans reclaimed as the window is made, before its
    // thread first waits for events.
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] {
            return (storedDeleted() && waitsForEvents(program.processId())) ||
                   program.state() == QProcess::NotRunning;
        },
        60000));
    EXPECT_TRUE(storedDeleted()) << "the program ended before it finished the deletions";
    program.kill();
    program.waitForFinished(10000);

    EXPECT_EQ(holding(golfer), before);
    EXPECT_EQ(holding(media / living.id), livingBefore);
    // What was the deleted swings' own beside the mounts went.
    EXPECT_FALSE(fs::exists(notesMount.parent_path() / "proxy.mov"));
    EXPECT_FALSE(fs::exists(livingMount.parent_path() / "proxy.mov"));
}
