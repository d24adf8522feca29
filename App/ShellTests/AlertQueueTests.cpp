#include "ShellTestSupport.h"

#include "App/AlertQueue.h"

#include <QTest>

using ShellTest::visibleAlert;

namespace {

/// The text of the alert up now, closed with its button; empty when none is up.
std::string closeAlert(QWidget& window)
{
    QApplication::processEvents();
    auto* alert = visibleAlert(window, "alert");
    if (!alert)
        return {};
    const std::string text = alert->informativeText().toStdString();
    alert->findChild<QAbstractButton*>()->click();
    AppTestSupport::waitUntil([&] { return visibleAlert(window, "alert") == nullptr; });
    return text;
}

// Each failure is told once, however often it is offered while it waits, and in the order the
// failures first came; each source is cleared when the alert that told it closes.
TEST(AlertQueue, TellsEachWaitingFailureOnceInTheOrderTheyCame)
{
    QWidget window;
    window.show();
    std::vector<std::string> cleared;
    App::AlertQueue alerts("Something went wrong", "alert", &window);
    const auto offer = [&](const std::string& text) {
        alerts.offer(text, [&cleared, text] { cleared.push_back(text); });
    };
    offer("The disk is full.");
    offer("Markers: The disk is full.");
    offer("Drawings: The disk is full.");
    offer("Markers: The disk is full.");
    offer("The disk is full.");
    offer("Drawings: The disk is full.");

    EXPECT_EQ(closeAlert(window), "The disk is full.");
    EXPECT_EQ(closeAlert(window), "Markers: The disk is full.");
    EXPECT_EQ(closeAlert(window), "Drawings: The disk is full.");
    EXPECT_EQ(closeAlert(window), "");
    EXPECT_EQ(cleared, (std::vector<std::string>{
                           "The disk is full.", "The disk is full.", "Markers: The disk is full.",
                           "Markers: The disk is full.", "Drawings: The disk is full.",
                           "Drawings: The disk is full."}));
}

// A failure that is over by its turn is dropped unshown; one offered while the caller tells it
// itself is never shown; dismissing closes what is up and what waits.
TEST(AlertQueue, DropsWhatIsOverQuietedOrDismissed)
{
    QWidget window;
    window.show();
    int cleared = 0;
    bool stored = false;
    App::AlertQueue alerts("Something went wrong", "alert", &window);
    alerts.offer("First.", [&] { ++cleared; });
    alerts.offer(
        "Refused.", [&] { ++cleared; }, [&] { return stored; });
    stored = true;
    EXPECT_EQ(closeAlert(window), "First.");
    EXPECT_EQ(closeAlert(window), "");
    EXPECT_EQ(cleared, 2);

    alerts.quietly([&] { alerts.offer("Told elsewhere.", [&] { ++cleared; }); });
    EXPECT_EQ(closeAlert(window), "");
    EXPECT_EQ(cleared, 3);

    alerts.offer("Up.", [&] { ++cleared; });
    alerts.offer("Waiting.", [&] { ++cleared; });
    alerts.dismissAll();
    EXPECT_EQ(closeAlert(window), "");
    EXPECT_EQ(cleared, 5);
}

} // namespace
