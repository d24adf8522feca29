/*
 * Covers the pool's two ways in: nextSample, whose future says whether another frame was read, and
 * submit, whose future carries a task's value or its exception back to the caller.
 */
#include "MediaFixtures.h"

#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaReadPool.h"
#include "ZuruvEri/StreamDecoder.h"

#include <gtest/gtest.h>

#include <latch>

using namespace ZuruvEri;
using namespace MediaFixtures;

TEST(MediaReadPool, ReadsTheNextSampleUntilTheEndOfTheStream)
{
    TempFolder folder;
    // 0.2 s at 30 pictures per second is 6 frames, the count expected below.
    const auto movie = makeMovie(folder / "clip.mov", 0.2, "32x32", "30");
    MediaInput input(movie);
    StreamDecoder decoder(input, input.firstVideoStream(), 1);
    FramePtr frame = makeFrame();
    int frames = 0;
    while (MediaReadPool::nextSample(decoder, *frame).get())
        ++frames;
    EXPECT_EQ(frames, 6);
    EXPECT_FALSE(MediaReadPool::nextSample(decoder, *frame).get())
        << "a finished stream stays finished";
}

TEST(MediaReadPool, RunsSeveralReadsAtOnceAndHandsBackTheirFailures)
{
    MediaReadPool pool(2);
    // If the pool ran the tasks in turn, the first would never leave the latch and first.get()
    // would hang rather than report a failure.
    std::latch both(2);
    // Each read waits for the other: they finish only if they run at the same time.
    auto first = pool.submit([&] {
        both.arrive_and_wait();
        return 1;
    });
    auto second = pool.submit([&] {
        both.arrive_and_wait();
        return 2;
    });
    EXPECT_EQ(first.get() + second.get(), 3);
    auto failing = pool.submit([]() -> int { throw std::runtime_error("truncated movie"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}
