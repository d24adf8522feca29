/*
 * These tests drive the inspector's panels as a caller would: they hand a panel an inputs value,
 * read back its named child widgets, then click or type and compare what the callbacks recorded.
 * Each panel is a plain widget without the coordinator behind it, so new state reaches it only
 * when a test hands over new inputs. Where a table of cases shares one panel, every case also
 * checks that what the case before it showed is gone. Widgets are found by object name, which
 * makes those names part of what the panels promise. Tests that depend on focus, geometry or
 * visible pixels show a window first; the others ask only what would be visible.
 */
#include "ReviewUI/GuidePanel.h"
#include "ReviewUI/ImpactPanel.h"
#include "ReviewUI/PPositionList.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PosePanel.h"
#include "ReviewUI/ShotDataPanel.h"
#include "ReviewUI/ShotPanel.h"
#include "ReviewUI/ShotValueField.h"
#include "ReviewUI/TempoPanel.h"
#include "SummaryFixtures.h"
#include "WidgetTestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ReviewUI;
using AnalysisCore::GuideLayer;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;
using SwingModel::ShotData;
using SwingModel::ShotReading;

namespace {

/// Whether the named child would show while `root` shows.
bool shows(const QWidget& root, const QString& name)
{
    // The search goes through all descendants, and isVisibleTo answers for a root that was never
    // shown, so most tests need no window. A child that does not exist counts as not showing, so a
    // false answer does not tell a hidden widget from an absent or renamed one.
    auto* w = root.findChild<QWidget*>(name);
    return w && w->isVisibleTo(&root);
}

// Reads the text whether or not the widget is showing, trying a label first and then any kind of
// button of that name. A missing name comes back as readable text instead of a null pointer, so
// the comparison fails with the name in its message and the test runs on.
QString textOf(const QWidget& root, const QString& name)
{
    auto* label = root.findChild<QLabel*>(name);
    if (label)
        return label->text();
    auto* button = root.findChild<QAbstractButton*>(name);
    return button ? button->text() : QStringLiteral("<missing %1>").arg(name);
}

// A track of `frames` entries numbered from 0, each with nothing detected in it. The detected
// count is set on its own and not derived from the entries, so a summary such as "40 of 48" can be
// tested without making up any body data.
SwingModel::PoseTrack track(int frames, int detected)
{
    SwingModel::PoseTrack t;
    t.swingID = "S";
    t.modelIdentifier = "movenet.thunder.4";
    for (int i = 0; i < frames; ++i)
        t.frames.push_back({i, {}});
    t.detectedFrameCount = detected;
    return t;
}

} // namespace

// Runs each case on a fresh panel and checks that the progress part and the summary part exclude
// each other. Running work hides the buttons, even where other swings are still undetected.
TEST(PosePanel, ShowsWhatRunsFirstThenTheTrackOrItsAbsence)
{
    // The expectations are kept next to the inputs, so a new state of the panel is one more row
    // here and needs no new code below.
    struct Case {
        const char* what;
        std::pair<int, int> track; // frames and detected frames; frames -1 for no track
        std::optional<double> progress;
        std::optional<PosePanel::Batch> batch;
        std::int64_t undetected;
        QString text;      // the progress line, or the summary when nothing runs
        bool buttons;      // detect and skeleton toggle offered
        QString detectAll; // empty when absent
    };
    const std::pair none{-1, 0};
    // Percentages are cut down, not rounded: 0.999 reads 99%, and 100% appears only at 1.0; 40 of
    // 48 is 83.3% and reads 83%. A batch counts the swings already done, so {2, 5} is at work on
    // swing 3 of 5, and its text wins over the progress of a single swing. One undetected swing
    // gets a wording without a number.
    const std::vector<Case> cases = {
        {"nothing yet",
         none,
         {},
         {},
         1,
         "Nothing detected yet.",
         true,
         "Detect the other swing in this session"},
        {"half way", none, 0.5, {}, 2, "Detecting… 50%", false, ""},
        {"almost", none, 0.999, {}, 0, "Detecting… 99%", false, ""},
        {"done", none, 1.0, {}, 0, "Detecting… 100%", false, ""},
        {"batch wins", none, 0.3, PosePanel::Batch{2, 5}, 3, "Detecting swing 3 of 5…", false, ""},
        {"found", {48, 40}, {}, {}, 0, "Found in 40 of 48 frames (83%).", true, ""},
        {"no body",
         {12, 0},
         {},
         {},
         2,
         "No body found in this swing.",
         true,
         "Detect the other 2 swings in this session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PosePanel::Inputs inputs;
        // Minus one leaves the track out altogether. That is a different state from a track in
        // which nothing was detected: {12, 0} reads "No body found", while no track reads "Nothing
        // detected yet."
        if (c.track.first >= 0)
            inputs.track = track(c.track.first, c.track.second);
        inputs.progress = c.progress;
        inputs.batch = c.batch;
        inputs.undetectedInSession = c.undetected;
        PosePanel panel({});
        panel.setInputs(inputs);
        // It is the presence of a value that counts, not its size: a progress of 0.0 would be
        // running too.
        const bool running = c.progress || c.batch;
        EXPECT_EQ(textOf(panel, running ? "poseProgressText" : "poseSummary"), c.text);
        EXPECT_EQ(shows(panel, "poseProgress"), running);
        EXPECT_EQ(shows(panel, "detectPose"), c.buttons);
        // The skeleton switch follows the existence of a track, not what was found in it, so the
        // {12, 0} case offers it as well.
        EXPECT_EQ(shows(panel, "showSkeleton"), c.buttons && c.track.first >= 0);
        EXPECT_EQ(shows(panel, "detectAllPoses"), !c.detectAll.isEmpty());
        if (!c.detectAll.isEmpty()) {
            EXPECT_EQ(textOf(panel, "detectAllPoses"), c.detectAll);
        }
    }
    // A batch of no swings would divide zero by zero if its fraction were taken directly. It still
    // counts as running, so the bar has to stand at its minimum.
    PosePanel panel({});
    panel.setInputs({{}, {}, false, 0, PosePanel::Batch{0, 0}, std::nullopt});
    auto* bar = panel.findChild<QProgressBar*>("poseProgress");
    EXPECT_EQ(bar->value(), bar->minimum()); // a batch of none draws an empty bar
}

// A swing the detector refuses says why in place of "Nothing detected yet.", and its detection
// is off, never hidden, while the session's button and a running batch show as ever.
TEST(PosePanel, ASwingThatIsNeverTrackedSaysWhyWithDetectionOff)
{
    // The panel shows this reason word for word, so the test only needs some long text. The
    // numbers agree with each other all the same: 14400 frames at 240 a second are 60 seconds, and
    // 16800 are 70.
    const std::string why = "The swing is too long to track: it has 16800 frames, and a library "
                            "keeps the body of a swing of at most 14400 frames (a minute at 240 "
                            "frames a second).";
    struct Case {
        const char* what;
        std::optional<std::string> whyNot;
        std::optional<PosePanel::Batch> batch;
        QString text;
        bool detectOn;
    };
    const Case cases[] = {
        {"trackable", std::nullopt, std::nullopt, "Nothing detected yet.", true},
        {"too long", why, std::nullopt, QString::fromStdString(why), false},
        {"too long, the session's batch running", why, PosePanel::Batch{0, 2},
         "Detecting swing 1 of 2…", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int detects = 0;
        // The second callback is the one for detecting this swing; the first and third stay empty
        // because nothing here may reach them.
        PosePanel panel({{}, [&] { ++detects; }, {}});
        panel.setInputs({std::nullopt, std::nullopt, false, 1, c.batch, c.whyNot});
        EXPECT_EQ(textOf(panel, c.batch ? "poseProgressText" : "poseSummary"), c.text);
        auto* detect = panel.findChild<QPushButton*>("detectPose");
        EXPECT_EQ(detect->isEnabled(), c.detectOn);
        // Visibility and being enabled are checked apart: a refused swing keeps its button in view
        // but switched off, and only the running batch hides it.
        EXPECT_EQ(shows(panel, "detectPose"), !c.batch);
        EXPECT_EQ(shows(panel, "detectAllPoses"), !c.batch);
        // click() does nothing on a disabled button, so the count stays 0 for a refused swing. It
        // does work on a hidden one, which is why in the batch case the zero comes from the button
        // being off and not from its being out of sight.
        detect->click();
        EXPECT_EQ(detects, c.detectOn ? 1 : 0);
    }
}

// Each control must reach its own callback exactly once, and setting the inputs must not reach any
// of them.
TEST(PosePanel, ButtonsAndTheSkeletonSwitchCallBack)
{
    int detects = 0, all = 0;
    std::vector<bool> visible;
    PosePanel panel({[&](bool on) { visible.push_back(on); }, [&] { ++detects; }, [&] { ++all; }});
    // A track that is already there turns the button's text into "Detect Again". The skeleton
    // starts switched on, so one click has to report false; a second entry in `visible` would mean
    // that setInputs had reported the state it was given.
    panel.setInputs({track(10, 10), {}, true, 2, {}, std::nullopt});
    EXPECT_EQ(textOf(panel, "detectPose"), "Detect Again");
    panel.findChild<QPushButton*>("detectPose")->click();
    panel.findChild<QPushButton*>("detectAllPoses")->click();
    panel.findChild<QCheckBox*>("showSkeleton")->click();
    EXPECT_EQ(detects, 1);
    EXPECT_EQ(all, 1);
    EXPECT_EQ(visible, std::vector<bool>{false});
}

// After the second setInputs the test never feeds a set back, so the check boxes have to follow
// the panel's own record of the layers. Each callback carries the complete new set and not just
// the layer that changed.
TEST(GuidePanel, PresetsReplaceTheSetAndTogglesChangeOneLayer)
{
    std::vector<GuidePanel::Layers> sent;
    GuidePanel panel([&](const GuidePanel::Layers& layers) { sent.push_back(layers); });
    // A layer is chosen here but the second argument is false, so the hint must stand alone; even
    // the toggle of the chosen layer stays hidden.
    panel.setInputs({GuideLayer::spine}, false);
    EXPECT_TRUE(shows(panel, "guidesHint"));
    EXPECT_FALSE(shows(panel, "guidePresets"));
    EXPECT_FALSE(shows(panel, "guide.spine"));

    panel.setInputs({}, true);
    EXPECT_FALSE(shows(panel, "guidesHint"));
    auto* menu = panel.presetsButton()->menu();
    // Separators are actions too and would add empty texts to this list, so the comparison also
    // pins that the menu holds these six entries and nothing between them.
    QStringList titles;
    for (auto* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"None", "Face on", "Down the line", "Posture", "Turn", "All"}));

    // Presets are found by object name, which differs from the title: "preset.everything" is the
    // entry "All", and "preset.clean" further down is "None".
    menu->findChild<QAction*>("preset.everything")->trigger();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().size(), 9u);
    for (auto* box : panel.findChildren<QCheckBox*>())
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();

    // The preset replaces the nine layers set just before, leaving four: shoulders, hips, head and
    // hip lines. Clicking knees then adds a fifth. Had the preset been added to the old set, knees
    // would still have been on and the click would have removed it.
    menu->findChild<QAction*>("preset.faceOn")->trigger();
    panel.toggle(GuideLayer::knees)->click();
    EXPECT_EQ(sent.back(),
              (GuidePanel::Layers{GuideLayer::shoulders, GuideLayer::hips, GuideLayer::head,
                                  GuideLayer::hipLines, GuideLayer::knees}));
    panel.toggle(GuideLayer::head)->click();
    EXPECT_FALSE(sent.back().contains(GuideLayer::head));
    EXPECT_TRUE(sent.back().contains(GuideLayer::shoulders));

    menu->findChild<QAction*>("preset.clean")->trigger();
    EXPECT_TRUE(sent.back().empty());
    for (auto* box : panel.findChildren<QCheckBox*>())
        EXPECT_FALSE(box->isChecked());
}

