#pragma once

#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace App {

/// The open and save panels the shell shows, behind one seam so that tests answer them
/// without a dialog. Each returns nothing when the user cancels.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    /// One movie file (prompt "Choose").
    virtual std::optional<std::filesystem::path> chooseVideo() = 0;
    /// One ZIP archive, with the confirming button's title.
    virtual std::optional<std::filesystem::path> chooseArchive(const std::string& prompt) = 0;
    /// Where to save a ZIP archive, proposing a file name (prompt "Export").
    virtual std::optional<std::filesystem::path>
    chooseExportDestination(const std::string& proposedName) = 0;
    /// A folder, new folders allowed, with the confirming button's title.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& prompt) = 0;
    /// Where to save a movie, proposing a file name (prompt "Export").
    virtual std::optional<std::filesystem::path>
    chooseMovieDestination(const std::string& proposedName) = 0;
};

/// `QFileDialog`s over `parent`, run modally.
class DialogFileChooser : public FileChooser {
public:
    explicit DialogFileChooser(QWidget* parent = nullptr) : parent_(parent) {}
    void setParentWidget(QWidget* parent) { parent_ = parent; }
    std::optional<std::filesystem::path> chooseVideo() override;
    std::optional<std::filesystem::path> chooseArchive(const std::string& prompt) override;
    std::optional<std::filesystem::path>
    chooseExportDestination(const std::string& proposedName) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& prompt) override;
    std::optional<std::filesystem::path>
    chooseMovieDestination(const std::string& proposedName) override;

private:
    QWidget* parent_;
};

} // namespace App
