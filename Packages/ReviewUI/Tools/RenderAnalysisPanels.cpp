// Renders the inspector's analysis panels offscreen for docs/screens/:
//   render_analysis_panels <folder>
// "analysis-panels.png": a swing with its pose, positions, shot data (one value disagreed, one
// typed by the user, one unreadable), impact and tempo; "analysis-panels-working.png": the
// layout being marked, a typed value refused, a swing whose own strike was never found and a
// detection running; "analysis-panels-nothing-read.png": swings whose numbers could not be read,
// each field of the layout offered to type in.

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

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <iostream>

using namespace ReviewUI;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;
using SummaryFixtures::reading;
using SwingModel::ShotReading;

namespace {

// The id is the key that readings, samples and field lookups use; the name and unit are only for
// show. Fields differ in place by x alone.
SwingModel::SimField field(const char* id, const char* name, const char* unit, double x)
{
    return {id,
            name,
            std::string(unit),
            SwingModel::SimFieldKind::decimal({1, 3}, 1),
            {x, 0.2, 0.15, 0.08}};
}

/// A column of sections 260 points wide, as the inspector stacks them.
QWidget* column(QWidget* parent, const std::vector<QWidget*>& sections)
{
    // Must stay a QFrame made directly under the window: save looks for columns by that type and
    // at that level, and would not grow a box nested deeper.
    auto* box = new QFrame(parent);
    box->setFixedWidth(260);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(18);
    // Adding a section to the layout makes the box its parent, so panels made with a bare new are
    // deleted together with the window.
    for (auto* section : sections)
        layout->addWidget(section);
    // Takes up the spare height when a neighbouring column is taller, so the sections stay packed
    // at the top instead of spreading out.
    layout->addStretch(1);
    return box;
}

// Gives one entry for each position name, in the order of the enum's cases: missing where the club
// would have to be tracked, otherwise found at the frame the table holds for it.
std::vector<PPosition> positions()
{
    std::vector<PPosition> out;
    // Indexed by case order, so it needs at least as many entries as the enum has cases. A
    // position reported as missing never reads its entry.
    const std::int64_t frames[] = {60, 0, 171, 240, 266, 0, 300, 0, 322, 389};
    int i = 0;
    for (const auto& [name, raw] : SwingModel::RawEnum<PPositionName>::cases) {
        if (AnalysisCore::needsClubTracking(name))
            out.push_back(PPosition::missing(name, PPosition::Reason::needsClubTracking));
        else
            out.push_back(PPosition::found(name, frames[i]));
        // Advances for missing positions too, which keeps the table in step: the third case gets
        // 171 whether or not the second was found.
        ++i;
    }
    return out;
}

// Shows the window, fits it to its contents and writes its picture. Call it after the panels have
// their inputs, since the heights are measured here. It returns false after printing the path when
// the picture could not be written.
bool save(QWidget& window, const std::filesystem::path& file)
{
    // The first round of events lets the layouts settle before any height is asked for.
    window.show();
    QApplication::processEvents();
    // A column is as tall as its wrapped texts need at the inspector's width.
    for (auto* box : window.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        box->setMinimumHeight(box->heightForWidth(box->width()));
    // The window takes the new minimum heights here, and the second round of events lays the
    // columns out at that size before the grab.
    window.adjustSize();
    QApplication::processEvents();
    if (window.grab().save(QString::fromStdString(file.string())))
        return true;
    std::cerr << "could not write " << file << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The exit status tells the cases apart: 2 for a wrong call, 1 for a picture that could not be
    // written, 0 when all are done.
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return 2;
    }
    // Has to come before the QApplication, which picks its platform as it is constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const std::filesystem::path folder = argv[1];
    const auto fps120 = *SwingModel::FrameDuration::make(1, 120);
    // Shared by the panels of all the scenes that show shot data. The readings further down refer
    // to these fields by id, so renaming one here means renaming it there.
    const SwingModel::SimProfile profile(
        "Bay 3", *SwingModel::DisplaySize::make(960, 540),
        {field("ball", "Ball speed", "mph", 0.05), field("carry", "Carry", "yds", 0.35),
         field("spin", "Spin", "rpm", 0.65), field("launch", "Launch", "deg", 0.05)});

    // The swing as analysed.
    {
        // Each picture has a scope of its own, so its window and panels are gone before the next
        // is built.
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);

        auto* shot = new ShotPanel;
        shot->setTagging({SwingModel::Club::sevenIron, SwingModel::ViewAngle::faceOn, 3});
        auto* shotData = new ShotDataPanel;
        ShotDataInput input;
        input.profile = profile;
        // One reading for each of four states. The unreadable one keeps the text that was seen,
        // "1Z.4", but has no number to go with it.
        input.data = SwingModel::ShotData{
            {reading("ball", "152.3", 152.3, ShotReading::State::disagreed, 4, 5),
             reading("carry", "245.8", 245.8, ShotReading::State::read, 5, 5),
             reading("spin", "2650", 2650, ShotReading::State::corrected, 0, 0),
             reading("launch", "1Z.4", std::nullopt, ShotReading::State::unreadable, 0, 3)},
            "B",
            0,
            SwingModel::ShotData::Attribution::fromOwnTail()};
        input.readSummary = "Read 11 swings, 1 had nothing to read from.";
        input.sessionsAwaitingNames = 2;
        shotData->setInput(input);
        auto* pose = new PosePanel({});
        SwingModel::PoseTrack track;
        for (int i = 0; i < 421; ++i)
            track.frames.push_back({i, {}});
        // Set by hand, not counted from the frames, which carry no pose here: 409 of the 421 pass
        // as detected.
        track.detectedFrameCount = 409;
        pose->setInputs({track, {}, true, 2, {}, {}});
        row->addWidget(column(&window, {shot, shotData, pose}));

        auto* guides = new GuidePanel({});
        guides->setInputs(AnalysisCore::presetLayers(AnalysisCore::GuideLayerPreset::faceOn), true);
        auto* list = new PPositionList({});
        // 240 is the frame positions() gives to the fourth case, so the frame passed falls exactly
        // on a found position.
        list->setInputs(positions(), AnalysisCore::Handedness::right, 240);
        row->addWidget(column(&window, {guides, list}));

        auto* impact = new ImpactPanel({});
        impact->setInputs({296, 300, 4, 302, fps120, false, 12});
        auto* tempo = new TempoPanel;
        // At 120 frames a second the table's 60, 240 and 300 lie 180 and 60 frames apart, which is
        // 1.5 s and 0.5 s.
        tempo->setInputs(positions(), fps120, 4);
        row->addWidget(column(&window, {impact, tempo}));
        // The first picture that fails ends the run, so the later ones are not attempted.
        if (!save(window, folder / "analysis-panels.png"))
            return 1;
    }