// Setting the tagging must never call back by itself: the recorded vectors are compared whole at
// the end, so one stray report from any of the setTagging calls would show.
TEST(ShotPanel, ClubAndCameraPickersActOnEveryChoice)
{
    std::vector<std::optional<SwingModel::Club>> clubs;
    std::vector<SwingModel::ViewAngle> views;
    std::vector<SwingModel::Club> rest;
    ShotPanel panel;
    // Builds a fresh tagging for each call, with callbacks that all write to the same three
    // vectors. `after` is the number of later swings in the session without a club, which the
    // button's text and tooltip are made from.
    const auto tagging = [&](std::optional<SwingModel::Club> club, std::int64_t after) {
        return ShotTagging{club,
                           SwingModel::ViewAngle::unknown,
                           after,
                           [&](auto c) { clubs.push_back(c); },
                           [&](auto v) { views.push_back(v); },
                           [&](auto c) { rest.push_back(c); }};
    };
    // Three swings could be tagged, but this one has no club to hand on, so the button stays
    // hidden. It needs both a club and a count above zero; the case with a count of 0 below checks
    // the other half.
    panel.setTagging(tagging(std::nullopt, 3));
    EXPECT_EQ(panel.clubPicker()->currentText(), "Not set");
    EXPECT_EQ(panel.cameraPicker()->currentText(), "Not set");
    EXPECT_FALSE(panel.tagNextButton()->isVisibleTo(&panel));
    // The group headings "Woods" and "Hybrids" take up rows of the picker, so a row number is not
    // the position of a club among the clubs. Code that maps one to the other has to count the
    // headings.
    QStringList entries;
    for (int i = 0; i < panel.clubPicker()->count(); ++i)
        entries << panel.clubPicker()->itemText(i);
    EXPECT_EQ(entries.mid(0, 7),
              (QStringList{"Not set", "Woods", "Driver", "3 wood", "5 wood", "7 wood", "Hybrids"}));
    EXPECT_EQ(entries.last(), "Putter");

    panel.setTagging(tagging(SwingModel::Club::sevenIron, 3));
    EXPECT_EQ(panel.clubPicker()->currentText(), "7 iron");
    EXPECT_EQ(panel.tagNextButton()->text(), "Tag next 3");
    EXPECT_EQ(panel.tagNextButton()->toolTip(),
              "Uses 7 iron for the 3 later swings in this session with no club yet. Anything "
              "already tagged is left alone, and nothing before this swing is touched.");
    panel.tagNextButton()->click();
    EXPECT_EQ(rest, std::vector<SwingModel::Club>{SwingModel::Club::sevenIron});
    // With one swing left the tooltip says "swing", with three "swings". Only its beginning is
    // compared, as the rest is covered above.
    panel.setTagging(tagging(SwingModel::Club::driver, 1));
    EXPECT_TRUE(
        panel.tagNextButton()->toolTip().startsWith("Uses Driver for the 1 later swing in"));
    panel.setTagging(tagging(SwingModel::Club::driver, 0));
    EXPECT_FALSE(panel.tagNextButton()->isVisibleTo(&panel));

    // Choosing the entry already shown acts too; "Not set" clears.
    auto* club = panel.clubPicker();
    // The signal is sent by hand because a combo box emits activated for every choice of the user,
    // also of the entry already shown, whereas a signal for a changed index would stay silent
    // there. Row 0 is "Not set" and must arrive as an empty optional.
    emit club->activated(club->currentIndex());
    emit club->activated(0);
    EXPECT_EQ(clubs, (std::vector<std::optional<SwingModel::Club>>{SwingModel::Club::driver,
                                                                   std::nullopt}));
    emit panel.cameraPicker()->activated(2);
    EXPECT_EQ(views, std::vector<SwingModel::ViewAngle>{SwingModel::ViewAngle::faceOn});
}

