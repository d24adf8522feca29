#pragma once

// Records with fixed identifiers, and real libraries in temporary folders.

#include "LibraryFixtures.h"
#include "Sync/LibrarySync.h"
#include "Sync/PairingCode.h"
#include "Sync/SyncPayload.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace SyncTest {

/// The error of type E that `f` throws; a test failure (and a default E) when it throws none.
template <class E, class F> E errorOf(F&& f, E none)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was thrown";
    return none;
}

/// Polls `condition` until it holds (true) or `limit` passes (false); the default limit only
/// ends a wait that would hang.
template <class F>
bool waitUntil(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(120))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// A field of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
inline std::int64_t statusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtoll(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
    return 0;
}

/// How far this process's peak resident memory rose above its resident memory while `f` ran.
template <class F> std::int64_t peakMemoryGrowth(F&& f)
{
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const auto before = statusBytes("VmRSS:");
    f();
    return statusBytes("VmHWM:") - before;
}

/// A key as lower-case hexadecimal, as `openssl -psk` takes it.
inline std::string hex(const Sync::PairingCode::Key& key)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : key) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline const std::string sessionA = "0A000000-0000-4000-8000-000000000001";
inline const std::string sessionB = "0B000000-0000-4000-8000-000000000002";
inline const std::string swingA = "1A000000-0000-4000-8000-000000000001";
inline const std::string swingB = "1B000000-0000-4000-8000-000000000002";
inline const std::string swingC = "1C000000-0000-4000-8000-000000000003";
inline const std::string markerA = "2A000000-0000-4000-8000-000000000001";
inline const std::string markerB = "2B000000-0000-4000-8000-000000000002";
inline const std::string phone = "F0000000-0000-4000-8000-00000000000F";
inline const std::string desk = "D0000000-0000-4000-8000-00000000000D";

inline SwingModel::Revision revision(std::int64_t counter, const std::string& device = phone)
{
    return {counter, device};
}

inline SwingModel::SessionRecord session(const std::string& id,
                                         std::optional<SwingModel::Revision> rev = {})
{
    auto s = PersistenceTest::makeSession(id);
    s.revision = std::move(rev);
    return s;
}

/// An upright swing whose proxy lives at "Media/<id>/proxy.mov".
inline SwingModel::SwingRecord swing(const std::string& id, const std::string& sessionID,
                                     std::optional<SwingModel::Revision> rev = {})
{
    auto s = PersistenceTest::makeSwing(id, sessionID);
    s.preferredTransform = {1, 0, 0, 1, 0, 0};
    s.revision = std::move(rev);
    return s;
}

inline SwingModel::MarkerRecord marker(const std::string& id, const std::string& swingID,
                                       std::optional<SwingModel::Revision> rev = {})
{
    auto m = PersistenceTest::makeMarker(id, swingID, 12);
    m.revision = std::move(rev);
    return m;
}

inline SwingModel::ShaftPlacementRecord shaft(const std::string& swingID, std::int64_t frame,
                                              std::optional<SwingModel::Revision> rev = {})
{
    return {SwingModel::ShaftPlacementRecord::identity(swingID, frame),
            swingID,
            {frame, {0.1, 0.2}, {0.3, 0.4}, false},
            std::move(rev),
            "2024-05-01T09:00:00.000Z",
            "2024-05-01T09:00:00.000Z",
            std::nullopt};
}

/// A migrated library: "library.sqlite" and "Media" in a temporary folder.
struct Library : PersistenceTest::TestLibrary {
    std::filesystem::path root() const { return folder.path(); }
    Sync::LibrarySync rows() const { return Sync::LibrarySync(database); }
    void put(const Sync::SyncPayload& payload) const { rows().apply(payload); }
    std::filesystem::path media(const std::string& swingID) const
    {
        return root() / "Media" / swingID / "proxy.mov";
    }
};

} // namespace SyncTest
