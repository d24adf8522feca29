/*
 * Exports a swing as a movie clip with its annotations drawn in, reading the original recording
 * when it can be identified and the proxy otherwise. Two kinds of background work share
 * `resolveSource`: the export itself, which is the coordinator's task and so can be superseded or
 * cancelled, and side resolutions on threads of their own, which only tell the open sheet which
 * source an export would use. Both hand their results to the GUI thread as queued calls. An
 * export's posts are filtered by task generation, and a resolved source by the identifier of the
 * swing the sheet shows.
 */
#include "App/ExportCoordinator.h"

#include "App/FailureText.h"
#include "App/FileManager.h"
#include "App/LibraryPaths.h"
#include "App/SessionSource.h"
#include "OverlayKit/AnnotationRasterizer.h"
#include "SwingModel/Cancellation.h"
#include "ZuruvEri/ClipExporter.h"
#include "ZuruvEri/SourceResolver.h"

#include <QMetaObject>

#include <opencv2/core.hpp>

#include <stdexcept>

namespace App {

using ReviewUI::ExportSource;

// Sets only the file manager call. The destination chooser is left for the caller to supply, and
// `exportSwing` returns at once without one.
ExportCoordinator::Services ExportCoordinator::Services::standard()
{
    Services s;
    s.reveal = &revealInFileManager;
    return s;
}

ExportCoordinator::ExportCoordinator(Services services, std::shared_ptr<AppEnvironment> environment,
                                     QObject* parent)
    : Coordinator(parent), services_(std::move(services)), environment_(std::move(environment))
{
    // Refused here because `resolveSource` uses the environment without checking it, and does so
    // on worker threads.
    if (!environment_)
        throw std::logic_error("The export coordinator needs an open library.");
}

ExportCoordinator::~ExportCoordinator()
{
    // All are asked to stop before the first is joined, so they wind down side by side. Clearing
    // the list then joins each thread, which has to happen here because they use this object's
    // members.
    for (auto& resolution : resolutions_)
        resolution.worker.request_stop();
    resolutions_.clear();
}

// Runs on a worker thread, for an export as well as for the sheet. It changes no member and
// returns its answer by value; telling the GUI thread is the caller's part.
ExportCoordinator::Resolution ExportCoordinator::resolveSource(const SwingModel::SwingRecord& swing,
                                                               std::stop_token stop) const
{
    // An unusable stored path still names a proxy, one that cannot be read: the export then
    // fails with the reader's words instead of reading elsewhere.
    const auto proxy = LibraryPaths::mediaFile(environment_->libraryRoot(), swing.proxyPath)
                           .value_or(environment_->mediaFolder() / swing.id / "proxy.mov");
    // The answer when the session cannot be read, is gone, or the search is cancelled: the proxy,
    // reported as if the original were missing.
    const Resolution fallback{proxy, false, ExportSource::proxyBecauseOriginalMissing};
    std::optional<SwingModel::SessionRecord> session;
    try {
        session = environment_->sessions().fetch(swing.sessionID);
    } catch (const std::exception&) {
        return fallback;
    }
    if (!session)
        return fallback;

    const auto candidates = SessionSource::candidates(*session);
    std::vector<std::filesystem::path> urls;
    for (const auto& candidate : candidates)
        urls.push_back(candidate.url);
    ZuruvEri::SourceResolution resolution;
    try {
        resolution = ZuruvEri::SourceResolver::resolve(
            urls, proxy, SessionSource::expectation(*session, swing), stop);
    } catch (const SwingModel::CancellationError&) {
        // Nobody sees this answer as a result: the side resolution checks its stop token before
        // posting, and a cancelled export's posts are dropped.
        return fallback;
    }
    switch (resolution.outcome) {
    case ZuruvEri::SourceResolution::Outcome::original:
        SessionSource::backfillIfSafe(*session, resolution.url, candidates,
                                      environment_->database(), stop);
        // The flag decides where the export starts reading: at the swing's start frame in the
        // original, at frame 0 in the proxy.
        return {resolution.url, true, ExportSource::original};
    case ZuruvEri::SourceResolution::Outcome::proxyOriginalMissing:
        return {resolution.url, false, ExportSource::proxyBecauseOriginalMissing};
    case ZuruvEri::SourceResolution::Outcome::proxyOriginalDiffers:
        return {resolution.url, false, ExportSource::proxyBecauseOriginalDiffers};
    }
    // Reached only by a value outside the three outcomes. Leaving `default` out of the switch lets
    // the compiler warn when an outcome is added.
    return fallback;
}

void ExportCoordinator::setResolvedSource(const std::string& swingID, ExportSource source)
{
    // A resolution for a swing the sheet is no longer open for must not warn about this one.
    if (swingID == sheetSwingID_)
        assign(resolvedSource_, std::optional<ExportSource>(source),
               &ExportCoordinator::resolvedSourceChanged);
}

void ExportCoordinator::refreshResolvedSource(const SwingModel::SwingRecord& swing)
{
    // Only a change of swing clears the answer. Refreshing the same swing keeps the old one on
    // show until the new one arrives.
    if (swing.id != sheetSwingID_) {
        sheetSwingID_ = swing.id;
        assign(resolvedSource_, std::optional<ExportSource>(),
               &ExportCoordinator::resolvedSourceChanged);
    }
    // Destroying an entry joins its thread, so only finished ones are removed and the GUI thread
    // does not wait for a search. Those still running are left alone, even for another swing; the
    // identifier check discards their late answers.
    std::erase_if(resolutions_, [](const SideResolution& r) { return r.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    resolutions_.push_back({finished, std::jthread([this, swing, finished](std::stop_token stop) {
                                const auto resolution = resolveSource(swing, stop);
                                // A stop is requested only when this object is being destroyed,
                                // and then there is nobody left to tell.
                                if (!stop.stop_requested())
                                    QMetaObject::invokeMethod(
                                        this,
                                        [this, id = swing.id, state = resolution.state] {
                                            setResolvedSource(id, state);
                                        },
                                        Qt::QueuedConnection);
                                // Has to stay the last step: once it is true, the GUI thread may
                                // join this thread and expects to wait hardly at all.
                                finished->store(true);
                            })});
}

std::vector<ZuruvEri::OverlayLayer>
ExportCoordinator::overlayLayers(const SwingModel::SwingRecord& swing,
                                 const std::vector<SwingModel::Annotation>& annotations,
                                 const ZuruvEri::ExportOptions& options)
{
    const auto& display = swing.displaySize;
    const QSizeF size =
        OverlayKit::AnnotationRasterizer::pixelSize(display, options.maxShortEdge());
    // Converted before dividing, so that whole-number sizes keep their fraction: 1080 by 1920
    // gives 0.5625, not 0.
    const double aspect =
        static_cast<double>(display.width()) / static_cast<double>(display.height());
    std::vector<ZuruvEri::OverlayLayer> out;
    for (const auto& layer : OverlayKit::AnnotationRasterizer::layers(
             annotations, options.frameRange(), size, aspect)) {
        // Premultiplied ARGB32 is the exporter's premultiplied BGRA byte for byte.
        const QImage& image = layer.image;
        // Wraps the image's memory without copying it, using Qt's row length because rows may be
        // padded. The cast only satisfies the constructor; the pixels are just read.
        const cv::Mat view(image.height(), image.width(), CV_8UC4,
                           const_cast<uchar*>(image.constBits()),
                           static_cast<size_t>(image.bytesPerLine()));
        // Cloned because the view points into an image that is gone after the loop, while the
        // layers travel on to the worker.
        out.push_back({layer.range, view.clone(), true});
    }
    return out;
}

void ExportCoordinator::exportSwing(const SwingModel::SwingRecord& swing,
                                    const std::vector<SwingModel::Annotation>& annotations,
                                    const ZuruvEri::ExportOptions& options)
{
    // Asked before anything changes, so a cancelled dialog leaves a running export and the last
    // result as they were. The ordinal counts from zero: 0 suggests "Swing 1.mov".
    const auto destination =
        services_.chooseDestination
            ? services_.chooseDestination("Swing " + std::to_string(swing.ordinal + 1) + ".mov")
            : std::nullopt;
    if (!destination)
        return;
    assign(completedURL_, std::optional<std::filesystem::path>(),
           &ExportCoordinator::completedURLChanged);
    assign(errorMessage_, std::optional<std::string>(), &ExportCoordinator::errorMessageChanged);
    // Drawn on the calling thread before the task starts, so the worker receives finished pixels.
    auto layers = overlayLayers(swing, annotations, options);
    assign(progress_, std::optional<double>(0), &ExportCoordinator::progressChanged);

    // An export already running is superseded, not waited for: it is asked to stop, and whatever
    // it still posts is dropped.
    startTask(
        [this, swing, options, layers = std::move(layers),
         destination = *destination](TaskContext& task) {
            // Resolved afresh instead of taking the sheet's answer, which may be absent or out of
            // date. The result is posted too, so the sheet shows the source really used.
            const Resolution source = resolveSource(swing, task.stopToken());
            task.postIfCurrent(
                [this, id = swing.id, state = source.state] { setResolvedSource(id, state); });
            try {
                ZuruvEri::ClipExporter::Options exporting;
                // The callbacks may hold the task by reference because the exporter lives and runs
                // inside this body.
                exporting.waitingForTurn = [&task, this] {
                    task.postIfCurrent(
                        [this] { assign(isWaiting_, true, &ExportCoordinator::isWaitingChanged); });
                };
                const ZuruvEri::ClipExporter exporter(std::move(exporting));
                exporter.exportClip(
                    source.url, source.isOriginal ? swing.sourceStartFrame : 0, destination,
                    options, layers,
                    [&task, this](double fraction) {
                        task.postIfCurrent([this, fraction] {
                            // The first progress report also ends the waiting state, since it
                            // shows that the export has got its turn.
                            assign(isWaiting_, false, &ExportCoordinator::isWaitingChanged);
                            assign(progress_, std::optional<double>(fraction),
                                   &ExportCoordinator::progressChanged);
                        });
                    },
                    task.stopToken(), swing.frameDuration);
                // Reached only when the exporter returned without throwing, so a cancelled or
                // failed export offers no file to reveal.
                task.postIfCurrent([this, destination] {
                    assign(completedURL_, std::optional<std::filesystem::path>(destination),
                           &ExportCoordinator::completedURLChanged);
                });
            } catch (const SwingModel::CancellationError&) {
                // Stopped by the user: nothing to say.
            } catch (const std::exception& error) {
                // The text is made here on the worker, because the exception does not outlive its
                // handler.
                task.postIfCurrent([this, text = failureText(error)] {
                    assign(errorMessage_,
                           std::optional<std::string>("Could not export that swing: " + text),
                           &ExportCoordinator::errorMessageChanged);
                });
            }
        },
        [this](bool wasCurrent) {
            // A superseded export's end leaves the newer export's progress alone.
            if (wasCurrent) {
                assign(isWaiting_, false, &ExportCoordinator::isWaitingChanged);
                assign(progress_, std::optional<double>(), &ExportCoordinator::progressChanged);
            }
        });
}

void ExportCoordinator::reveal()
{
    if (completedURL_ && services_.reveal)
        services_.reveal(*completedURL_);
}

void ExportCoordinator::cancel()
{
    // The task is cancelled first, so progress already queued is dropped and cannot bring the bar
    // back. Its end is then told that it is no longer current and clears nothing, which is why
    // both values are reset here.
    if (isTaskRunning()) {
        cancelTask();
        assign(isWaiting_, false, &ExportCoordinator::isWaitingChanged);
        assign(progress_, std::optional<double>(), &ExportCoordinator::progressChanged);
    }
    // Done even when no export runs: an export may have completed just before the cancel, and
    // `reveal` then has nothing to show.
    assign(completedURL_, std::optional<std::filesystem::path>(),
           &ExportCoordinator::completedURLChanged);
}

} // namespace App