namespace {

// Every field gets the same kind and the same rectangle, so fields in these tests differ only by
// id, name and unit, and nothing here may depend on where a field lies.
SwingModel::SimField field(const std::string& id, const std::string& name,
                           std::optional<std::string> unit)
{
    return {id,
            name,
            std::move(unit),
            SwingModel::SimFieldKind::decimal({1, 3}, 1),
            {0.1, 0.1, 0.1, 0.05}};
}

/// A reading as stored: its own name "Stored <id>" and `unit`.
ShotReading reading(const std::string& id, const std::string& raw, std::optional<double> value,
                    ShotReading::State state, std::int64_t agreed = 5, std::int64_t sampled = 5,
                    std::optional<std::string> unit = "mph")
{
    // The stored name differs from the names the layouts use, so a test can tell where a row took
    // its name from: "ball" shows the layout's "Ball speed", while "gone", which no layout lists,
    // shows "Stored gone".
    auto r = SummaryFixtures::reading(id, raw, value, state, agreed, sampled);
    r.fieldName = "Stored " + id;
    r.unit = std::move(unit);
    return r;
}

SwingModel::SimProfile profile(std::vector<SwingModel::SimField> fields)
{
    // make's result is dereferenced unchecked, so the size given here has to be one it accepts.
    return SwingModel::SimProfile("Bay", *SwingModel::DisplaySize::make(960, 540),
                                  std::move(fields));
}

} // namespace

