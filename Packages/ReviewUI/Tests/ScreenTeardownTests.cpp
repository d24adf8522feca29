#include "HeldRead.h"
#include "MediaFixtures.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/FilmstripScrubber.h"
#include "ReviewUI/ImportSheet.h"
#include "ReviewUI/ProxyStillSource.h"

#include "OverlayKit/PinnedStillLayer.h"
#include "SwingModel/MediaHolds.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ReviewUI;

namespace {

bool heldNow(const std::filesystem::path& file)
{
    return SwingModel::MediaHolds::shared().isHeld({file});
}

/// Waits for the event itself; the time-out only guards against a hang.
bool eventually(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 60000);
}

// The strip of a screen torn down (its swing deleted) goes at once while its picture's read is
// held up; the file stays held until the read ends on its own, and is then let go.
TEST(ScreenTeardown, AStripGoingAwayNeverWaitsForItsReadWhichHoldsTheFileUntilItEnds)
{
    MediaFixtures::TempFolder folder;
    const auto file = folder / "filmstrip.heic";
    auto hold = std::make_shared<HeldRead>();
    auto strip = std::make_unique<FilmstripScrubber>([](std::int64_t) {}, nullptr,
                                                     [hold](const std::filesystem::path&) {
                                                         hold->hold();
                                                         return QImage();
                                                     });
    strip->setFilmstrip(file, 10);
    hold->waitUntilStarted();
    EXPECT_TRUE(heldNow(file));

    strip.reset();
    // Had the going waited for the read, the guard would have ended the read first.
    EXPECT_FALSE(hold->ended());
    EXPECT_TRUE(heldNow(file)) << "a deletion would not wait for the read";

    hold->letGo();
    ASSERT_TRUE(eventually([&] { return !heldNow(file); }));
    ASSERT_TRUE(eventually([&] { return hold.use_count() == 1; })) << "the read never ended";
    EXPECT_TRUE(hold->ended());
}

/// Opens `pipe` for writing once it is let go, or after a guard of seconds, and closes it at
/// once: a reader held in its opening reads nothing and fails.
class PipeWriter {
public:
    explicit PipeWriter(std::filesystem::path pipe)
        : thread_([this, pipe = std::move(pipe)](std::stop_token stop) {
              hold_.hold();
              // The reader may not have reached its opening yet: no reader, no opening.
              while (!stop.stop_requested()) {
                  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ::close(fd);
                      opened_ = true;
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    void letGo() { hold_.letGo(); }
    bool ended() { return hold_.ended(); }
    bool opened() const { return opened_; }

private:
    HeldRead hold_;
    std::atomic<bool> opened_ = false;
    std::jthread thread_;
};

// The pinned stills of a screen torn down go at once while the proxy they read is a slow file
// (a named pipe no one writes yet); the proxy is held until the read has failed on its own.
TEST(ScreenTeardown, PinnedStillsGoingAwayNeverWaitForTheirReadWhichHoldsTheProxyUntilItEnds)
{
    MediaFixtures::TempFolder folder;
    const auto proxy = folder / "proxy.mov";
    ASSERT_EQ(::mkfifo(proxy.c_str(), 0600), 0) << std::strerror(errno);
    PipeWriter writer(proxy);
    auto source =
        std::make_shared<ProxyStillSource>(proxy, *SwingModel::FrameDuration::make(1, 60));
    std::weak_ptr<ProxyStillSource> watched = source;
    auto layer = std::make_unique<OverlayKit::PinnedStillLayer>(std::move(source));
    SwingModel::Annotation pin;
    pin.id = "pin";
    pin.kind = SwingModel::Annotation::Kind::pinnedStill;
    pin.sourceFrame = 3;
    pin.opacity = 0.5;
    pin.binding = SwingModel::Annotation::Binding::all();
    const std::vector<SwingModel::Annotation> list{pin};
    layer->show(list, 0, 12);
    ASSERT_TRUE(eventually([&] { return heldNow(proxy); }));

    layer.reset();
    // Had the going waited for the read, the guard would have let the pipe open first.
    EXPECT_FALSE(writer.ended());
    EXPECT_TRUE(heldNow(proxy)) << "a deletion would not wait for the read";

    writer.letGo();
    ASSERT_TRUE(eventually([&] { return !heldNow(proxy); }));
    ASSERT_TRUE(eventually([&] { return watched.expired(); })) << "the read never ended";
    EXPECT_TRUE(writer.opened());
}

// The import sheet closed while the clip it reads is a slow file (a named pipe no one writes
// yet, whose opening no stop reaches) goes at once; the clip is held until the read has failed
// on its own.
TEST(ScreenTeardown, AnImportSheetClosedMidOpeningNeverWaitsForItsRead)
{
    MediaFixtures::TempFolder folder;
    const auto clip = folder / "clip.mov";
    ASSERT_EQ(::mkfifo(clip.c_str(), 0600), 0) << std::strerror(errno);
    PipeWriter writer(clip);
    auto sheet = std::make_unique<ImportSheet>(
        clip, [](const std::string&, std::vector<SwingModel::SwingToImport>) {}, [] {});
    sheet->show();
    ASSERT_TRUE(eventually([&] { return heldNow(clip); }));

    sheet.reset();
    // Had the closing waited for the read, the guard would have let the pipe open first.
    EXPECT_FALSE(writer.ended());

    writer.letGo();
    ASSERT_TRUE(eventually([&] { return !heldNow(clip); })) << "the read never ended";
    EXPECT_TRUE(writer.opened());
    QCoreApplication::processEvents();
}

} // namespace
