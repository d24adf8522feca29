#include "HeldRead.h"
#include "OverlayKit/PinnedStillLayer.h"
#include "OverlayTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace OverlayKit;
using namespace OverlayTestSupport;
using SwingModel::Annotation;
using Binding = Annotation::Binding;

namespace {

/// Stands in for the player's decoder: frame n is a plain picture in the colour the test gives
/// it; frames from `end` on do not exist. Records what it was asked for.
class FakeSource : public StillFrameSource {
public:
    explicit FakeSource(std::int64_t end = 100) : end_(end) {}

    QImage picture(std::int64_t frame, std::stop_token) override
    {
        std::lock_guard lock(mutex_);
        asked_.push_back(frame);
        if (frame >= end_)
            return {};
        QImage image(16, 9, QImage::Format_ARGB32_Premultiplied);
        image.fill(colours_.contains(frame) ? colours_.at(frame) : QColor(Qt::gray));
        return image;
    }

    void colour(std::int64_t frame, QColor colour)
    {
        std::lock_guard lock(mutex_);
        colours_[frame] = colour;
    }
    std::vector<std::int64_t> asked()
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::int64_t end_;
    std::map<std::int64_t, QColor> colours_;
    std::vector<std::int64_t> asked_;
};

Annotation pin(std::int64_t sourceFrame, double opacity, Binding binding = Binding::all())
{
    Annotation a;
    a.id = "pin-" + std::to_string(sourceFrame);
    a.kind = Annotation::Kind::pinnedStill;
    a.sourceFrame = sourceFrame;
    a.opacity = opacity;
    a.binding = binding;
    return a;
}

std::vector<std::int64_t> heldFrames(const PinnedStillLayer& layer)
{
    std::vector<std::int64_t> frames;
    for (const auto& [frame, picture] : layer.stills())
        frames.push_back(frame);
    return frames;
}

/// Runs the event loop until `done` holds; the two minutes only end a wait that would hang.
bool settle(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}

TEST(PinnedStillLayer, VisibleStillsAreThePinnedOnesShowingHereTheLatestFirstToStay)
{
    std::vector<Annotation> list;
    for (int i = 0; i < 14; ++i)
        list.push_back(pin(i * 10, 0.4));
    list.push_back(annotation("line", Annotation::Kind::line, {{0, 0}, {1, 1}}));
    Annotation noFrame = pin(0, 0.4);
    noFrame.sourceFrame.reset();
    list.push_back(noFrame);
    list.push_back(pin(900, 0.7, Binding::single(30)));

    const auto twelve = PinnedStillLayer::visibleStills(list, 0, 12);
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_EQ(twelve.front(), (VisibleStill{20, 0.4})) << "the first two pinned give way";
    EXPECT_EQ(twelve.back(), (VisibleStill{130, 0.4}));
    const auto onThirty = PinnedStillLayer::visibleStills(list, 30, 12);
    EXPECT_EQ(onThirty.back(), (VisibleStill{900, 0.7}));
    EXPECT_EQ(onThirty.front(), (VisibleStill{30, 0.4}));
    EXPECT_TRUE(PinnedStillLayer::visibleStills(list, 0, 0).empty());
    EXPECT_TRUE(PinnedStillLayer::visibleStills(list, 0, -1).empty());
}

TEST(PinnedStillLayer, PicturesAreReadOnceWhileVisibleAndLetGoWhenNot)
{
    auto source = std::make_shared<FakeSource>();
    PinnedStillLayer layer(source);
    const std::vector<Annotation> list{pin(40, 0.4), pin(7, 0.4, Binding::single(30))};

    layer.show(list, 30, 12);
    ASSERT_TRUE(settle([&] { return heldFrames(layer) == std::vector<std::int64_t>{7, 40}; }));
    // Scrubbing on the frames where only the every-frame pin shows reads nothing new.
    for (std::int64_t frame : {31, 32, 33, 34}) {
        layer.show(list, frame, 12);
        ASSERT_TRUE(settle([&] { return heldFrames(layer) == std::vector<std::int64_t>{40}; }));
    }
    layer.show(list, 30, 12);
    ASSERT_TRUE(settle([&] { return heldFrames(layer).size() == 2; }));
    auto asked = source->asked();
    std::sort(asked.begin(), asked.begin() + 2);
    EXPECT_EQ(asked, (std::vector<std::int64_t>{7, 40, 7})) << "frame 7 read again on return";
}

TEST(PinnedStillLayer, LaterStillsLieOnTopAtTheirOwnOpacity)
{
    auto source = std::make_shared<FakeSource>();
    source->colour(3, Qt::red);
    source->colour(7, Qt::blue);
    PinnedStillLayer layer(source);
    const std::vector<Annotation> list{pin(3, 0.4), pin(7, 0.8)};
    layer.show(list, 0, 12);
    ASSERT_TRUE(settle([&] { return layer.stills().size() == 2; }));

    // Over black, in a 16:9 video pillarboxed in a 200 × 90 canvas (x 20 to 180).
    QImage image(200, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    layer.paint(painter, QRectF(0, 0, 200, 90), 16.0 / 9);
    painter.end();
    // Red at 0.4 gives 102; blue at 0.8 over it leaves a fifth of that.
    EXPECT_TRUE(hasColor(image, 100, 45, QColor(20, 0, 204), 3));
    EXPECT_TRUE(hasColor(image, 10, 45, Qt::black));
}

TEST(PinnedStillLayer, AFrameThatCannotBeReadShowsNothingAndNothingLoadsWithoutRoom)
{
    auto source = std::make_shared<FakeSource>(50);
    PinnedStillLayer layer(source);
    const std::vector<Annotation> list{pin(80, 0.4), pin(10, 0.4)};
    layer.show(list, 0, 12);
    ASSERT_TRUE(settle([&] { return source->asked().size() == 2 && layer.stills().size() == 1; }));
    EXPECT_EQ(heldFrames(layer), std::vector<std::int64_t>{10});

    auto quiet = std::make_shared<FakeSource>();
    PinnedStillLayer none(quiet);
    none.show(list, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(quiet->asked().empty());
    EXPECT_TRUE(none.stills().empty());
}

/// A read that waits until it is no longer wanted.
class StuckSource : public StillFrameSource {
public:
    QImage picture(std::int64_t, std::stop_token stop) override
    {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        started = true;
        wake.wait(lock, stop, [] { return false; });
        return {};
    }
    std::atomic<bool> started = false;
};

TEST(PinnedStillLayer, ALayerGoingAwayMidReadStopsIt)
{
    auto source = std::make_shared<StuckSource>();
    std::weak_ptr<StuckSource> watched = source;
    {
        PinnedStillLayer layer(std::move(source));
        const std::vector<Annotation> list{pin(5, 0.4)};
        layer.show(list, 0, 12);
        ASSERT_TRUE(settle([&] {
            const auto read = watched.lock();
            return read && read->started.load();
        }));
    }
    // Only a stop ends the read, which then lets go of the source.
    ASSERT_TRUE(settle([&] { return watched.expired(); }));
}

/// A read held up as by a slow file, which no stop reaches.
class HeldSource : public StillFrameSource {
public:
    QImage picture(std::int64_t, std::stop_token) override
    {
        read.hold();
        return {};
    }
    HeldRead read;
};

// The layer of a screen torn down (its swing deleted) goes at once, whether its read is held
// up in its first picture or the layer is going while a newer read waits behind a held one;
// the read ends on its own afterwards and lets go of the source, which goes with it.
TEST(PinnedStillLayer, ALayerGoingAwayMidReadNeverWaitsForItAndTheReadLetsGoAfterwards)
{
    for (const bool newerRead : {false, true}) {
        SCOPED_TRACE(newerRead ? "a newer read waits behind the held one" : "one held read");
        auto source = std::make_shared<HeldSource>();
        std::weak_ptr<HeldSource> watched = source;
        {
            auto layer = std::make_unique<PinnedStillLayer>(source);
            source.reset();
            const std::vector<Annotation> list{pin(5, 0.4), pin(9, 0.4)};
            layer->show(list, 0, 1);
            watched.lock()->read.waitUntilStarted();
            if (newerRead)
                layer->show(list, 0, 2);
            layer.reset();
            // Had the going waited, the read would have ended by its guard first, and let go
            // of the source.
            const auto still = watched.lock();
            ASSERT_NE(still, nullptr);
            EXPECT_FALSE(still->read.ended());
            still->read.letGo();
        }
        ASSERT_TRUE(settle([&] { return watched.expired(); }));
        QCoreApplication::processEvents();
    }
}

} // namespace