// One panel goes through all the cases in turn, and exactly one of the three parts may show in
// each. Marking wins even without a layout, and a layout without fields gets the same invitation
// as no layout at all.
TEST(ShotDataPanel, ChoosesItsStateFromMarkingLayoutAndData)
{
    ShotDataPanel panel;
    struct Case {
        const char* what;
        ShotDataInput input;
        const char* shown;
    };
    ShotDataInput marking;
    marking.isMarking = true;
    ShotDataInput emptyLayout;
    emptyLayout.profile = profile({});
    ShotDataInput notRead;
    notRead.profile = profile({field("ball", "Ball speed", "mph")});
    const Case cases[] = {{"marking, no layout", marking, "shotMarking"},
                          {"no layout", {}, "shotInvitation"},
                          {"looked, none found", emptyLayout, "shotInvitation"},
                          {"never read", notRead, "shotNotRead"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        panel.setInput(c.input);
        for (const char* name : {"shotMarking", "shotInvitation", "shotNotRead"})
            EXPECT_EQ(shows(panel, name), std::string(name) == c.shown) << name;
        // The controls for reading need a layout with fields, so they come only with the "not
        // read" part.
        EXPECT_EQ(shows(panel, "shotReadControls"), std::string(c.shown) == "shotNotRead");
        EXPECT_FALSE(shows(panel, "shotAttribution"));
        EXPECT_FALSE(shows(panel, "shotStale"));
    }
    // The marking part is hidden again by now, but textOf reads hidden labels too. This is the
    // wording for a draft without fields; one that has some reads "Found 2. …" instead, as the
    // marking test checks.
    EXPECT_EQ(textOf(panel, "shotMarkingHeader"),
              "Drag a box around each figure on the simulator screen.");
}

// "Not found" is said only of a screen that was looked for, which a stored layout (one without
// fields when none was found) records: without one the section says it was not looked for, and
// offers to look only when no import or background analysis is still to look.
TEST(ShotDataPanel, NotFoundOnlyAfterTheScreenWasLookedFor)
{
    ShotDataPanel panel;
    const QString notFound = "The simulator's numbers were not found in this session. Scrub to a "
                             "frame showing a shot and try again, or draw the boxes yourself.";
    const QString waiting = "Not looked for yet. The simulator's numbers are looked for in the "
                            "background once this session's swings are imported and tracked.";
    struct Case {
        const char* what;
        std::optional<SwingModel::SimProfile> profile;
        bool pending;
        QString says;
        bool offersToLook;
    };
    // Looking is withheld in one combination only: no layout stored and the search still to come.
    // A stored layout without fields offers another look even while other work is pending, because
    // the search has already had its turn.
    const Case cases[] = {
        {"no layout, the search still to come", std::nullopt, true, waiting, false},
        {"no layout, the search stopped before it began", std::nullopt, false, waiting, true},
        {"looked, none found, other work to come", profile({}), true, notFound, true},
        {"looked, none found", profile({}), false, notFound, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShotDataInput input;
        input.profile = c.profile;
        input.isSearchPending = c.pending;
        panel.setInput(input);
        // This stops the test at once: if the invitation were missing, the checks of its text and
        // buttons below would only repeat the same failure.
        ASSERT_TRUE(shows(panel, "shotInvitation"));
        EXPECT_EQ(textOf(panel, "shotInvitationText"), c.says);
        EXPECT_EQ(shows(panel, "lookAgain"), c.offersToLook);
        // Drawing the boxes by hand is offered in all four cases, as it does not depend on the
        // search.
        EXPECT_TRUE(shows(panel, "drawByHand"));
    }
    // Marking by hand meanwhile shows the marking controls as ever.
    ShotDataInput marking;
    marking.isMarking = true;
    marking.isSearchPending = true;
    panel.setInput(marking);
    EXPECT_TRUE(shows(panel, "shotMarking"));
    EXPECT_FALSE(shows(panel, "shotInvitation"));
}

// One reading for each way a value can stand: agreed, disagreed, empty, corrected, and unreadable
// under an id the layout no longer has. All five are given at once, so the rows must also not mix
// up each other's texts.
TEST(ShotDataPanel, ReadingRowsSayHowSureEachValueIs)
{
    ShotDataInput input;
    // "gone" is left out of the layout on purpose: its reading must still get a row, and it is the
    // single one counted in the stale notice below.
    input.profile =
        profile({field("ball", "Ball speed", "mph"), field("spin", "Spin", "rpm"),
                 field("carry", "Carry", std::nullopt), field("side", "Offline", std::nullopt)});
    ShotData data;
    data.attribution = ShotData::Attribution::fromNextSwing();
    data.readings = {
        reading("ball", "152.3", 152.3, ShotReading::State::read),
        reading("spin", "2650", 2650, ShotReading::State::disagreed, 3, 5, "rpm"),
        reading("carry", "", std::nullopt, ShotReading::State::unreadable, 0, 0, std::nullopt),
        reading("side", "12R", 12, ShotReading::State::corrected, 0, 0, std::nullopt),
        reading("gone", "7?", std::nullopt, ShotReading::State::unreadable, 0, 2, "ft"),
    };
    input.data = data;
    ShotDataPanel panel;
    panel.setInput(input);

    struct Row {
        const char* id;
        QString name, value, caption, tooltip;
    };
    // The value box shows the raw text and not the parsed number: "12R" stays "12R" although its
    // value is 12. A raw text that could not be parsed moves to the caption instead, as with "7?",
    // and leaves the box empty. A corrected value says nothing about frames, since none were
    // asked.
    const Row rows[] = {
        {"ball", "Ball speed", "152.3", "mph", "All 5 frames read the same thing."},
        {"spin", "Spin", "2650", "rpm · 3 of 5 frames",
         "The frames did not agree: 3 of 5 said this. Worth checking."},
        {"carry", "Carry", "", "nothing found", "Nothing matching this field's shape was found."},
        {"side", "Offline", "12R", "yours",
         "You set this, so re-reading the session will not change it."},
        {"gone", "Stored gone", "", "read “7?”", "Nothing matching this field's shape was found."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        auto* row = panel.readingRow(r.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->findChild<QLabel*>("readingName")->text(), r.name);
        EXPECT_EQ(panel.valueField(r.id)->text(), r.value);
        EXPECT_EQ(row->findChild<QLabel*>("readingCaption")->text(), r.caption);
        EXPECT_EQ(row->toolTip(), r.tooltip);
    }
    EXPECT_EQ(panel.valueField("carry")->placeholderText(), "—");
    EXPECT_FALSE(shows(panel, "shotAttribution")); // read from the next swing: no row
    EXPECT_EQ(textOf(panel, "shotStaleText"),
              "1 of these were read against an older layout, so their names may not match what "
              "they are. Read the session again to fix them.");
    // There are readings, so the line saying that there are no numbers stays away, even though two
    // of the five have no value.
    EXPECT_FALSE(shows(panel, "shotNoNumbers"));
}

// A field of the layout with nothing read for it stands as an empty row at its place in the
// layout, taking a typed value, whether the swing has no readings at all or some; a reading of a
// field the layout no longer has keeps its row. Without a layout nothing is offered to type.
TEST(ShotDataPanel, EveryFieldOfTheLayoutTakesAValueWhetherOrNotOneWasRead)
{
    using R = ShotData::Attribution::Reason;
    std::vector<std::pair<std::string, std::string>> commits;
    ShotDataInput input;
    input.profile = profile({field("ball", "Ball speed", "mph"), field("carry", "Carry", "yds"),
                             field("side", "Offline", std::nullopt)});
    // Returning no text means that the correction was taken; a text would be the reason for
    // refusing it.
    input.onCorrect = [&](const std::string& id,
                          const std::string& text) -> std::optional<std::string> {
        commits.emplace_back(id, text);
        return std::nullopt;
    };
    struct Case {
        const char* what;
        std::vector<ShotReading> readings;
        std::vector<std::string> rows;
        bool saysNoneRead;
    };
    // The layout decides the order and the readings only fill it, so a lone reading of the middle
    // field does not move to the top. A reading from outside the layout comes after all of the
    // layout's fields.
    const Case cases[] = {
        {"nothing read", {}, {"ball", "carry", "side"}, true},
        {"only the middle one",
         {reading("carry", "245.8", 245.8, ShotReading::State::read)},
         {"ball", "carry", "side"},
         false},
        {"the last one, and one of an older layout",
         {reading("side", "1.5R", 1.5, ShotReading::State::corrected),
          reading("gone", "7", 7, ShotReading::State::read)},
         {"ball", "carry", "side", "gone"},
         false},
    };
    ShotDataPanel panel;
    // The rows are compared by their position, which means something only after a real layout
    // pass: the panel is given a size and shown, and events are processed after every change of
    // input.
    panel.resize(320, 800);
    panel.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        input.data = ShotData{c.readings, std::nullopt, std::nullopt,
                              ShotData::Attribution::none(R::notSettledYet)};
        panel.setInput(input);
        QApplication::processEvents();
        EXPECT_TRUE(shows(panel, "shotAttribution"));
        EXPECT_EQ(shows(panel, "shotNoNumbers"), c.saysNoneRead);
        // Starting below zero lets a first row at the very top pass. Each later row must lie
        // strictly lower, so two rows at the same height fail as well.
        int above = -1;
        for (const auto& id : c.rows) {
            SCOPED_TRACE(id);
            auto* row = panel.readingRow(id);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->isVisibleTo(&panel));
            const int y = row->mapTo(&panel, QPoint(0, 0)).y();
            EXPECT_GT(y, above) << "rows stand in the layout's order";
            above = y;
        }
        // "ball" has no reading in any of the three cases, so it is the empty row to look at each
        // time: blank, with a dash as placeholder, and open for typing.
        const auto* ball = panel.valueField("ball");
        ASSERT_NE(ball, nullptr);
        EXPECT_EQ(ball->text(), "");
        EXPECT_EQ(ball->placeholderText(), "—");
        EXPECT_FALSE(ball->isReadOnly());
        EXPECT_EQ(panel.readingRow("ball")->findChild<QLabel*>("readingName")->text(),
                  "Ball speed");
        EXPECT_EQ(panel.readingRow("ball")->findChild<QLabel*>("readingCaption")->text(), "mph");
        EXPECT_EQ(panel.readingRow("ball")->toolTip(),
                  "Nothing was read for this field. Type the number if you have it.");
    }

    // What is typed in an empty row goes to the field it stands for.
    auto* carry = panel.valueField("carry");
    carry->setFocus();
    QTest::keyClicks(carry, "240.5");
    QTest::keyClick(carry, Qt::Key_Return);
    // Exactly one entry: typing five characters asks nothing, Return commits the whole text, and
    // the id is that of the row typed in and not of a neighbour.
    EXPECT_EQ(commits, (std::vector<std::pair<std::string, std::string>>{{"carry", "240.5"}}));

    // No layout: the invitation to mark the screen, and no field.
    input.profile.reset();
    // The readings of the last case are still in the input here. Without a layout they do not keep
    // the rows alive; the invitation takes over.
    panel.setInput(input);
    EXPECT_TRUE(shows(panel, "shotInvitation"));
    EXPECT_EQ(panel.valueField("ball"), nullptr);
}

// Each case gives a layout but no readings, so the reason is the only thing that changes. Two
// attributions have a row of their own with controls; the others share one row and differ by its
// text.
TEST(ShotDataPanel, AttributionRowsAndReasons)
{
    using R = ShotData::Attribution::Reason;
    using Missing = AnalysisCore::ShotAttribution::MissingImpact;
    // isLastOfSession and missingImpact choose between wordings of the same reason. notSettledYet
    // blames the next shot in the middle of a session, but the end of the recording for the last
    // swing, which has no next shot.
    struct Case {
        ShotData::Attribution attribution;
        const char* shown;
        QString text;
        bool isLastOfSession = false;
        std::optional<Missing> missingImpact = std::nullopt;
    };
    const Case cases[] = {
        {ShotData::Attribution::fromOwnTail(), "shotFromOwnTail", ""},
        {ShotData::Attribution::fromSource(), "shotFromSource", ""},
        {ShotData::Attribution::manual(), "shotAttribution", "Entered by hand."},
        {ShotData::Attribution::none(R::noProfile), "shotAttribution",
         "This bay's numbers have not been marked yet."},
        {ShotData::Attribution::none(R::sourceUnavailable), "shotAttribution",
         "The last swing of a session shows its numbers after the clip ends, so they have to "
         "come from the original recording — and that is not on this computer. Type them in, or "
         "keep the recording alongside the library.",
         true},
        // A missing strike is named as whose it is: the next swing's, this one's or both; the
        // last swing has no next.
        {ShotData::Attribution::none(R::noImpactKnown), "shotAttribution",
         "The next swing has no detected impact, so there is nowhere fixed to read from.", false,
         Missing::next},
        {ShotData::Attribution::none(R::noImpactKnown), "shotAttribution",
         "This swing has no detected impact, so there is nowhere fixed to read from.", false,
         Missing::own},
        {ShotData::Attribution::none(R::noImpactKnown), "shotAttribution",
         "Neither this swing nor the next has a detected impact, so there is nowhere fixed to "
         "read from.",
         false, Missing::both},
        {ShotData::Attribution::none(R::noImpactKnown), "shotAttribution",
         "This swing has no detected impact, so there is nowhere fixed in the recording to read "
         "from.",
         true, Missing::own},
        {ShotData::Attribution::none(R::notSettledYet), "shotAttribution",
         "The next shot came before the simulator had finished this one, so its distances were "
         "still counting up. Type them in if you have them."},
        {ShotData::Attribution::none(R::notSettledYet), "shotAttribution",
         "The recording stops before the simulator had finished this shot, so its final numbers "
         "never appear. Type them in if you have them.",
         true},
    };
    ShotDataPanel panel;
    for (const auto& c : cases) {
        // The two cases with a row of their own have no text to compare, so the trace names the
        // widget for them instead; otherwise a failure there would have no label.
        SCOPED_TRACE(c.text.isEmpty() ? QString(c.shown).toStdString() : c.text.toStdString());
        ShotDataInput input;
        input.profile = profile({field("ball", "Ball speed", "mph")});
        input.data = ShotData{{}, std::nullopt, std::nullopt, c.attribution};
        input.isLastOfSession = c.isLastOfSession;
        input.missingImpact = c.missingImpact;
        panel.setInput(input);
        for (const char* name : {"shotFromOwnTail", "shotFromSource", "shotAttribution"})
            EXPECT_EQ(shows(panel, name), std::string(name) == c.shown) << name;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(textOf(panel, "shotAttribution"), c.text);
        }
        // Whatever the reason, a swing without readings says so and still offers to read the
        // session again.
        EXPECT_TRUE(shows(panel, "shotNoNumbers"));
        EXPECT_TRUE(shows(panel, "shotReadControls"));
    }
}

