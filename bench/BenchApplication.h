#pragma once

// The one application object of a benchmark program, made on first use, offscreen unless
// QT_QPA_PLATFORM names a platform, with the Fusion style where it has widgets.
//
// It is never destroyed. A function-local static would be torn down after main returns, after
// statics that Qt made while the benchmarks ran (fonts, styles, the platform), and its
// destructor would reach into them: the program would crash after printing its results and a
// run of every benchmark would count it as failed. The process's exit frees what it holds.

#include <QString>

#include <cstdlib>
#include <string>

namespace BenchApplication {

template <class Application> Application& shared(const char* name)
{
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    static int argc = 1;
    static Application* application = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* made = new Application(argc, argv);
        if constexpr (requires { Application::setStyle(QString()); })
            Application::setStyle(QString::fromLatin1("Fusion"));
        return made;
    }();
    return *application;
}

} // namespace BenchApplication
