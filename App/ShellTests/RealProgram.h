#pragma once

#include "AppTestSupport.h"
#include "VelloranBuildPaths.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

/// The real executable, started as a golfer starts it, and the signs it gives of where it is.
/// Every wait on it is for such a sign, with a limit only a hang reaches: how long a start
/// takes is the machine's business.
namespace RealProgram {

namespace fs = std::filesystem;

/// The real program, offscreen, over the library folder of `dataHome`.
inline std::unique_ptr<QProcess> start(const fs::path& dataHome)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dataHome.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment);
    program->setProgram(VELLORAN_EXECUTABLE);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start();
    EXPECT_TRUE(program->waitForStarted(AppTestSupport::hangMs));
    return program;
}

/// The descriptors of `pid` open on `file`.
inline int openOn(qint64 pid, const fs::path& file)
{
    int count = 0;
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        if (fs::read_symlink(fd.path(), ignored) == file)
            ++count;
    }
    return count;
}

/// Waits until `program` has opened the library at `libraryRoot`: its writer and a reader hold
/// the database, so the library is made, brought up to date and in use. False when the
/// program never gets there (it ended, or hangs).
inline bool opened(const QProcess& program, const fs::path& libraryRoot)
{
    const fs::path database = libraryRoot / "library.sqlite";
    const auto there = [&] {
        return program.state() == QProcess::Running && openOn(program.processId(), database) >= 2;
    };
    AppTestSupport::waitUntil([&] { return program.state() != QProcess::Running || there(); });
    return there();
}

/// Kills `program` and waits until it is gone.
inline bool kill(QProcess& program)
{
    program.kill();
    return program.waitForFinished(AppTestSupport::hangMs);
}

} // namespace RealProgram