TEST(ShotDataPanel, ReadControlsNameTheLayoutAndShowTheRead)
{
    int reads = 0, marks = 0, names = 0;
    ShotDataInput input;
    // Two of the five names have the form "Field" and a number, "Field 1" and "Field 12", and
    // count as not named yet. That gives the "2 of 5" in the tooltip, and one such name is enough
    // to turn the button into "Name these fields".
    input.profile =
        profile({field("a", "Field 1", {}), field("b", "Carry", {}), field("c", "Field 12", {}),
                 field("d", "Spin", {}), field("e", "Side", {})});
    input.onRead = [&] { ++reads; };
    input.onBeginMarking = [&] { ++marks; };
    input.onApplyNames = [&] { ++names; };
    input.sessionsAwaitingNames = 1;
    ShotDataPanel panel;
    panel.setInput(input);
    EXPECT_EQ(textOf(panel, "editLayout"), "Name these fields");
    EXPECT_EQ(panel.findChild<QPushButton*>("editLayout")->toolTip(),
              "2 of 5 still say what they read rather than what they are.");
    EXPECT_EQ(textOf(panel, "applyNames"), "Name 1 other session");
    panel.findChild<QPushButton*>("readAgain")->click();
    panel.findChild<QPushButton*>("editLayout")->click();
    panel.findChild<QPushButton*>("applyNames")->click();
    // Each button has called back once. "Name these fields" opens the marking, so it reports
    // through onBeginMarking and not through a callback for names.
    EXPECT_EQ(std::tuple(reads, marks, names), std::tuple(1, 1, 1));

    // With its only field named, the layout has nothing left to ask for, so the button offers
    // plain editing and its tooltip no longer counts.
    input.profile = profile({field("b", "Carry", {})});
    input.sessionsAwaitingNames = 3;
    input.readSummary = "Read 4 swings, 2 had nothing to read from.";
    panel.setInput(input);
    EXPECT_EQ(textOf(panel, "editLayout"), "Edit this layout");
    EXPECT_EQ(panel.findChild<QPushButton*>("editLayout")->toolTip(),
              "Rename, remove or add a field.");
    EXPECT_EQ(textOf(panel, "applyNames"), "Name 3 other sessions");
    EXPECT_EQ(textOf(panel, "shotReadSummary"), "Read 4 swings, 2 had nothing to read from.");

    input.sessionsAwaitingNames = 0;
    // A read of no swings has a total of 0, and a Qt progress bar whose minimum and maximum are
    // both 0 shows the moving busy state. The maximum therefore has to be held at 1 or more, while
    // the text still says "0 of 0".
    input.readProgress = ShotDataInput::ReadProgress{0, 0};
    panel.setInput(input);
    EXPECT_FALSE(shows(panel, "applyNames"));
    // Reading again or editing the layout is not offered while a read is under way.
    EXPECT_FALSE(shows(panel, "readAgain"));
    EXPECT_FALSE(shows(panel, "editLayout"));
    EXPECT_EQ(textOf(panel, "shotReadCount"), "0 of 0");
    auto* bar = panel.findChild<QProgressBar*>("shotReadProgress");
    EXPECT_EQ(bar->maximum(), 1);
    EXPECT_EQ(bar->value(), 0);
}

