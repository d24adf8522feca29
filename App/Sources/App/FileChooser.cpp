#include "App/FileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace App {

namespace {

std::optional<std::filesystem::path> run(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

} // namespace

std::optional<std::filesystem::path> DialogFileChooser::chooseVideo()
{
    QFileDialog dialog(parent_, "Choose a Video", QDir::homePath(),
                       "Movies (*.mov *.mp4 *.m4v *.MOV *.MP4 *.M4V);;All files (*)");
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

std::optional<std::filesystem::path>
DialogFileChooser::chooseExportDestination(const std::string& proposedName)
{
    QFileDialog dialog(parent_, "Export Library",
                       QDir::home().filePath(QString::fromStdString(proposedName)),
                       "ZIP archives (*.zip)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("zip");
    dialog.setLabelText(QFileDialog::Accept, "Export");
    return run(dialog);
}

std::optional<std::filesystem::path> DialogFileChooser::chooseFolder(const std::string& prompt)
{
    QFileDialog dialog(parent_, QString::fromStdString(prompt), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    return run(dialog);
}

} // namespace App
