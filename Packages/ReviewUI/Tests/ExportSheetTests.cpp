/*
 * Drives the export sheet through its named child widgets, as a user would, and checks what it
 * shows and what it hands back. A small fixture builds the sheet over a made-up swing, shows it
 * and records its export, reveal and cancel callbacks. The tests then type, click and press keys,
 * or push state in through the setters for source, progress, error and completed file. Results are
 * read from label texts, enabled states and the recorded callbacks. The last two tests measure
 * geometry instead, so they let pending layout events run before comparing positions and heights.
 */
#include "ReviewUI/ExportSheet.h"
#include "SwingRecords.h"
#include "WidgetTestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ReviewUI::ExportSheet;
using ReviewUI::ExportSource;

/// A sheet over a swing, its callbacks counted.
struct Sheet {
    std::vector<ZuruvEri::ExportOptions> exports;
    int reveals = 0;
    int cancels = 0;
    // Declared last so that it is destroyed first: the callbacks write to the members above
    // through `this`, which also means a Sheet has to stay at the address where it was built.
    std::unique_ptr<ExportSheet> sheet;

    explicit Sheet(SwingModel::SwingRecord swing, bool waitingForVideo = false)
    {
        // Taken before `swing` is moved into the inputs. It is an offset from the swing's own
        // first frame, so a swing that starts at source frame 4 still gets a range beginning at 0.
        const std::int64_t last = swing.sourceEndFrame - swing.sourceStartFrame;
        sheet = std::make_unique<ExportSheet>(
            ExportSheet::Inputs{std::move(swing),
                                {0, last},
                                std::nullopt,
                                std::nullopt,
                                std::nullopt,
                                std::nullopt,
                                [this](const ZuruvEri::ExportOptions& o) { exports.push_back(o); },
                                [this] { ++reveals; },
                                [this] { ++cancels; },
                                waitingForVideo});
        // Without this, isVisible() would be false for every child and `shown` could tell nothing
        // apart.
        sheet->show();
    }
    template <class W> W* find(const char* name) const
    {
        auto* w = sheet->findChild<W*>(name);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A wrong name
        // or widget type is reported by name, and the null pointer is still returned.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // isVisible() also takes the parents into account, so a control inside a hidden form counts as
    // not shown.
    bool shown(const char* name) const { return find<QWidget>(name)->isVisible(); }
    void range(int first, int last) const
    {
        // The two boxes change one after the other, so the sheet passes through a mix of the new
        // first frame and the old last one. Only the state after both calls is the range meant.
        find<QSpinBox>("firstFrame")->setValue(first);
        find<QSpinBox>("lastFrame")->setValue(last);
    }
};

TEST(ExportSheet, OpensOnTheWholeSwingAtFullSpeedInH264WithSound)
{
    Sheet s(ScreenTest::swingRecord("A", 0, 61));
    EXPECT_EQ(s.find<QSpinBox>("firstFrame")->text(), "0");
    EXPECT_EQ(s.find<QSpinBox>("lastFrame")->text(), "60");
    EXPECT_EQ(s.find<QComboBox>("speed")->currentText(), "1x");
    EXPECT_EQ(s.find<QSpinBox>("repeat")->text(), "Repeat 1×");
    EXPECT_EQ(s.find<QComboBox>("format")->currentText(), "H.264 (most compatible)");
    EXPECT_TRUE(s.find<QCheckBox>("fullResolution")->isChecked());
    EXPECT_TRUE(s.find<QCheckBox>("includeAudio")->isChecked());
    // Both ends count: 0 to 60 is 61 frames. At 240 frames per second that is 0.254 s, shown as
    // 0.3.
    EXPECT_EQ(s.text("estimate"), "61 frames · 0.3 s");
    EXPECT_FALSE(s.shown("rangeMessage"));
    EXPECT_FALSE(s.shown("sourceWarning"));
    EXPECT_FALSE(s.shown("exportProgress"));
    EXPECT_EQ(s.find<QPushButton>("cancelButton")->text(), "Cancel");

    QStringList speeds;
    for (int i = 0; i < s.find<QComboBox>("speed")->count(); ++i)
        speeds << s.find<QComboBox>("speed")->itemText(i);
    // The order matters to the other tests, which choose a speed by index: 2 is 1/4.
    EXPECT_EQ(speeds, (QStringList{"1x", "1/2", "1/4", "1/8", "1/16"}));
    // HEVC comes first in the list although the sheet opens on H.264, so index 0 is not the
    // default.
    EXPECT_EQ(s.find<QComboBox>("format")->itemText(0), "HEVC (smaller)");
}

TEST(ExportSheet, TheOutputLineCountsLoopsAndSlowMotion)
{
    Sheet s(ScreenTest::swingRecord("A", 0, 61));
    s.find<QComboBox>("speed")->setCurrentIndex(2); // 1/4
    s.find<QSpinBox>("repeat")->setValue(2);
    // Repeats multiply the frames, while slow motion only stretches the time: 61 × 2 = 122 frames,
    // and at 240 frames per second 122 × 4 / 240 = 2.03 s.
    EXPECT_EQ(s.text("estimate"), "122 frames · 2.0 s");
    EXPECT_EQ(s.find<QSpinBox>("repeat")->text(), "Repeat 2×");
    s.find<QSpinBox>("repeat")->setValue(40);
    EXPECT_EQ(s.find<QSpinBox>("repeat")->value(), 10) << "at most ten repeats";

    // Together with the speed and repeats set above, this moves every control but the sound box
    // off its default, so an option that was not passed on would show in the export below.
    s.find<QCheckBox>("fullResolution")->setChecked(false);
    s.find<QComboBox>("format")->setCurrentIndex(0);
    s.range(10, 20);
    QTest::mouseClick(s.find<QPushButton>("exportButton"), Qt::LeftButton);
    ASSERT_EQ(s.exports.size(), 1u);
    const auto& o = s.exports[0];
    EXPECT_EQ(o.frameRange(), (SwingModel::ClosedRange<std::int64_t>{10, 20}));
    EXPECT_EQ(o.speedDenominator(), 4);
    EXPECT_EQ(o.loopCount(), 10);
    EXPECT_EQ(o.codec(), ZuruvEri::ExportCodec::hevc);
    EXPECT_EQ(o.container(), ZuruvEri::ExportContainer::mov);
    EXPECT_EQ(o.maxShortEdge(), 720);
    EXPECT_TRUE(o.includeAudio());
    // Full resolution is expressed as no limit at all, not as a large number. It is read from
    // options() directly, without a second export.
    s.find<QCheckBox>("fullResolution")->setChecked(true);
    EXPECT_EQ(s.sheet->options().maxShortEdge(), std::nullopt);
}

TEST(ExportSheet, RangesOutsideTheSwingAreRefused)
{
    struct Case {
        int first, last;
        bool valid;
    };
    Sheet s(ScreenTest::swingRecord("A", 0, 61));
    // The boxes must hold values outside the swing for these cases to work: if 61 were clamped to
    // 60, or -1 to 0, the range would become valid. A single frame, 5 to 5, is refused too, so 59
    // to 60 is the shortest range possible at the end.
    for (const auto& c : {Case{5, 5, false}, Case{6, 5, false}, Case{0, 61, false},
                          Case{0, 60, true}, Case{-1, 10, false}, Case{59, 60, true}}) {
        s.range(c.first, c.last);
        EXPECT_EQ(s.sheet->rangeIsValid(), c.valid) << c.first << "…" << c.last;
        EXPECT_EQ(s.shown("rangeMessage"), !c.valid);
        EXPECT_EQ(s.find<QPushButton>("exportButton")->isEnabled(), c.valid);
        EXPECT_EQ(s.text("estimate").isEmpty(), !c.valid);
    }
    // The last case was valid, so the label is hidden by now; its text can still be read.
    EXPECT_EQ(s.text("rangeMessage"),
              "The last frame must come after the first, and both must be inside the swing.");
    // The loop ended on a valid range, so an invalid one is set again before trying the keyboard,
    // which does not go through the button.
    s.range(6, 5);
    QTest::keyClick(s.sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(s.exports.empty()) << "Return does not export an invalid range";
}

TEST(ExportSheet, TheProxyCasesWarn)
{
    Sheet s(ScreenTest::swingRecord("A", 0, 61));
    s.sheet->setSource(ExportSource::original);
    EXPECT_FALSE(s.shown("sourceWarning"));
    s.sheet->setSource(ExportSource::proxyBecauseOriginalMissing);
    EXPECT_TRUE(s.shown("sourceWarning"));
    EXPECT_EQ(s.text("sourceWarning"), "The original video could not be found, so this exports "
                                       "from the proxy at review quality.");
    s.sheet->setSource(ExportSource::proxyBecauseOriginalDiffers);
    EXPECT_EQ(s.text("sourceWarning"),
              "A different video is now where this swing's original used to be, so this exports "
              "from the proxy at review quality. That usually means the library was copied from "
              "another computer.");
    // No source means not resolved yet, which gives no warning here. With a video still awaited,
    // the same value does warn, as the next test shows.
    s.sheet->setSource(std::nullopt);
    EXPECT_FALSE(s.shown("sourceWarning"));
}

// A swing whose video has not arrived exports only from its original recording: until that is
// found, the sheet says the video is missing and how it comes, and offers no export.
TEST(ExportSheet, AWaitingVideoIsSaidAndExportsOnlyFromTheOriginal)
{
    Sheet s(ScreenTest::swingRecord("A", 0, 61), true);
    const QString waiting = "This swing's video has not arrived from your iPhone yet. Keep the "
                            "phone nearby and choose Sync with iPhone… in the File menu to bring "
                            "it over.";
    // One sheet goes through these in turn, so the last row also shows that finding the original
    // lifts the earlier refusal.
    const struct {
        const char* what;
        std::optional<ExportSource> source;
        bool exports;
    } cases[] = {
        {"not resolved yet", std::nullopt, false},
        {"original missing", ExportSource::proxyBecauseOriginalMissing, false},
        {"original differs", ExportSource::proxyBecauseOriginalDiffers, false},
        {"original found", ExportSource::original, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.sheet->setSource(c.source);
        EXPECT_EQ(s.shown("sourceWarning"), !c.exports);
        if (!c.exports) {
            EXPECT_EQ(s.text("sourceWarning"), waiting);
        }
        EXPECT_EQ(s.find<QPushButton>("exportButton")->isEnabled(), c.exports);
    }
}

TEST(ExportSheet, WhileExportingOnlyStopIsOffered)
{
    Sheet s(ScreenTest::swingRecord("A", 0, 61));
    s.sheet->setErrorMessage("Could not export that swing: the disk is full");
    EXPECT_TRUE(s.shown("exportError"));
    // The error is cleared first, so that what follows depends on the progress alone.
    s.sheet->setErrorMessage(std::nullopt);
    s.sheet->setProgress(0.427);
    EXPECT_FALSE(s.find<QWidget>("exportForm")->isEnabled());
    EXPECT_TRUE(s.shown("exportProgress"));
    EXPECT_EQ(s.find<QProgressBar>("exportProgress")->accessibleName(), "Export progress");
    // The percentage is cut, not rounded: 42.7 would round to 43.
    EXPECT_EQ(s.find<QProgressBar>("exportProgress")->accessibleDescription(), "42 percent");
    EXPECT_EQ(s.find<QPushButton>("cancelButton")->text(), "Stop");
    EXPECT_FALSE(s.find<QPushButton>("exportButton")->isEnabled());
    QTest::mouseClick(s.find<QPushButton>("exportButton"), Qt::LeftButton);
    EXPECT_TRUE(s.exports.empty());

    // Escape and Return on a finished export both end in the same cancel callback, so its count
    // stands for the sheet closing, whatever the reason.
    QTest::keyClick(s.sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(s.cancels, 1) << "Escape stops the export and closes the sheet";
    EXPECT_FALSE(s.sheet->isVisible());
    // The sheet is already hidden, so closing it again must not report a second cancel.
    s.sheet->close();
    EXPECT_EQ(s.cancels, 1) << "once per closing";
}

TEST(ExportSheet, TheCompletionViewNamesTheFileAndSaysWhenItHasNoSound)
{
    struct Case {
        bool hasAudio, includeAudio, noSound;
    };
    // There is sound only when the swing has it and the box is checked. In the third case the
    // option is nominally on but the swing is silent, so the note must still appear.
    for (const auto& c :
         {Case{true, true, false}, Case{true, false, true}, Case{false, true, true}}) {
        Sheet s(ScreenTest::swingRecord("A", 4, 61, 240, c.hasAudio));
        auto* audio = s.find<QCheckBox>("includeAudio");
        EXPECT_EQ(audio->isEnabled(), c.hasAudio);
        EXPECT_EQ(audio->toolTip(), c.hasAudio ? "Keep the swing's sound, including the strike"
                                               : "This swing was recorded without audio");
        // Without audio the box is disabled, and a user could not change it, so the test leaves it
        // alone.
        if (c.hasAudio)
            audio->setChecked(c.includeAudio);
        s.sheet->setProgress(std::nullopt);
        s.sheet->setCompletedURL("/home/golfer/Movies/Swing 5.mov");
        EXPECT_FALSE(s.shown("exportForm"));
        EXPECT_EQ(s.text("savedFileName"), "Swing 5.mov");
        EXPECT_EQ(s.text("savedFolder"), "/home/golfer/Movies");
        EXPECT_EQ(s.shown("noSound"), c.noSound);
        EXPECT_EQ(s.find<QWidget>("exportComplete")->accessibleName(),
                  "Export complete, saved as Swing 5.mov");

        QTest::mouseClick(s.find<QPushButton>("revealButton"), Qt::LeftButton);
        EXPECT_EQ(s.reveals, 1);
        EXPECT_TRUE(s.sheet->isVisible()) << "revealing leaves the sheet open";
        QTest::keyClick(s.sheet.get(), Qt::Key_Return);
        EXPECT_EQ(s.cancels, 1) << "Return is Done";
        EXPECT_FALSE(s.sheet->isVisible());
    }
}

} // namespace

namespace {

/// Where a control lies in its sheet.
QRect placeIn(const QWidget& sheet, const QWidget& control)
{
    // Mapped to the sheet rather than taken from geometry(), which is relative to the direct
    // parent and would miss a move of the whole form.
    return {control.mapTo(&sheet, QPoint(0, 0)), control.size()};
}

} // namespace

// The golfer types a frame number and moves on to the next control, or clicks Export and then
// Stop: nothing below a message that comes and goes may move from under the pointer.
TEST(ExportSheet, NothingMovesWhileARangeIsTypedOrAMessageComesAndGoes)
{
    Sheet s(ScreenTest::swingRecord("A", 0, 61));
    // Lets the first layout settle, so the places recorded below are final ones.
    QApplication::processEvents();
    auto* sheet = s.sheet.get();
    const QSize size = sheet->size();
    const QRect speed = placeIn(*sheet, *s.find<QComboBox>("speed"));
    const QRect exportButton = placeIn(*sheet, *s.find<QPushButton>("exportButton"));
    const QRect cancel = placeIn(*sheet, *s.find<QPushButton>("cancelButton"));

    auto* first = s.find<QSpinBox>("firstFrame");
    // The steps build on each other and must keep this order: "7" is valid, the added "0" makes it
    // 70, past the last frame 60, and "1" then replaces the selected text. The error is still set
    // when exporting begins, and both are cleared at the end.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"a first frame being typed",
         [&] {
             first->selectAll();
             QTest::keyClicks(first, "7");
         }},
        {"typed past the last",
         [&] {
             QTest::keyClicks(first, "0");
             ASSERT_TRUE(s.shown("rangeMessage"));
         }},
        {"typed again",
         [&] {
             first->selectAll();
             QTest::keyClicks(first, "1");
         }},
        {"a failed export",
         [&] { s.sheet->setErrorMessage("Could not export: the disk is full"); }},
        {"exporting", [&] { s.sheet->setProgress(0.5); }},
        {"stopped",
         [&] {
             s.sheet->setProgress(std::nullopt);
             s.sheet->setErrorMessage(std::nullopt);
         }},
    };
    for (const auto& [what, step] : steps) {
        step();
        // Layout changes may be posted as events; without this a shift could go unseen until a
        // later step and be blamed on the wrong one.
        QApplication::processEvents();
        EXPECT_EQ(sheet->size(), size) << what;
        EXPECT_EQ(placeIn(*sheet, *s.find<QComboBox>("speed")), speed) << what;
        EXPECT_EQ(placeIn(*sheet, *s.find<QPushButton>("exportButton")), exportButton) << what;
        EXPECT_EQ(placeIn(*sheet, *s.find<QPushButton>("cancelButton")), cancel) << what;
    }
    // Confirms that the keys reached the box, since the places would also hold still if nothing
    // had been typed.
    EXPECT_EQ(first->value(), 1);
    EXPECT_FALSE(s.shown("rangeMessage"));
}

TEST(ExportSheet, TheCompletedSheetIsAsTallAsWhatItSays)
{
    Sheet s(ScreenTest::swingRecord("A", 0, 61));
    QApplication::processEvents();
    const int formHeight = s.sheet->height();
    s.sheet->setCompletedURL("/home/golfer/Movies/Swing 5.mov");
    QApplication::processEvents();
    EXPECT_LT(s.sheet->height(), formHeight);
    // Done sits on the sheet's bottom margin, with no empty band left from the form.
    auto* done = s.find<QPushButton>("doneButton");
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a sheet 300
    // high and a button 30 high at y 250, bottom() is 279 and 300 - 279 - 1 leaves 20 rows.
    EXPECT_EQ(s.sheet->height() - placeIn(*s.sheet, *done).bottom() - 1, 20);
}