// Callbacks name a field by its place in the draft, while the widgets are kept by field id. The
// test removes the first field to make the two disagree.
TEST(ShotDataPanel, MarkingControlsEditTheDraftByIndex)
{
    std::vector<std::pair<std::int64_t, std::string>> renames, units;
    std::vector<std::int64_t> removed;
    int saves = 0, clears = 0;
    ShotDataInput input;
    input.isMarking = true;
    input.draftFields = {field("A", "Field 1", {}), field("B", "Carry", "yds")};
    // Only B has a sample. A's sample label exists as well but must stay hidden instead of showing
    // an empty line.
    input.draftSamples = {{"B", "245.8"}};
    input.onRenameField = [&](auto i, const auto& t) { renames.emplace_back(i, t); };
    input.onSetUnit = [&](auto i, const auto& t) { units.emplace_back(i, t); };
    input.onRemoveField = [&](auto i) { removed.push_back(i); };
    input.onFinishMarking = [&] { ++saves; };
    input.onClearProfile = [&] { ++clears; };
    ShotDataPanel panel;
    panel.setInput(input);

    EXPECT_EQ(textOf(panel, "shotMarkingHeader"),
              "Found 2. Name the ones you want, delete any that are wrong, or drag a box to add "
              "one.");
    auto* b = panel.findChild<QWidget*>("draft.B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->findChild<QLabel*>("draftSample")->text(), "245.8");
    EXPECT_FALSE(panel.findChild<QWidget*>("draft.A")
                     ->findChild<QLabel*>("draftSample")
                     ->isVisibleTo(&panel));
    EXPECT_EQ(b->findChild<QLineEdit*>("draftUnit")->text(), "yds");
    EXPECT_FALSE(shows(panel, "removeLayout")); // nothing saved yet

    // The keys go straight to each line edit, and the cursor stands behind the existing text, so
    // "Carry" becomes "Carry!" and "yds" becomes "ydss". The callback gets the whole new text at
    // the keystroke, without waiting for Return.
    QTest::keyClicks(b->findChild<QLineEdit*>("draftName"), "!");
    QTest::keyClicks(b->findChild<QLineEdit*>("draftUnit"), "s");
    b->findChild<QToolButton*>("draftRemove")->click();
    EXPECT_EQ(renames, (std::vector<std::pair<std::int64_t, std::string>>{{1, "Carry!"}}));
    EXPECT_EQ(units, (std::vector<std::pair<std::int64_t, std::string>>{{1, "ydss"}}));
    EXPECT_EQ(removed, std::vector<std::int64_t>{1});

    // The coordinator removed A: B's group is kept and its index is now 0.
    input.draftFields = {field("B", "Carry", "yds")};
    input.profile = profile({});
    panel.setInput(input);
    // The same widget must survive, not a new one with the same name: rebuilding it on every
    // change of the draft would take the focus and the cursor from someone typing in it.
    EXPECT_EQ(panel.findChild<QWidget*>("draft.B"), b);
    // A's group goes once the event loop has control back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The group is removed with deleteLater, which ordinary event processing in a test does not
    // carry out, so the deletions are sent explicitly first. Until then findChild could still find
    // it.
    EXPECT_EQ(panel.findChild<QWidget*>("draft.A"), nullptr);
    // The widget pressed is the one that reported 1 before. It has to look up its index at the
    // click, or take the new one from setInput, and not keep the number it was made with.
    b->findChild<QToolButton*>("draftRemove")->click();
    EXPECT_EQ(removed.back(), 0);
    panel.findChild<QPushButton*>("saveLayout")->click();
    panel.findChild<QPushButton*>("removeLayout")->click();
    EXPECT_EQ(std::pair(saves, clears), std::pair(1, 1));

    // With an empty draft and the search still running there is nothing to save, and the notice
    // that it is looking takes the place of the header.
    input.draftFields = {};
    input.isDetecting = true;
    panel.setInput(input);
    EXPECT_FALSE(panel.findChild<QPushButton*>("saveLayout")->isEnabled());
    EXPECT_TRUE(shows(panel, "shotLooking"));
    EXPECT_FALSE(shows(panel, "shotMarkingHeader"));
}

namespace {

/// A shown panel with one ball-speed reading, whose corrections refuse anything with a letter.
struct ValueFieldFixture {
    // Every text the field asks to have stored lands here before it is judged, refused ones
    // included, so the tests can count the attempts.
    std::vector<std::pair<std::string, std::string>> commits;
    ShotDataInput input;
    ShotDataPanel panel;
    QLineEdit elsewhere;
    // Declared last and so destroyed first. A window deletes its children, and both the panel and
    // the line edit become its children through the layout below.
    QWidget window;

    ValueFieldFixture()
    {
        input.profile = profile({field("ball", "Ball speed", "mph")});
        input.data = ShotData{{reading("ball", "152.3", 152.3, ShotReading::State::read)},
                              std::nullopt,
                              std::nullopt,
                              ShotData::Attribution::fromNextSwing()};
        // The callback holds `this`, so the fixture must stay where it was built and not be copied
        // or moved.
        input.onCorrect = [this](const std::string& id,
                                 const std::string& text) -> std::optional<std::string> {
            commits.emplace_back(id, text);
            // One lower-case letter anywhere is enough: "15o.2" is refused for its o. The returned
            // sentence is what the field must show, word for word.
            if (text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
                return "“" + text + "” is not a number.";
            return std::nullopt;
        };
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&panel);
        layout->addWidget(&elsewhere);
        panel.setInput(input);
        window.show();
        // Focus takes effect only in the active window. Without this call setFocus would not make
        // the field gain or lose the focus, and leaving it could not be tested.
        QApplication::setActiveWindow(&window);
    }
    ~ValueFieldFixture()
    {
        // The panel and the line edit are members: take them out before the window goes.
        panel.setParent(nullptr);
        elsewhere.setParent(nullptr);
    }
    // The field is looked up again on every call, so the tests hold no pointer to it across a
    // setInput.
    ShotValueField* box() { return panel.valueField("ball"); }
    // Selecting everything first makes the keys replace the old text. An empty text sends no keys
    // at all and so leaves the old one standing, selected.
    void type(const QString& text)
    {
        box()->setFocus();
        box()->selectAll();
        QTest::keyClicks(box(), text);
    }
    void leave() { elsewhere.setFocus(); }
    // Stands in for a value stored from outside, such as a finished read: it changes the input and
    // hands it over again, without passing through the commit callback.
    void store(const std::string& raw, double value)
    {
        input.data->readings = {reading("ball", raw, value, ShotReading::State::corrected)};
        panel.setInput(input);
    }
};

} // namespace

// The steps build on each other, and the fixture does not store what was committed: a value
// reaches the panel only when the test calls store.
TEST(ShotValueField, CommitsChangesOnReturnAndOnLeavingOnly)
{
    ValueFieldFixture f;
    f.box()->setFocus();
    f.leave();
    EXPECT_TRUE(f.commits.empty()); // left unchanged: nothing asked

    // Focused but not typed in, it follows a value stored meanwhile (a read that finished), and
    // leaving it writes nothing back over it.
    f.box()->setFocus();
    f.store("151.0", 151);
    EXPECT_EQ(f.box()->text(), "151.0");
    f.leave();
    EXPECT_TRUE(f.commits.empty());

    // Return commits, and the loss of focus right after it must not commit the same text again, so
    // the list still holds a single entry.
    f.type("150.1");
    QTest::keyClick(f.box(), Qt::Key_Return);
    f.leave();
    EXPECT_EQ(f.commits, (std::vector<std::pair<std::string, std::string>>{{"ball", "150.1"}}));

    // While the user types, a newly stored value does not replace the typed text.
    f.type("149");
    // The panel gets new input while the box has the focus and holds text that was not sent yet.
    // The typed 149 stays, and leaving the box then commits it.
    f.store("151.0", 151);
    EXPECT_EQ(f.box()->text(), "149");
    f.leave();
    EXPECT_EQ(f.commits.back(), (std::pair<std::string, std::string>{"ball", "149"}));
    // Not focused: the stored value shows.
    f.store("149", 149);
    EXPECT_EQ(f.box()->text(), "149");

    f.type("");
    // type("") only gives the focus and selects, so the text has to be cleared separately. An
    // emptied field is a change like any other and is committed as an empty string, not ignored.
    f.box()->clear();
    QTest::keyClick(f.box(), Qt::Key_Return);
    EXPECT_EQ(f.commits.back(), (std::pair<std::string, std::string>{"ball", ""}));
}

TEST(ShotValueField, ARefusedValueIsMarkedWithItsReasonUntilTheStoredValueChanges)
{
    ValueFieldFixture f;
    // This label is fetched once and used to the end, also after store() has called setInput, so
    // the test relies on the row being updated in place and not rebuilt.
    auto* refusal = f.panel.readingRow("ball")->findChild<QLabel*>("readingRefusal");
    f.type("15o.2");
    QTest::keyClick(f.box(), Qt::Key_Return);
    f.leave();
    EXPECT_EQ(f.box()->text(), "15o.2"); // kept as typed
    EXPECT_EQ(f.box()->refusal(), "“15o.2” is not a number.");
    // isVisible, unlike the helper above, is true only in a window that is really shown, which the
    // fixture provides.
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), "“15o.2” is not a number.");
    EXPECT_FALSE(f.box()->styleSheet().isEmpty());
    // The refusal's red outline shows in the picture of the field.
    const QImage picture = f.box()->grab().toImage();
    // The middle of the topmost row of pixels lies on the outline, clear of rounded corners. The
    // position is taken from the picture's own width because on a high-density screen the picture
    // has more pixels than the widget has units. The limits are loose, so that any clear red
    // passes.
    const QColor edge = picture.pixelColor(picture.width() / 2, 0);
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 120);

    // A value that is taken clears the mark.
    f.type("150.2");
    QTest::keyClick(f.box(), Qt::Key_Return);
    // The mark goes as soon as the callback accepts the value, before anything new is stored.
    EXPECT_EQ(f.box()->refusal(), std::nullopt);
    EXPECT_FALSE(refusal->isVisible());

    // Refused again, then a new stored value (a finished read) replaces the text and the mark.
    f.type("x");
    QTest::keyClick(f.box(), Qt::Key_Return);
    f.leave();
    ASSERT_TRUE(f.box()->refusal());
    // The stored value has been 152.3 until now, as the accepted 150.2 was never handed back. So
    // this is a real change, and it replaces the refused "x" although nobody corrected it.
    f.store("150.2", 150.2);
    EXPECT_EQ(f.box()->text(), "150.2");
    EXPECT_FALSE(f.box()->refusal());
    EXPECT_FALSE(refusal->isVisible());
}

