// The "Import…" chooser's file filter against what the media layer really reads.
#include "MediaFixtures.h"

#include "App/FileChooser.h"
#include "ZuruvEri/MediaProbe.h"

#include <QApplication>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

/// How the ffmpeg command line writes a short movie in each container the filter may name.
const std::map<std::string, std::string> containers = {
    {"mov", "-c:v libx264 -f mov"},
    {"mp4", "-c:v libx264 -f mp4"},
    {"m4v", "-c:v libx264 -f ipod"},
    {"avi", "-c:v mpeg4 -f avi"},
    {"mkv", "-c:v libx264 -f matroska"},
    {"webm", "-c:v libvpx -f webm"},
    {"mts", "-c:v libx264 -f mpegts -mpegts_m2ts_mode 1"},
    {"m2ts", "-c:v libx264 -f mpegts -mpegts_m2ts_mode 1"},
    {"ts", "-c:v libx264 -f mpegts"},
    {"mpg", "-c:v mpeg1video -f mpeg"},
    {"mpeg", "-c:v mpeg2video -f vob"},
    {"3gp", "-c:v libx264 -f 3gp"},
    {"wmv", "-c:v wmv2 -f asf"},
};

// The real chooser is opened and its filter text read back, so the test checks what the user is
// offered. Each extension found there is then made into a short movie and probed.
TEST(VideoChooser, OffersTheMovieContainersThatCanBeReadInEitherCase)
{
    QStringList filters;
    // The timer is set before chooseVideo(), which returns only once its dialog closes. It fires
    // when events are handled with the dialog up, notes the filters and rejects it; without that
    // the test would wait forever.
    QTimer::singleShot(0, [&] {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                filters = dialog->nameFilters();
                dialog->reject();
            }
    });
    App::DialogFileChooser chooser;
    EXPECT_FALSE(chooser.chooseVideo());
    // An assertion, because both entries are indexed below; it also stops the test if no visible
    // dialog was found.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[1], "All files (*)");

    std::set<std::string> lower;
    std::set<std::string> upper;
    // A filter text such as "(*.mov *.MOV)" gives "mov" to one set and "MOV" to the other.
    const QRegularExpression pattern(R"(\*\.(\w+))");
    for (auto it = pattern.globalMatch(filters[0]); it.hasNext();) {
        const QString extension = it.next().captured(1);
        (extension == extension.toLower() ? lower : upper).insert(extension.toStdString());
    }
    // Two empty sets would compare equal and the loop below would check nothing, so one known
    // extension must be present.
    EXPECT_TRUE(lower.count("avi")) << filters[0].toStdString();
    std::set<std::string> lowered;
    for (const auto& e : upper)
        lowered.insert(QString::fromStdString(e).toLower().toStdString());
    EXPECT_EQ(lowered, lower);

    // Every container offered is one a movie of which the import's probe reads.
    for (const auto& extension : lower) {
        const auto recipe = containers.find(extension);
        ASSERT_NE(recipe, containers.end()) << extension << " is offered but not known to work";
        const auto movie = MediaFixtures::sharedFixture(
            "chooser container v1 " + extension, extension, [&](const std::filesystem::path& p) {
                // One second at 30 frames a second, so about 30 frames for the probe to count.
                MediaFixtures::ffmpeg(
                    "-f lavfi -i testsrc2=s=64x48:r=30:d=1 -pix_fmt yuv420p " + recipe->second, p);
            });
        try {
            const auto properties = ZuruvEri::MediaProbe::probe(movie);
            EXPECT_GT(properties.frameCount, 0) << extension;
        } catch (const std::exception& error) {
            // Caught here so that one unreadable container is reported and the others are still
            // tried.
            ADD_FAILURE() << extension << ": " << error.what();
        }
    }
}

} // namespace
