#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ino_t inodeOf(const fs::path& file)
{
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Test programs running at once all find a fixture missing and all make it. Here every maker is
// inside `make` before any finishes, and they finish one after another, each caller looking at
// the file it was given before the next maker finishes: what the first caller holds (a bookmark
// keeps the inode) must still be the shared file when the others are done.
TEST(SharedFixture, ConcurrentMakersShareTheFirstFileAndLeaveNoCopies)
{
    const std::string key = "shared-fixture-race-" + std::to_string(std::random_device{}());
    constexpr int makers = 3;
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int finished = 0;
    std::vector<ino_t> seen(makers);
    std::vector<std::string> contents(makers);
    std::vector<std::thread> threads;
    for (int i = 0; i < makers; ++i)
        threads.emplace_back([&, i] {
            const auto path = MediaFixtures::sharedFixture(key, "txt", [&](const fs::path& out) {
                std::ofstream(out) << "made by " << i;
                std::unique_lock lock(mutex);
                const int turn = inside++;
                changed.notify_all();
                changed.wait_for(lock, 30s, [&] { return inside == makers && finished == turn; });
            });
            seen[i] = inodeOf(path);
            contents[i] = MediaFixtures::contentsOf(path);
            const std::lock_guard lock(mutex);
            ++finished;
            changed.notify_all();
        });
    for (auto& thread : threads)
        thread.join();

    const auto path = MediaFixtures::sharedFixture(
        key, "txt", [](const fs::path&) { ADD_FAILURE() << "a made fixture is made again"; });
    EXPECT_EQ(inside, makers) << "every maker ran at once";
    for (int i = 0; i < makers; ++i) {
        EXPECT_EQ(seen[i], inodeOf(path)) << "caller " << i;
        EXPECT_EQ(contents[i], MediaFixtures::contentsOf(path)) << "caller " << i;
    }
    const std::string copies = path.stem().string() + "-";
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(copies))
            << entry.path() << ": each loser removes its own copy";
    fs::remove(path);
}

} // namespace
