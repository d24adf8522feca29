// Renders the export sheet, the comparison picker and the comparison screen offscreen into PNG
// pictures for docs/screens/:
//   render_export_and_comparison <folder>
// Run with QT_QPA_PLATFORM=offscreen; the movies are made with the ffmpeg command line.

#include "MediaFixtures.h"
#include "SwingFixture.h"
#include "SwingRecords.h"

#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/PoseSmoothing.h"
#include "ReviewUI/ComparisonPicker.h"
#include "ReviewUI/ComparisonView.h"
#include "ReviewUI/ExportSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QThread>

#include <filesystem>
#include <iostream>

namespace {

namespace fs = std::filesystem;
constexpr auto session = ScreenTest::sessionRecord;

// Frames 1200 to 1260 make 61 pictures, about a quarter of a second at 240 fps. With `detected`
// false the record holds no value where others hold 30. The session is "S" for each swing,
// whichever list it is put in.
SwingModel::SwingRecord swing(std::string id, std::int64_t ordinal,
                              std::optional<SwingModel::Club> club, bool detected = true)
{
    return SwingModel::SwingRecord(
        std::move(id), "S", ordinal, SwingModel::ViewAngle::faceOn, 1200, 1260,
        *SwingModel::FrameDuration::make(1, 240), *SwingModel::DisplaySize::make(1920, 1080),
        {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), true, "Media/proxy.mov",
        std::nullopt, SwingModel::AnnotationDocument{1, {}},
        detected ? std::optional<std::int64_t>(30) : std::nullopt, std::nullopt, std::nullopt, club,
        std::nullopt, std::nullopt, "2026-05-02T09:00:00.000Z", "2026-05-02T09:00:00.000Z",
        std::nullopt);
}

// Pending events run first so that layout and painting queued by show() are done before the grab.
// A failed write is reported on stderr but does not stop the run or change the exit code.
void save(QWidget& widget, const fs::path& file)
{
    QApplication::processEvents();
    if (!widget.grab().save(QString::fromStdString(file.string())))
        std::cerr << "could not write " << file << "\n";
    else
        std::cout << file.string() << "\n";
}

// Each state gets a sheet of its own, so progress or a finished path set for one picture cannot
// carry over into the next.
void exportSheets(const fs::path& folder)
{
    // A function rather than a value, so that each sheet gets freshly built inputs. The range {0,
    // 60} counts from the swing's start: 1260 - 1200 = 60.
    const auto inputs = [] {
        return ReviewUI::ExportSheet::Inputs{swing("A", 4, SwingModel::Club::sevenIron),
                                             {0, 60},
                                             std::nullopt,
                                             std::nullopt,
                                             std::nullopt,
                                             std::nullopt,
                                             [](const auto&) {},
                                             [] {},
                                             [] {}};
    };
    ReviewUI::ExportSheet form(inputs());
    // Found by object name: findChild gives null if no spin box is called "repeat", so the name
    // must stay in step with ExportSheet.
    form.findChild<QSpinBox*>("repeat")->setValue(2);
    form.setSource(ReviewUI::ExportSource::proxyBecauseOriginalMissing);
    form.show();
    save(form, folder / "export-sheet-form.png");

    ReviewUI::ExportSheet exporting(inputs());
    exporting.setProgress(0.42);
    exporting.show();
    save(exporting, folder / "export-sheet-exporting.png");

    ReviewUI::ExportSheet waiting(inputs());
    waiting.setProgress(0);
    waiting.setWaitingFor("Waiting for the import to finish. The export starts as soon as it has.");
    waiting.show();
    save(waiting, folder / "export-sheet-waiting-for-import.png");

    ReviewUI::ExportSheet done(inputs());
    // Only a path for the sheet to show; nothing in this function writes a movie there.
    done.setCompletedURL("/home/golfer/Videos/Swing 5.mov");
    done.show();
    save(done, folder / "export-sheet-complete.png");
}

void picker(const fs::path& folder)
{
    // Declared before the sheet because the callback below holds it by reference.
    const auto subject = swing("A", 1, SwingModel::Club::sevenIron);
    ReviewUI::ComparisonPicker sheet(
        {subject,
         {session("S", "Saturday range"), session("T", "Lesson")},
         [&](const std::string& id) {
             // The list for "S" holds the subject itself beside a swing with the same club, one
             // with neither club nor detection, and one with another club. Any other id gets the
             // single wedge swing.
             if (id == "S")
                 return std::vector{swing("B", 0, SwingModel::Club::sevenIron), subject,
                                    swing("C", 2, std::nullopt, false),
                                    swing("D", 3, SwingModel::Club::driver)};
             return std::vector{swing("E", 0, SwingModel::Club::pitchingWedge)};
         },
         [](const auto&) {},
         [] {}});
    sheet.show();
    save(sheet, folder / "comparison-picker.png");
}

// Both sides start from the same fixture track. The right one is made smaller and moved sideways,
// so that the two bodies differ in size and place when compared.
ReviewUI::ComparisonSide side(std::string id, std::string title, const fs::path& movie,
                              double shiftX, double scale)
{
    auto track = AnalysisCore::PoseSmoothing::medianOfThree(SwingFixture::track(false));
    // Scales about the picture's centre, then shifts x, so the shift itself is not scaled. With
    // scale 0.85 and shift 0.08, x 0.6 becomes 0.5 + 0.085 + 0.08 = 0.665, and y 0.6 becomes
    // 0.585.
    for (auto& frame : track.frames)
        for (auto& [name, joint] : frame.joints)
            joint.point = {0.5 + (joint.point.x - 0.5) * scale + shiftX,
                           0.5 + (joint.point.y - 0.5) * scale};
    // Analysed after the move, so the positions belong to the track as shown, and before the
    // return below moves the track away.
    auto positions = AnalysisCore::PPositionDetection::analyse(
                         track, SwingFixture::Moments::impact, std::nullopt,
                         AnalysisCore::PPositionDetection::standardSettings)
                         .positions;
    return {std::move(id),
            std::move(title),
            "Saturday range · 7 iron",
            movie,
            SwingFixture::Moments::frameCount,
            *SwingModel::FrameDuration::make(1, 240),
            16.0 / 9.0,
            std::move(track),
            std::move(positions)};
}

void comparison(const fs::path& folder)
{
    // Declared before the view, so the movies' folder is removed only after the view that plays
    // them is gone.
    MediaFixtures::TempFolder media;
    // The extra 0.1 s is 24 pictures at 240 fps, which keeps the last frame of the track well
    // inside the movie.
    const auto seconds = std::to_string(SwingFixture::Moments::frameCount / 240.0 + 0.1);
    const auto left = MediaFixtures::ffmpeg("-f lavfi -i testsrc2=s=640x360:r=240:d=" + seconds +
                                                " -c:v libx264 -pix_fmt yuv420p",
                                            media / "left.mov");
    const auto right = MediaFixtures::ffmpeg(
        "-f lavfi -i smptehdbars=s=640x360:r=240:d=" + seconds + " -c:v libx264 -pix_fmt yuv420p",
        media / "right.mov");
    ReviewUI::ComparisonView view(side("A", "Swing 2", left, 0, 1),
                                  side("B", "Swing 4", right, 0.08, 0.85), [] {});
    view.resize(1100, 720);
    view.show();
    const auto top = view.alignment()->anchors();
    // Stays at the first frame if the alignment has no p4 anchor.
    std::int64_t target = 0;
    for (const auto& anchor : top)
        if (anchor.name == AnalysisCore::PPositionName::p4)
            target = anchor.reference;
    view.seek(target);
    // Runs the event loop by hand, as app.exec() is not called, until both sides have painted the
    // frames they should show and are fitted. It gives up after 10 s without a message, and the
    // caller saves whatever is showing.
    const auto wait = [&] {
        QElapsedTimer timer;
        timer.start();
        while (!(view.paintedLeftFrame() == view.playheadFrame() &&
                 view.paintedRightFrame() == view.rightFrame() && view.paintedAsFitted()) &&
               timer.elapsed() < 10000) {
            QApplication::processEvents();
            QThread::msleep(5);
        }
    };
    wait();
    save(view, folder / "comparison-side-by-side.png");
    view.findChild<QPushButton*>("overlayButton")->click();
    // Paints at once instead of queueing, so the wait below judges the overlay and not what was
    // painted for the previous picture.
    view.repaint();
    // Pictures laid over each other are fitted anew to where they show.
    wait();
    save(view, folder / "comparison-overlay.png");
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before QApplication has taken out its own options, so a -platform argument would be
    // counted and refused; the platform has to come from the environment.
    if (argc != 2) {
        std::cerr << "usage: render_export_and_comparison <folder>\n";
        return 2;
    }
    QApplication app(argc, argv);
    // Fusion ships with Qt and does not follow the desktop's native look.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const fs::path folder = argv[1];
    // Must come before the pictures: saving one does not create its folder.
    fs::create_directories(folder);
    exportSheets(folder);
    picker(folder);
    comparison(folder);
    return 0;
}
