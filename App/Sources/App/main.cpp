#include <csignal>
#include <cstdio>

int main()
{
    // A peer that drops a connection must give a write error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // The application shell is not built yet; say so rather than pretend to start.
    std::puts("Velloran has no window yet: the application shell is still being built.");
    return 0;
}
