// Renders the coaching sheet offscreen into PNG pictures for docs/screens/:
//   render_coaching_sheet <folder>
// Run with QT_QPA_PLATFORM=offscreen.

#include "ReviewUI/CoachingSheet.h"

#include <QApplication>
#include <QStyleFactory>

#include <filesystem>
#include <iostream>

using ReviewUI::CoachingSheet;
using SwingModel::CoachingFault;
using SwingModel::CoachingSeverity;

namespace {

// An answer with three faults, one of each severity used here. The first two name a library entry
// and a position; the third has neither, so the sheet is also drawn with a fault that leads to no
// frame.
SwingModel::CoachingReport sampleReport()
{
    return {1,
            "claude-opus-5",
            "A smooth, balanced swing with a good tempo. The one thing costing you contact is the "
            "way your hips move towards the ball on the way down, which leaves the arms no room.",
            {{"early_extension", "Early extension",
              "From P5 to P7 your backside leaves the line it started on and the belt buckle moves "
              "towards the ball by about a hand's width.",
              "Set a chair just behind your backside at address and keep touching it with the "
              "trail side until impact.",
              "p6", CoachingSeverity::major},
             {"sway", "Sway off the ball",
              "Your head drifts away from the target as the club goes back.",
              "Put a bag against the outside of the trail hip and turn back without pushing it "
              "over.",
              "p2", CoachingSeverity::worthWorkingOn},
             {std::nullopt, "Grip pressure", "The forearms look tense at address.",
              "Hold the club as lightly as a tube of toothpaste you do not want to squeeze.",
              std::nullopt, CoachingSeverity::minor}},
            "2026-05-01T10:11:12.345Z"};
}

// Draws one state of the sheet. The caller sets what is particular to that state, and the title
// and the callbacks are filled in here, replacing any the caller gave. A picture that cannot be
// written is reported and the run goes on to the next.
void render(CoachingSheet::Inputs inputs, const std::filesystem::path& file)
{
    inputs.title = "Swing 3 · Saturday range";
    inputs.frameFor = [](const CoachingFault& f) -> std::optional<std::int64_t> {
        // An absent position compares unequal to any text, so the grip fault falls through to no
        // frame, while "p6" gives 61 and "p2" gives 18.
        if (f.position == "p6")
            return 61;
        if (f.position == "p2")
            return 18;
        return std::nullopt;
    };
    inputs.doubtAbout = [](const CoachingFault& f) -> std::optional<std::string> {
        // Only the sway fault gets a doubt, so one picture shows faults with and without the note.
        if (f.libraryID != "sway")
            return std::nullopt;
        return "The camera was down the line, which is not an angle this shows clearly. Worth "
               "checking against the footage before working on it, or asking again now the "
               "angle is recorded.";
    };
    // Callable but empty: nothing is asked or saved while drawing.
    inputs.onAsk = [] {};
    inputs.onSaveClips = [] {};
    CoachingSheet sheet(std::move(inputs));
    sheet.resize(680, 760);
    sheet.show();
    // Lets the layout settle at the fixed size before the grab.
    QApplication::processEvents();
    if (!sheet.grab().save(QString::fromStdString(file.string())))
        std::cerr << "could not write " << file << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // Without an argument the folder is taken relative to the working directory, so run it from
    // the top of the repository.
    const std::filesystem::path folder = argc > 1 ? argv[1] : "docs/screens";
    // Makes missing parents too, and an existing folder is no error.
    std::filesystem::create_directories(folder);

    CoachingSheet::Inputs answered;
    answered.report = sampleReport();
    answered.clipSummary = "Saved 3 clips in “Swing 3 faults”.";
    render(answered, folder / "coaching-sheet-answer.png");

    // Default inputs: no report, no error and no request running.
    render({}, folder / "coaching-sheet-ask.png");

    // Each state starts from fresh inputs, so nothing set for one picture carries over into
    // another.
    CoachingSheet::Inputs needsKey;
    needsKey.needsKey = true;
    render(needsKey, folder / "coaching-sheet-needs-key.png");

    CoachingSheet::Inputs asking;
    asking.isAsking = true;
    render(asking, folder / "coaching-sheet-asking.png");

    CoachingSheet::Inputs failed;
    failed.errorMessage = "Anthropic refused the request (401). invalid x-api-key";
    render(failed, folder / "coaching-sheet-failed.png");

    // A swing with nothing to send says why, without a "Try again" that could not help.
    CoachingSheet::Inputs nothingToSend;
    nothingToSend.errorMessage =
        "The body has not been tracked in this swing yet, so there are no positions to send. "
        "Choose Detect Pose under Body pose to track it.";
    nothingToSend.helpsToAskAgain = false;
    render(nothingToSend, folder / "coaching-sheet-nothing-to-send.png");

    CoachingSheet::Inputs unsaved;
    unsaved.report = sampleReport();
    // The report and the error are set together here, unlike the failed request above, which has
    // an error and no answer to show.
    unsaved.reportUnsaved = true;
    unsaved.errorMessage = "Could not save this answer: database or disk is full";
    render(unsaved, folder / "coaching-sheet-unsaved.png");
    return 0;
}
