/*
 * Writes out buffered C stream output, then ends the process immediately.
 */
#include "App/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

namespace App {

void endProgram(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace App