// Covers the empty list, positions found and missing for both reasons, the mark on the current
// frame, and the two callbacks.
TEST(PPositionList, RowsShowFramesOrWhyNotAndSeek)
{
    std::vector<std::int64_t> seeks;
    std::vector<AnalysisCore::Handedness> hands;
    PPositionList list({[&](auto f) { seeks.push_back(f); }, [&](auto h) { hands.push_back(h); }});
    EXPECT_TRUE(shows(list, "positionsEmpty"));
    EXPECT_FALSE(list.golferPicker()->isVisibleTo(&list));

    std::vector<PPosition> positions;
    // The size of the vector before each push is the place in the list, so the frames run 100 for
    // P1, 120 for P3, 130 for P4 and so on; P5 is set to 120 by hand. The missing positions use up
    // their numbers too.
    for (const auto& [name, raw] : SwingModel::RawEnum<PPositionName>::cases) {
        if (AnalysisCore::needsClubTracking(name))
            positions.push_back(PPosition::missing(name, PPosition::Reason::needsClubTracking));
        else if (name == PPositionName::p10)
            positions.push_back(PPosition::missing(name, PPosition::Reason::notFoundInThisSwing));
        else
            positions.push_back(PPosition::found(
                name, name == PPositionName::p5 ? 120 : 100 + 10 * positions.size()));
    }
    positions[2].frame = 120; // P3 and P5 on the same frame
    // No handedness is given: the picker then falls back to right-handed, and only its tooltip
    // says that this is an assumption.
    list.setInputs(positions, std::nullopt, 120);
    EXPECT_FALSE(shows(list, "positionsEmpty"));
    EXPECT_EQ(list.golferPicker()->currentText(), "Right-handed");
    EXPECT_EQ(list.golferPicker()->toolTip(),
              "Could not tell from the swing; assuming right-handed");

    for (auto name : {PPositionName::p2, PPositionName::p6, PPositionName::p8}) {
        auto* row = list.row(name);
        EXPECT_FALSE(row->isEnabled());
        EXPECT_EQ(row->findChild<QLabel*>("trailing")->text(), "needs club");
        EXPECT_EQ(row->toolTip(),
                  "This position is defined by the club shaft, which is not tracked yet");
    }
    EXPECT_EQ(list.row(PPositionName::p10)->findChild<QLabel*>("trailing")->text(), "not found");
    EXPECT_EQ(list.row(PPositionName::p10)->toolTip(), "This swing does not contain it");

    for (const auto& p : positions) {
        auto* row = list.row(p.name);
        // Both P3 and P5 lie on frame 120, and both must be set in semibold: the mark goes to
        // every position on the current frame, not just to the first match.
        const bool here = p.frame == 120;
        EXPECT_EQ(row->findChild<QLabel*>("trailing")->font().weight() == QFont::DemiBold, here)
            << SwingModel::rawValue(p.name);
    }
    EXPECT_EQ(list.row(PPositionName::p1)->findChildren<QLabel*>().front()->text(), "P1");
    QTest::mouseClick(list.row(PPositionName::p3), Qt::LeftButton);
    QTest::mouseClick(list.row(PPositionName::p2), Qt::LeftButton); // not clickable
    // Only the click on P3 has arrived. The row of P2 is disabled, so its click is swallowed and
    // there is no frame to seek to.
    EXPECT_EQ(seeks, std::vector<std::int64_t>{120});

    // Row 1 of the picker is left-handed. The choice is only reported; the picker's text and
    // tooltip are checked after new inputs bring the value back.
    emit list.golferPicker()->activated(1);
    EXPECT_EQ(hands, std::vector<AnalysisCore::Handedness>{AnalysisCore::Handedness::left});
    list.setInputs(positions, AnalysisCore::Handedness::left, 0);
    EXPECT_EQ(list.golferPicker()->currentText(), "Left-handed");
    EXPECT_EQ(list.golferPicker()->toolTip(), "Detected from which arm stays extended at the top");
}

// The inspector's column is narrow: a long title ends in "…" at a letter that fits, never cut
// mid-letter at the column's edge; with room it reads whole.
TEST(PPositionList, LongTitlesEndInAnEllipsisInTheInspectorsColumn)
{
    // Uses the real column instead of a bare list of the same width, because the margins and the
    // scroll bar also take their share of the room for the titles.
    PanelColumn column;
    auto* list = new PPositionList({});
    column.addSection(list);
    std::vector<PPosition> positions;
    for (const auto& [name, raw] : SwingModel::RawEnum<PPositionName>::cases)
        positions.push_back(PPosition::found(name, 100 + 10 * positions.size()));
    list->setInputs(positions, std::nullopt, 120); // P3 on screen: its title semibold
    // As tall as at the window's smallest: the column scrolls, and its scroll bar takes room.
    column.resize(PanelColumn::columnWidth, 250);
    column.show();
    QApplication::processEvents();

    int elided = 0;
    for (const auto& [name, raw] : SwingModel::RawEnum<PPositionName>::cases) {
        const auto* title = list->row(name)->findChild<QLabel*>("title");
        const QString full = QString::fromStdString(std::string(AnalysisCore::title(name)));
        const QString shown = title->text();
        SCOPED_TRACE(full.toStdString() + " shown as " + shown.toStdString());
        // What shows fits inside the label, and the label inside its row.
        EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->contentsRect().width());
        // Both labels are measured in their row's coordinates, so the title's right edge can be
        // compared directly with the left edge of the text behind it.
        EXPECT_LE(title->geometry().right(),
                  list->row(name)->findChild<QLabel*>("trailing")->geometry().left());
        // A shortened title must be the beginning of the full one followed by the ellipsis. More
        // than four characters means that at least four letters are left, so a title reduced to
        // almost nothing fails too.
        if (shown != full) {
            ++elided;
            ASSERT_TRUE(shown.endsWith(QStringLiteral("…")));
            EXPECT_TRUE(full.startsWith(shown.chopped(1)));
            EXPECT_GT(shown.size(), 4);
        }
    }
    // Without this the test could pass with every title fitting and none of the checks for
    // shortened ones run.
    EXPECT_GT(elided, 0) << "the longest titles are wider than the column";
    EXPECT_EQ(list->row(PPositionName::p1)->findChild<QLabel*>("title")->text(), "Address");

    // Given room, every title reads whole.
    list->setParent(nullptr);
    // Taken out of the column, the list no longer belongs to it, hence the delete at the end of
    // the test. The ASSERT above returns, if at all, while the column still owns the list.
    list->resize(600, list->sizeHint().height());
    list->show();
    QApplication::processEvents();
    for (const auto& [name, raw] : SwingModel::RawEnum<PPositionName>::cases)
        EXPECT_EQ(list->row(name)->findChild<QLabel*>("title")->text().toStdString(),
                  AnalysisCore::title(name));
    delete list;
}

TEST(ImpactPanel, ToleranceIsTheWholeFramesInATenthOfASecond)
{
    struct Case {
        std::int64_t value;
        std::int32_t timescale;
        std::int64_t frames;
    };
    // The tenth of a second is cut down to whole frames: at 30000/1001 frames a second it is 2.997
    // frames and gives 2. It never falls below one frame: at 5 frames a second a tenth is half a
    // frame and gives 1.
    for (const auto& c :
         {Case{1, 30, 3}, Case{1, 240, 24}, Case{1001, 30000, 2}, Case{1, 5, 1}, Case{1, 60, 6}})
        EXPECT_EQ(ImpactPanel::tolerance(*SwingModel::FrameDuration::make(c.value, c.timescale)),
                  c.frames)
            << c.value << "/" << c.timescale;
}

