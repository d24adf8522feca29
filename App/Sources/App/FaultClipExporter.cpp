/*
 * Turns a coaching report into short clip files in a folder the user picks. The GUI thread does
 * the deciding: `exportClips` filters the faults into jobs, asks for the folder, resets the
 * published state and fixes every file name before the task starts. The task then works on its own
 * copies and touches the members only through closures it posts back. A clip that fails does not
 * stop the others; the run ends in one summary line, while `errorMessage_` is set only when there
 * was nothing to cut.
 */
#include "App/FaultClipExporter.h"

#include "AnalysisCore/FaultClipWindow.h"
#include "App/LibraryPaths.h"
#include "SwingModel/Cancellation.h"
#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/ClipWriter.h"

#include <QString>

#include <set>
#include <stdexcept>

namespace App {

namespace {

/// Longest part of a file name taken from stored text, in UTF-8 bytes, so that every clip name
/// stays well inside the file system's 255.
constexpr std::size_t longestPart = 100;

/// `text` usable inside one file name: a solidus and control characters become "-", leading
/// dots go, and it is cut to at most `longestPart` bytes on a character boundary.
std::string safePart(const std::string& text)
{
    // Works on whole code points, so the byte limit never splits a UTF-8 sequence: with 99 bytes
    // kept, a two-byte "é" ends the loop and the result stays at 99. "..a/b" becomes "a-b". Empty
    // text, or text of dots alone, gives an empty part.
    std::string out;
    bool leading = true;
    for (const char32_t c : QString::fromStdString(text).toUcs4()) {
        // Only dots before the first other character are dropped, which keeps the file from being
        // hidden; later dots stay.
        if (leading && c == U'.')
            continue;
        leading = false;
        const bool refused = c == U'/' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const std::string piece = refused ? "-" : QString::fromUcs4(&c, 1).toStdString();
        if (out.size() + piece.size() > longestPart)
            break;
        out += piece;
    }
    return out;
}

// A stored library ID is used as it stands; otherwise the title is reduced to lower-case letters,
// digits and hyphens, so "Don't Sway" gives "dont-sway". A title without any of these gives an
// empty string.
std::string identity(const SwingModel::CoachingFault& fault)
{
    if (fault.libraryID)
        return *fault.libraryID;
    QString kept;
    for (const char32_t c : QString::fromStdString(fault.title).toLower().toUcs4()) {
        const char32_t mapped = c == U' ' ? U'-' : c;
        if (mapped == U'-' || QChar::isLetter(mapped) || QChar::isDigit(mapped))
            kept += QString::fromUcs4(&mapped, 1);
    }
    return kept.toStdString();
}

// Needs a name ending in ".mov", since exactly four characters are cut off: "A.mov" with 2 gives
// "A 2.mov".
std::string withNumber(const std::string& name, int number)
{
    const std::string stem = name.substr(0, name.size() - 4); // before ".mov"
    return stem + " " + std::to_string(number) + ".mov";
}

} // namespace

FaultClipExporter::FaultClipExporter(FolderChooser chooseFolder,
                                     std::shared_ptr<AppEnvironment> environment, QObject* parent)
    : Coordinator(parent), chooseFolder_(std::move(chooseFolder)),
      environment_(std::move(environment))
{
    // Tests the member, because the parameter has already been moved from.
    if (!environment_)
        throw std::logic_error("The fault clip exporter needs an open library.");
}

std::string FaultClipExporter::slug(const SwingModel::CoachingFault& fault)
{
    // Without a position there is no prefix and no joining hyphen. `jobs` drops such faults, so
    // this matters only to direct callers.
    if (!fault.position)
        return identity(fault);
    return QString::fromStdString(*fault.position).toUpper().toStdString() + "-" + identity(fault);
}

std::string FaultClipExporter::fileName(const SwingModel::SwingRecord& swing,
                                        const std::optional<std::string>& sessionTitle,
                                        const SwingModel::CoachingFault& fault)
{
    // Ordinals count from 0 and names from 1, so ordinal 0 is "Swing 1".
    const std::string swingName = "Swing " + std::to_string(swing.ordinal + 1);
    const std::string base = sessionTitle ? safePart(*sessionTitle) + "-" + swingName : swingName;
    // The title and the slug are capped separately at 100 bytes each, which leaves 55 of the 255
    // for the swing name, the hyphens, ".mov" and a number added for a duplicate.
    return base + "-" + safePart(slug(fault)) + ".mov";
}

std::vector<FaultClipExporter::Job>
FaultClipExporter::jobs(const SwingModel::SwingRecord& swing,
                        const SwingModel::CoachingReport& report,
                        const std::vector<AnalysisCore::PPosition>& positions)
{
    std::vector<Job> out;
    // Keeps the order of `ranked()`, which is therefore also the order in which clips are written
    // and duplicates are numbered.
    for (const auto& fault : report.ranked()) {
        if (!fault.position)
            continue;
        // The lookup is made in lower case, so a stored "P4" and "p4" find the same position. Text
        // that names no known position drops the fault.
        const auto name = SwingModel::fromRaw<AnalysisCore::PPositionName>(
            QString::fromStdString(*fault.position).toLower().toStdString());
        if (!name)
            continue;
        if (const auto frames = AnalysisCore::FaultClipWindow::frames(
                *name, positions, swing.frameCount(), swing.frameDuration))
            out.push_back({fault, *frames});
    }
    return out;
}

void FaultClipExporter::exportClips(const SwingModel::SwingRecord& swing,
                                    const SwingModel::CoachingReport& report,
                                    const std::vector<AnalysisCore::PPosition>& positions,
                                    const std::optional<std::string>& sessionTitle)
{
    if (isTaskRunning())
        return;
    // The jobs are made before the folder is asked for, so nobody picks a folder for an export
    // with nothing to write.
    const auto work = jobs(swing, report, positions);
    if (work.empty()) {
        // The refusal replaces the last run's outcome: the sheet shows the summary first, so a
        // summary left over would hide it.
        assign(lastSummary_, std::optional<std::string>(), &FaultClipExporter::lastSummaryChanged);
        assign(errorMessage_,
               std::optional<std::string>("None of these faults points at a position this swing "
                                          "found, so there is nothing to cut around."),
               &FaultClipExporter::errorMessageChanged);
        return;
    }
    // Cancelling the dialog leaves the previous summary or error in place, because nothing has
    // been reset yet.
    const auto folder = chooseFolder_ ? chooseFolder_() : std::nullopt;
    if (!folder)
        return;

    const auto total = static_cast<std::int64_t>(work.size());
    assign(progress_, std::optional<Progress>(Progress{0, total}),
           &FaultClipExporter::progressChanged);
    assign(lastSummary_, std::optional<std::string>(), &FaultClipExporter::lastSummaryChanged);
    assign(errorMessage_, std::optional<std::string>(), &FaultClipExporter::errorMessageChanged);

    // Two faults of one name get numbered files instead of one replacing the other.
    std::vector<std::filesystem::path> files;
    std::set<std::string> taken;
    for (const auto& job : work) {
        const std::string name = fileName(swing, sessionTitle, job.fault);
        std::string unique = name;
        // Each try starts from the original name, so a third "A.mov" becomes "A 3.mov" and not "A
        // 2 3.mov". Only names of this run are compared; files already in the folder are not
        // looked at.
        for (int number = 2; !taken.insert(unique).second; ++number)
            unique = withNumber(name, number);
        files.push_back(*folder / unique);
    }

    // May hold no path. The loop then skips every clip and the summary reports them all as not
    // written.
    const auto proxy = LibraryPaths::mediaFile(environment_->libraryRoot(), swing.proxyPath);
    startTask([this, work, files, proxy, total](TaskContext& task) {
        const ZuruvEri::ClipExporter exporter;
        std::int64_t written = 0;
        // A disk that refuses the clips is said once, after the count.
        std::optional<std::string> disk;
        for (std::size_t i = 0; i < work.size(); ++i) {
            if (task.isCancelled())
                break;
            // Posted before clip `i` is tried, so three clips show 0, 1 and 2 of 3; the end of the
            // run clears the progress instead of showing 3 of 3.
            task.postIfCurrent([this, done = static_cast<std::int64_t>(i), total] {
                assign(progress_, std::optional<Progress>(Progress{done, total}),
                       &FaultClipExporter::progressChanged);
            });
            if (!proxy)
                continue;
            // Slowed 4 times, played 3 times, 720 pixels on the short side, without sound.
            const ZuruvEri::ExportOptions options(work[i].frames, 4, 3, ZuruvEri::ExportCodec::h264,
                                                  ZuruvEri::ExportContainer::mov, 720, false);
            try {
                // The exporter renames a finished clip over an older file of the same name, so
                // a clip that fails keeps whatever was there.
                exporter.exportClip(*proxy, 0, files[i], options, {}, {}, task.stopToken());
                ++written;
            } catch (const SwingModel::CancellationError&) {
                // Cancelling ends the loop instead of counting one failure, but the summary is
                // still built, with the clips never attempted among the missed.
                break;
            } catch (const ZuruvEri::ClipWriter::WriteError& error) {
                // The first disk refusal is kept and later ones are only counted, as are write
                // errors of other kinds.
                if (error.isDiskRefusal() && !disk)
                    disk = error.message();
            } catch (const std::exception&) {
                // Counted as not written; the other clips go on.
            }
        }
        // Two of three written reads "Wrote 2 clips, 1 could not be written."; one of one reads
        // "Wrote 1 clip."
        const std::int64_t missed = total - written;
        std::string summary =
            "Wrote " + std::to_string(written) + " clip" + (written == 1 ? "" : "s");
        summary += missed > 0 ? ", " + std::to_string(missed) + " could not be written." : ".";
        if (missed > 0 && disk)
            summary += " " + *disk;
        task.post([this, summary] {
            assign(progress_, std::optional<Progress>(), &FaultClipExporter::progressChanged);
            assign(lastSummary_, std::optional<std::string>(summary),
                   &FaultClipExporter::lastSummaryChanged);
        });
    });
}

} // namespace App
