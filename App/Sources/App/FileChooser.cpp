/*
 * Puts up modal Qt file dialogs and returns the chosen path. Each public method only sets up a
 * dialog, directly or through `save`, and `run` executes it and turns the outcome into an optional
 * path. Open and folder dialogs start in the home directory, and save dialogs propose a file
 * there.
 */
#include "App/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace App {

namespace {

// Blocks in a nested event loop until the dialog closes. An accepted dialog with no selection
// counts as cancelled, which also keeps `front()` off an empty list.
std::optional<std::filesystem::path> run(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

/// The movie containers that cameras, phones and screen recorders write and that FFmpeg
/// reads: QuickTime and MPEG-4, AVI, Matroska and WebM, MPEG transport streams (camcorders'
/// .mts and .m2ts) and program streams, 3GPP and Windows Media.
constexpr const char* movieExtensions[] = {"mov",  "mp4", "m4v", "avi",  "mkv", "webm", "mts",
                                           "m2ts", "ts",  "mpg", "mpeg", "3gp", "wmv"};

/// "Movies (*.mov *.MOV …);;All files (*)": each extension in both cases, as a file manager on
/// a case-sensitive disk needs.
QString movieFilter()
{
    // "mov" adds "*.mov" and "*.MOV"; a mixed-case "clip.Mov" may need the "All files" entry.
    QStringList patterns;
    for (const char* extension : movieExtensions) {
        patterns << QString("*.") + extension;
        patterns << QString("*.") + QString(extension).toUpper();
    }
    // Qt reads ";;" as the break between two filters and the spaces inside the parentheses as
    // breaks between patterns.
    return "Movies (" + patterns.join(' ') + ");;All files (*)";
}

} // namespace

std::optional<std::filesystem::path> DialogFileChooser::chooseVideo()
{
    QFileDialog dialog(parent_, "Choose a Video", QDir::homePath(), movieFilter());
    // Limits the choice to one file that exists, so a typed name of a missing file is not
    // accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, "Choose");
    return run(dialog);
}

std::optional<std::filesystem::path> DialogFileChooser::chooseArchive(const std::string& prompt)
{
    QFileDialog dialog(parent_, "Choose a Library Archive", QDir::homePath(),
                       "ZIP archives (*.zip *.ZIP)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    return run(dialog);
}

namespace {

// Shared by both save dialogs, which differ in title, filter and suffix.
std::optional<std::filesystem::path> save(QWidget* parent, const char* title,
                                          const std::string& proposedName, const char* filter,
                                          const char* suffix)
{
    QFileDialog dialog(parent, title, QDir::home().filePath(QString::fromStdString(proposedName)),
                       filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the typed name has no suffix, so "Swing 3" comes back as "Swing 3.mov" from the
    // movie dialog. The suffix is given without its dot.
    dialog.setDefaultSuffix(suffix);
    dialog.setLabelText(QFileDialog::Accept, "Export");
    return run(dialog);
}

} // namespace

std::optional<std::filesystem::path>
DialogFileChooser::chooseExportDestination(const std::string& proposedName)
{
    return save(parent_, "Export Library", proposedName, "ZIP archives (*.zip)", "zip");
}

std::optional<std::filesystem::path>
DialogFileChooser::chooseMovieDestination(const std::string& proposedName)
{
    return save(parent_, "Export Swing", proposedName, "QuickTime movies (*.mov)", "mov");
}

std::optional<std::filesystem::path> DialogFileChooser::chooseFolder(const std::string& prompt)
{
    QFileDialog dialog(parent_, QString::fromStdString(prompt), QDir::homePath());
    // Directory mode makes the result a folder; `ShowDirsOnly` just hides the files in it. The
    // prompt serves as both window title and button text.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    return run(dialog);
}

} // namespace App
