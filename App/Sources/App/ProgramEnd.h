#pragma once

namespace App {

/// Ends the process with `status` once the caller has let every thread it waits for end
/// (`Coordinator::waitForLeftTasks`). What may still run then computes for nobody and holds no
/// file: the frames a stopped body tracking left in the network, a second or more each on a
/// busy machine. The process ends without waiting for them, and without tearing down anything
/// under them: the destructors of statics and the unloading of libraries would pull the code
/// and state they run on away. Output is flushed first; no handler registered with
/// `std::atexit` runs.
[[noreturn]] void endProgram(int status);

} // namespace App