// The wanted offset is the current frame minus the frame of the detected strike, and the shift is
// its distance from the session's offset. The test moves the current frame to either side of the
// tolerance.
TEST(ImpactPanel, SmallShiftsApplyAtOnceAndLargeOnesAskFirst)
{
    std::vector<std::int64_t> calibrations;
    QWidget window;
    // The panel belongs to the window, which deletes it; the callbacks only write to a vector
    // declared before the window, so it outlives both.
    auto* panel = new ImpactPanel({[&](auto o) { calibrations.push_back(o); }, {}, {}}, &window);
    window.show();
    ImpactPanel::Inputs inputs;
    inputs.detectedFrame = 41;
    inputs.markerFrame = 41;
    inputs.sessionOffset = 0;
    // 44 minus 41 is an offset of 3, a shift of 3 from the session's 0. No frame duration is set,
    // and the texts below fit 30 frames a second, where the tolerance is 3 frames.
    inputs.currentFrame = 44;
    inputs.swingsInSession = 12;
    inputs.soundsLikeContact = false;
    panel->setInputs(inputs);
    EXPECT_EQ(textOf(*panel, "impactHeardAt"), "frame 41");
    EXPECT_EQ(textOf(*panel, "impactMarkerAt"), "frame 41");
    EXPECT_EQ(textOf(*panel, "impactSessionOffset"), "0 frames");
    EXPECT_EQ(textOf(*panel, "impactCalibrateDetail"), "adjusts 12 swings in this session");
    EXPECT_TRUE(shows(*panel, "impactDull"));
    EXPECT_FALSE(shows(*panel, "impactSetMarkerHere"));

    panel->calibrateButton()->click(); // 3 frames: within the tolerance
    EXPECT_EQ(calibrations, std::vector<std::int64_t>{3});
    // The small shift was applied without a question, so no box may be left open.
    EXPECT_EQ(panel->confirmation(), nullptr);

    inputs.currentFrame = 45;
    panel->setInputs(inputs);
    // The inputs still say offset 0, so 45 minus 41 is a shift of 4, one above the tolerance. At
    // 30 frames a second that is 0.133 s, the "0.13 s" of the question. The click returns with the
    // box still open, which is what lets the test read it and answer.
    panel->calibrateButton()->click(); // 4 frames: asks
    EXPECT_EQ(calibrations.size(), 1u);
    auto* box = panel->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Move impact by 0.13 s?");
    EXPECT_EQ(box->informativeText(),
              "That is 0.13 s later than the current setting, and it applies to every swing in "
              "this session. A golf strike is heard within a few hundredths of a second of being "
              "seen, so a shift this large usually means the playhead is not on the frame the "
              "ball leaves.");
    box->button(QMessageBox::Cancel)->click();
    // Gives the cancelled box the chance to finish closing before the next click asks again.
    QCoreApplication::processEvents();
    EXPECT_EQ(calibrations.size(), 1u);

    panel->calibrateButton()->click();
    box = panel->confirmation();
    ASSERT_TRUE(box);
    box->findChild<QPushButton*>("moveImpactAnyway")->click();
    // What is reported is the new offset itself, not the distance moved; with the session at 0 the
    // two are the same here.
    EXPECT_EQ(calibrations.back(), 4);

    // No offset set counts as 0; earlier shifts say so.
    inputs.sessionOffset = std::nullopt;
    // 36 minus 41 is -5. Measured from 0 that is 5 frames, 0.167 s at 30 frames a second, so it
    // reads "0.17 s earlier": the size is shown without a sign and the word gives the direction.
    inputs.currentFrame = 36;
    panel->setInputs(inputs);
    EXPECT_EQ(textOf(*panel, "impactSessionOffset"), "not set");
    panel->calibrateButton()->click();
    ASSERT_TRUE(panel->confirmation());
    EXPECT_TRUE(panel->confirmation()->informativeText().startsWith("That is 0.17 s earlier"));
    panel->confirmation()->button(QMessageBox::Cancel)->click();

    // The session now has the very offset the current frame asks for, so a click would change
    // nothing and the button is off.
    inputs.sessionOffset = -5;
    panel->setInputs(inputs);
    EXPECT_FALSE(panel->calibrateButton()->isEnabled()); // already there
}

// An offset is measured from a detected strike. Without one there is nothing to measure from, so
// the session's calibration is not offered and the marker can only be set for this swing.
TEST(ImpactPanel, WithoutAStrikeOnlyThisSwingsMarkerIsSet)
{
    std::vector<std::int64_t> markers, calibrations;
    ImpactPanel panel(
        {[&](auto o) { calibrations.push_back(o); }, [&](auto f) { markers.push_back(f); }, {}});
    ImpactPanel::Inputs inputs;
    inputs.currentFrame = 52;
    inputs.swingsInSession = 1;
    inputs.soundsLikeContact = true;
    panel.setInputs(inputs);
    EXPECT_TRUE(shows(panel, "impactNotHeard"));
    EXPECT_EQ(textOf(panel, "impactNotHeard"), "No strike was heard in this swing.");
    EXPECT_FALSE(shows(panel, "impactCalibrate"));
    EXPECT_FALSE(shows(panel, "impactMarker"));
    EXPECT_FALSE(shows(panel, "impactDull"));
    // The marker is given as the current frame itself, 52, and not as an offset, and it must not
    // reach the callback that would move the whole session.
    panel.findChild<QPushButton*>("impactSetMarkerHere")->click();
    EXPECT_EQ(markers, std::vector<std::int64_t>{52});
    EXPECT_TRUE(calibrations.empty());
    // Once a strike is detected the calibration appears, and with a single swing in the session
    // the text names it instead of giving a count.
    inputs.detectedFrame = 40;
    panel.setInputs(inputs);
    EXPECT_EQ(textOf(panel, "impactCalibrateDetail"), "adjusts this swing");
}

// First leaves out the top of the backswing to see the notice, then adds it and checks all the
// figures, which come from three frames, the frame duration and the uncertainty in frames.
TEST(TempoPanel, RatioRangeAndDurations)
{
    TempoPanel panel;
    std::vector<PPosition> positions;
    for (const auto& [name, raw] : SwingModel::RawEnum<PPositionName>::cases)
        positions.push_back(PPosition::missing(name, PPosition::Reason::notFoundInThisSwing));
    // Positions are put in by index, P1 at 0 and P7 at 6, and all the others are missing. The
    // notice names all three needed positions, although only the top is lacking here.
    positions[0] = PPosition::found(PPositionName::p1, 10);
    positions[6] = PPosition::found(PPositionName::p7, 282);
    const auto fps240 = *SwingModel::FrameDuration::make(1, 240);
    panel.setInputs(positions, fps240, 3);
    EXPECT_TRUE(shows(panel, "tempoMissing"));
    EXPECT_EQ(textOf(panel, "tempoMissing"), "Needs address, top of backswing and impact.");

    // The top at 214 gives a backswing of 204 frames from 10, and a downswing of 68 to 282, so the
    // ratio is 3.0. At 240 frames a second these are 0.85 s and 0.28 s. Moving the top by 3 frames
    // either way gives 201/71 = 2.83 and 207/65 = 3.18, which round to the expected range.
    positions[3] = PPosition::found(PPositionName::p4, 214);
    panel.setInputs(positions, fps240, 3);
    EXPECT_FALSE(shows(panel, "tempoMissing"));
    const std::pair<const char*, QString> texts[] = {
        {"tempoRatio", "3.0 : 1"},           {"tempoRange", "2.8–3.2"},
        {"tempoBackswingSeconds", "0.85 s"}, {"tempoBackswingFrames", "204f"},
        {"tempoDownswingSeconds", "0.28 s"}, {"tempoDownswingFrames", "68f"},
        {"tempoTotalSeconds", "1.13 s"},     {"tempoTotalFrames", "272f"},
        {"tempoHoldSeconds", "± 0.01 s"},    {"tempoHoldFrames", "3f"},
    };
    for (const auto& [name, text] : texts)
        EXPECT_EQ(textOf(panel, name), text) << name;

    // With no uncertainty given, the hold line honestly says 0, but the range does not close up:
    // one frame either way gives 203/69 = 2.94 and 205/67 = 3.06, which read 2.9 and 3.1.
    panel.setInputs(positions, fps240, 0);
    EXPECT_EQ(textOf(panel, "tempoHoldSeconds"), "± 0.00 s");
    EXPECT_EQ(textOf(panel, "tempoHoldFrames"), "0f");
    EXPECT_EQ(textOf(panel, "tempoRange"), "2.9–3.1"); // still widened by one frame
}