    // The positions in the inspector's own column, which scrolls: its scroll bar takes room,
    // and the longest titles end in "…".
    {
        // Grabbed directly and not through save, whose adjustSize would replace the fixed height
        // of 460 that makes the column scroll.
        PanelColumn inspector;
        auto* guides = new GuidePanel({});
        guides->setInputs(AnalysisCore::presetLayers(AnalysisCore::GuideLayerPreset::faceOn), true);
        inspector.addSection(guides);
        auto* list = new PPositionList({});
        list->setInputs(positions(), AnalysisCore::Handedness::right, 240);
        inspector.addSection(list);
        inspector.resize(PanelColumn::columnWidth, 460);
        inspector.show();
        // The rows need their places before one can be revealed, and the scrolling needs another
        // round of events before the grab.
        QApplication::processEvents();
        inspector.reveal(list->row(PPositionName::p10));
        QApplication::processEvents();
        if (!inspector.grab().save(
                QString::fromStdString((folder / "analysis-panels-positions.png").string()))) {
            std::cerr << "could not write analysis-panels-positions.png\n";
            return 1;
        }
    }

    // Work in progress.
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);

        auto* marking = new ShotDataPanel;
        ShotDataInput draft;
        draft.profile = profile;
        draft.isMarking = true;
        draft.draftFields = {field("A", "Ball speed", "mph", 0.05), field("B", "Field 2", "", 0.35),
                             field("C", "Field 3", "", 0.65)};
        // Matched to the draft fields by id: "A" is the sample for Ball speed, while B and C still
        // have stand-by names and no unit.
        draft.draftSamples = {{"A", "152.3"}, {"B", "245.8"}, {"C", "2650"}};
        marking->setInput(draft);

        auto* refused = new ShotDataPanel;
        ShotDataInput read;
        read.profile = profile;
        read.data =
            SwingModel::ShotData{{reading("ball", "152.3", 152.3, ShotReading::State::read, 5, 5)},
                                 {},
                                 {},
                                 SwingModel::ShotData::Attribution::fromNextSwing()};
        read.readProgress = ShotDataInput::ReadProgress{4, 12};
        // Returning a message refuses the value, and this refuses whatever is typed. The text is
        // quoted back, so "15o.2" gives “15o.2” is not a number.
        read.onCorrect = [](const std::string&, const std::string& text) {
            return std::optional<std::string>("“" + text + "” is not a number.");
        };
        refused->setInput(read);
        // A swing whose own strike was never found, followed by one whose strike was.
        auto* unread = new ShotDataPanel;
        ShotDataInput missing;
        missing.profile = profile;
        missing.data =
            SwingModel::ShotData{{},
                                 {},
                                 {},
                                 SwingModel::ShotData::Attribution::none(
                                     SwingModel::ShotData::Attribution::Reason::noImpactKnown)};
        // Set beside the attribution because noImpactKnown alone does not say whose strike is
        // missing.
        missing.missingImpact = AnalysisCore::ShotAttribution::MissingImpact::own;
        unread->setInput(missing);
        auto* pose = new PosePanel({});
        pose->setInputs({{}, {}, false, 5, PosePanel::Batch{2, 5}, {}});
        row->addWidget(column(&window, {marking, refused, unread, pose}));
        // Shown ahead of save because the field must be visible to take the focus and the keys.
        window.show();
        QApplication::processEvents();
        auto* value = refused->valueField("ball");
        value->setFocus();
        // With the old text selected, the typing replaces 152.3 instead of being added to it.
        value->selectAll();
        // The letter o stands where a zero belongs, and Return is what submits the text for
        // correction.
        QTest::keyClicks(value, "15o.2");
        QTest::keyClick(value, Qt::Key_Return);
        if (!save(window, folder / "analysis-panels-working.png"))
            return 1;
    }

    // Nothing read: a swing whose next shot came before the simulator settled, each field of the
    // layout empty to take a typed value; and the last swing of a session, its recording not on
    // this computer, with its carry typed in.
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        using Reason = SwingModel::ShotData::Attribution::Reason;
        auto* unsettled = new ShotDataPanel;
        ShotDataInput early;
        early.profile = profile;
        early.data = SwingModel::ShotData{
            {}, {}, {}, SwingModel::ShotData::Attribution::none(Reason::notSettledYet)};
        unsettled->setInput(early);
        auto* last = new ShotDataPanel;
        ShotDataInput typed;
        typed.profile = profile;
        // reading() takes no field name or unit, so both are filled in on the copy afterwards.
        auto carry = reading("carry", "231.4", 231.4, ShotReading::State::corrected, 0, 0);
        carry.fieldName = "Carry";
        carry.unit = "yds";
        typed.data = SwingModel::ShotData{
            {carry}, {}, {}, SwingModel::ShotData::Attribution::none(Reason::sourceUnavailable)};
        typed.isLastOfSession = true;
        last->setInput(typed);
        // Two columns of one panel each, so the two swings stand side by side.
        row->addWidget(column(&window, {unsettled}));
        row->addWidget(column(&window, {last}));
        if (!save(window, folder / "analysis-panels-nothing-read.png"))
            return 1;
    }
    return 0;
}
