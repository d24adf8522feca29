// Renders the "Sync with iPhone" sheet offscreen for docs/screens/:
//   render_receive_sheet <folder>

#include "ReviewUI/ReceiveFromPhoneSheet.h"

#include <QApplication>
#include <QStyleFactory>

#include <filesystem>
#include <iostream>

// Returns 2 for a wrong argument count, 1 at the first picture that cannot be written and 0 once
// all are saved. The folder must already exist, since saving a pixmap does not create directories.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return 2;
    }
    // Qt picks its platform plugin while the QApplication is constructed, so the variable has to
    // be set before that. A value the caller has already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const std::filesystem::path folder = argv[1];

    struct Face {
        const char* file;
        std::string code;
        std::optional<std::string> summary;
        bool busy;
        std::optional<std::string> notice;
    } faces[] = {
        {"receive-sheet-waiting.png", "042917", "Waiting for your iPhone…", false,
         "This computer cannot announce itself on the network (the Avahi service is not "
         "running), so your iPhone may not find it."},
        {"receive-sheet-syncing.png", "042917", "Syncing…", true, std::nullopt},
        {"receive-sheet-finished.png", "042917",
         "Received 12 rows and 30 MB. 2 swings still waiting for video.", false, std::nullopt},
    };
    for (const auto& face : faces) {
        // A new sheet for each face keeps the status and notice of the previous one out of the
        // next picture.
        ReviewUI::ReceiveFromPhoneSheet sheet;
        sheet.setCode(face.code);
        sheet.setStatus(face.summary, face.busy);
        sheet.setNotice(face.notice);
        sheet.show();
        // The size is adjusted after the texts are set, so it fits them, and pending events are
        // handled before the grab.
        sheet.adjustSize();
        QApplication::processEvents();
        if (!sheet.grab().save(QString::fromStdString((folder / face.file).string()))) {
            std::cerr << "could not write " << face.file << "\n";
            return 1;
        }
    }
    return 0;
}
