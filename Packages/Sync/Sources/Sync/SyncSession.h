#pragma once

#include "Persistence/LibraryDatabase.h"
#include "Sync/FramedChannel.h"
#include "Sync/LibraryTransfer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Sync {

/// One sync between two libraries over one framed channel. Each side offers all its rows, asks
/// for the proxies it lacks, serves the proxies asked of it, and merges what it received by
/// revision. The dialling side runs `send` then `receive`; the listening side the reverse.
/// Nothing here closes the connection.
namespace SyncSession {

struct Sent {
    std::int64_t mediaFiles = 0;
    std::int64_t mediaBytes = 0;
    bool operator==(const Sent&) const = default;
};

class SessionError : public std::runtime_error {
public:
    enum class Case {
        /// The stream ended while waiting for `expecting` ("offer" or "wantMedia").
        peerClosedEarly,
        /// A message arrived out of turn.
        unexpectedMessage,
        /// The offered rows broke the rules every row from a peer must keep.
        invalidOffer,
        /// The peer kept sending files that were not asked for (or were already received).
        noProgress,
        /// A row of this library breaks the rules the peer checks every offered row by, so
        /// nothing was offered: the peer would refuse the whole offer.
        unsendableRow,
        /// This library's offer is larger than the peer takes in one frame, so nothing was
        /// offered.
        offerTooLarge,
    };
    static SessionError peerClosedEarly(const std::string& expecting);
    static SessionError unexpectedMessage(const SyncMessage& message);
    static SessionError invalidOffer(const std::string& problem);
    static SessionError noProgress(int unaskedFiles);
    static SessionError unsendableRow(const std::string& problem, const std::string& rowID);
    static SessionError offerTooLarge(std::uint64_t bytes);

    Case kind() const { return case_; }
    /// What was awaited, what arrived, or what was wrong.
    const std::string& detail() const { return detail_; }
    bool operator==(const SessionError& o) const
    {
        return case_ == o.case_ && detail_ == o.detail_;
    }

private:
    SessionError(Case c, std::string detail, const std::string& what)
        : std::runtime_error(what), case_(c), detail_(std::move(detail))
    {
    }
    Case case_;
    std::string detail_;
};

using KeyCallback = std::function<void(const std::string& key)>;

/// The media frames a receiving half ignores (paths not asked for, files already received)
/// before it gives up on the peer: a peer that sends only those makes no progress.
inline constexpr int unaskedFilesAllowed = 8;

/// Offers every row (with `coachingKey` when given), then serves the proxies the peer asks
/// for: only those of this library's living swings, each once, read from their files a piece
/// at a time. Rows stored before the row check existed may break it; the peer would refuse
/// the whole offer for one of them, so such a row is named (`unsendableRow`) and nothing is
/// sent.
Sent send(FramedChannel& channel, const Persistence::LibraryDatabase& database,
          const std::filesystem::path& libraryRoot,
          const std::optional<std::string>& coachingKey = std::nullopt);

/// Takes the peer's offer, asks for the missing proxies (when `fetchMedia`), writes those that
/// arrive, then merges the rows in one write transaction. A key in the offer reaches
/// `acceptCoachingKey` only when one is given and the key is not empty.
LibraryTransfer::Summary receive(FramedChannel& channel,
                                 const Persistence::LibraryDatabase& database,
                                 const std::filesystem::path& libraryRoot, bool fetchMedia,
                                 const KeyCallback& acceptCoachingKey = {});

std::pair<Sent, LibraryTransfer::Summary>
exchangeAsInitiator(FramedChannel& channel, const Persistence::LibraryDatabase& database,
                    const std::filesystem::path& libraryRoot, bool fetchMedia,
                    const KeyCallback& acceptCoachingKey = {});

std::pair<LibraryTransfer::Summary, Sent>
exchangeAsResponder(FramedChannel& channel, const Persistence::LibraryDatabase& database,
                    const std::filesystem::path& libraryRoot, bool fetchMedia,
                    const std::optional<std::string>& coachingKey = std::nullopt);

} // namespace SyncSession

} // namespace Sync
