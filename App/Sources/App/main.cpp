#include <cstdio>

int main()
{
    // The application shell is not built yet; say so rather than pretend to start.
    std::puts("Velloran has no window yet: the application shell is still being built.");
    return 0;
}
