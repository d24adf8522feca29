// The sheets the review screen opens over the library window: export, the comparison picker and
// the comparison itself.
#include "App/AnnotationStores.h"
#include "App/ComparisonBuilder.h"
#include "App/ExportCoordinator.h"
#include "App/LibraryPaths.h"
#include "App/LibraryView.h"
#include "App/LibraryViewModel.h"
#include "App/PhoneVideo.h"
#include "ReviewUI/ComparisonPicker.h"
#include "ReviewUI/ComparisonView.h"
#include "ReviewUI/ExportSheet.h"
#include "SwingModel/Saturating.h"

#include <QPointer>

#include <memory>

namespace App {

void LibraryView::showExport(const std::string& swingID)
{
    const auto stored = storedSwing(swingID);
    if (!stored)
        return;
    const SwingModel::SwingRecord& swing = *stored;
    if (QDialog* sheet = std::exchange(exportSheet_, nullptr))
        sheet->close();
    // Which media the export will read is worked out while the user sets the options.
    exporter_->refreshResolvedSource(swing);
    ReviewUI::ExportSheet::Inputs inputs{
        swing,
        {0, SwingModel::Saturating::subtract(swing.sourceEndFrame, swing.sourceStartFrame)},
        exporter_->resolvedSource(),
        exporter_->progress(),
        exporter_->completedURL(),
        exporter_->errorMessage(),
        [this, swingID](const ZuruvEri::ExportOptions& options) {
            // The swing as stored when the export starts, with its drawings as they stand,
            // saved or not.
            if (const auto swing = storedSwing(swingID))
                exporter_->exportSwing(*swing, stores_->storeFor(*swing).annotations(), options);
        },
        [this] { exporter_->reveal(); },
        [this] {
            exportSheet_ = nullptr;
            exporter_->cancel();
        },
        waitsForPhoneVideo(*environment_, swing),
    };
    auto* sheet = new ReviewUI::ExportSheet(std::move(inputs), this);
    sheet->setWaitingFor(exportWaitsFor());
    // What it waits for may change while it waits: the import ends, a tracking takes its turn.
    connect(exporter_, &ExportCoordinator::isWaitingChanged, sheet,
            [this, sheet] { sheet->setWaitingFor(exportWaitsFor()); });
    connect(model_, &Coordinator::taskRunningChanged, sheet,
            [this, sheet] { sheet->setWaitingFor(exportWaitsFor()); });
    connect(exporter_, &ExportCoordinator::resolvedSourceChanged, sheet,
            [this, sheet] { sheet->setSource(exporter_->resolvedSource()); });
    connect(exporter_, &ExportCoordinator::progressChanged, sheet,
            [this, sheet] { sheet->setProgress(exporter_->progress()); });
    connect(exporter_, &ExportCoordinator::completedURLChanged, sheet,
            [this, sheet] { sheet->setCompletedURL(exporter_->completedURL()); });
    connect(exporter_, &ExportCoordinator::errorMessageChanged, sheet,
            [this, sheet] { sheet->setErrorMessage(exporter_->errorMessage()); });
    exportSheet_ = present(sheet);
}

std::optional<std::string> LibraryView::exportWaitsFor() const
{
    if (!exporter_->isWaiting())
        return std::nullopt;
    // An import holds the media for as long as it reads its recording, which can be minutes.
    if (model_->isImporting())
        return "Waiting for the import to finish. The export starts as soon as it has.";
    return "Waiting for other video work to finish. The export starts as soon as it has.";
}

void LibraryView::showComparisonPicker(const std::string& subjectID)
{
    const auto subject = storedSwing(subjectID);
    if (!subject)
        return;
    if (QDialog* sheet = std::exchange(comparisonSheet_, nullptr))
        sheet->close();
    auto picker = std::make_shared<QPointer<QDialog>>();
    ReviewUI::ComparisonPicker::Inputs inputs{
        *subject,
        model_->sessions(),
        [this](const std::string& sessionID) { return swingsOf(sessionID); },
        [this, subjectID, picker](const SwingModel::SwingRecord& picked) {
            // The picker hands over to the comparison in the same step.
            comparisonSheet_ = nullptr;
            if (*picker)
                (*picker)->close();
            showComparison(subjectID, picked.id);
        },
        [this] { comparisonSheet_ = nullptr; },
    };
    *picker = present(new ReviewUI::ComparisonPicker(std::move(inputs), this));
    comparisonSheet_ = *picker;
}

void LibraryView::showComparison(const std::string& leftID, const std::string& rightID)
{
    const auto left = storedSwing(leftID);
    const auto right = left ? storedSwing(rightID) : std::nullopt;
    if (!right)
        return;
    const auto titleOf =
        [this](const SwingModel::SwingRecord& swing) -> std::optional<std::string> {
        const auto session = model_->session(swing.sessionID);
        return session ? std::optional(session->title) : std::nullopt;
    };
    auto* view = new ReviewUI::ComparisonView(
        ComparisonBuilder::side(*left, titleOf(*left), *environment_),
        ComparisonBuilder::side(*right, titleOf(*right), *environment_),
        [this] { comparisonSheet_ = nullptr; }, this);
    view->setMinimumSize(1000, 700);
    comparisonSheet_ = present(view);
}

} // namespace App
