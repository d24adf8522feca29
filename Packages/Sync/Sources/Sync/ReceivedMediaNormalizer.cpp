#include "Sync/ReceivedMediaNormalizer.h"

#include "Persistence/DeviceIdentity.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"
#include "Sync/MediaSync.h"
#include "ZuruvEri/FilmstripGenerator.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <array>
#include <cmath>
#include <mutex>

namespace Sync::ReceivedMediaNormalizer {

namespace {
constexpr std::array<double, 6> identity{1, 0, 0, 1, 0, 0};
constexpr double tolerance = 0.0001;

// Sets the fields the re-render changed on the row as it is stored now, with a fresh update
// time and revision, and retires the pose track of the sideways pictures in the same write;
// false (and nothing written) when the row is gone, deleted, or no longer names the proxy and
// transform that were rendered. A failure writes nothing, so the swing is tried again.
bool storeRendered(const Persistence::LibraryDatabase& database,
                   const SwingModel::SwingRecord& rendered, const std::string& proxyPath,
                   const std::optional<std::string>& filmstripPath,
                   const ZuruvEri::ProxyResult& proxy)
{
    using namespace Persistence;
    return database.writer().write([&](Connection& c) {
        auto current =
            RecordQuery<SwingModel::SwingRecord>::all().filter("id = ?", {rendered.id}).fetchOne(c);
        if (!current || current->deletedAt || current->proxyPath != rendered.proxyPath ||
            current->preferredTransform != rendered.preferredTransform)
            return false;
        current->proxyPath = proxyPath;
        current->filmstripPath = filmstripPath;
        current->displaySize = proxy.displaySize;
        current->preferredTransform.assign(identity.begin(), identity.end());
        current->hasAudio = proxy.hasAudio;
        current->updatedAt = Timestamp::now();
        DeviceIdentity::stamp(c, [&](const SwingModel::Revision& revision) {
            current->revision = revision;
            storeRecord(c, *current);
            return true;
        });
        PoseRepository::softDelete(c, rendered.id);
        return true;
    });
}

std::mutex& runLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

bool isUpright(const std::vector<double>& transform)
{
    if (transform.size() != identity.size())
        return false;
    for (std::size_t i = 0; i < identity.size(); ++i)
        if (!(std::abs(transform[i] - identity[i]) < tolerance)) // NaN is never upright
            return false;
    return true;
}

Result run(const Persistence::LibraryDatabase& database, const std::filesystem::path& libraryRoot,
           std::stop_token stop)
{
    std::lock_guard serial(runLock());
    Result result;
    std::vector<SwingModel::SwingRecord> swings;
    try {
        swings = database.writer().read([](Persistence::Connection& c) {
            return Persistence::RecordQuery<SwingModel::SwingRecord>::all().fetchAll(c);
        });
    } catch (const std::exception&) {
        return result;
    }

    const MediaSync media(libraryRoot);
    for (const auto& swing : swings) {
        if (swing.deletedAt || isUpright(swing.preferredTransform))
            continue;
        if (stop.stop_requested())
            break;
        const std::string folder = "Media/" + swing.id;
        const std::string proxyPath = folder + "/proxy.mov";
        const std::string filmstripPath = folder + "/filmstrip.heic";
        try {
            if (!SwingModel::Uuid::isUpperCaseText(swing.id))
                throw std::runtime_error("not a media folder name");
            const auto source = media.resolve(swing.proxyPath);
            if (!std::filesystem::is_regular_file(source))
                throw std::runtime_error("no proxy");
            std::filesystem::create_directories(libraryRoot / folder);
            const std::int64_t last = std::max<std::int64_t>(swing.frameCount() - 1, 0);
            // The generator writes beside the destination and renames at the end, so a source
            // at the same place stays readable until the new movie is complete.
            // On the swing's own frames, as the phone cut them.
            const auto proxy = ZuruvEri::ProxyGenerator().generate(
                source, {0, last}, libraryRoot / proxyPath, {}, stop, swing.frameDuration);
            bool hasFilmstrip = true;
            try {
                // Not stopped: an upright movie written is stored with its strip, read from the
                // library's own new movie.
                ZuruvEri::FilmstripGenerator().generate(
                    libraryRoot / proxyPath, ZuruvEri::FilmstripGenerator::defaultThumbnailCount,
                    libraryRoot / filmstripPath);
            } catch (const std::exception&) {
                hasFilmstrip = false;
            }
            if (!storeRendered(database, swing, proxyPath,
                               hasFilmstrip ? std::optional(filmstripPath) : std::nullopt, proxy))
                throw std::runtime_error("changed meanwhile");
        } catch (const std::exception&) {
            result.failedPaths.push_back(swing.proxyPath);
            continue;
        }
        ++result.rerendered;
    }
    return result;
}

} // namespace Sync::ReceivedMediaNormalizer
