#include "Sync/SyncSession.h"

#include "Sync/LibrarySync.h"
#include "Sync/MediaSync.h"

#include "SwingModel/JsonCoding.h"
#include "SwingModel/RowCheck.h"

#include <map>
#include <set>

namespace Sync::SyncSession {

namespace {

// What the decoder expected, from its description ("Expected to decode Int64 but found a
// string instead.").
SwingModel::RowCheck::ValueKind expectedKind(const std::string& description)
{
    using Kind = SwingModel::RowCheck::ValueKind;
    for (const std::string prefix : {"Expected to decode ", "Expected "}) {
        if (!description.starts_with(prefix))
            continue;
        const auto type =
            description.substr(prefix.size(), description.find(' ', prefix.size()) - prefix.size());
        if (type.starts_with("Int") || type.starts_with("UInt"))
            return Kind::wholeNumber;
        if (type == "Double")
            return Kind::number;
        if (type == "String")
            return Kind::text;
        if (type == "Bool")
            return Kind::yesOrNo;
    }
    return Kind::document;
}

// The flaw a decoding error inside a row's field tells of.
SwingModel::RowCheck::Flaw flawOf(const SwingModel::DecodingError& error)
{
    using Flaw = SwingModel::RowCheck::Flaw;
    const auto& description = error.description();
    if (error.kind() == SwingModel::DecodingError::Kind::keyNotFound)
        return Flaw::missing;
    if (description.find("does not fit in") != std::string::npos ||
        description.ends_with("a number is too large."))
        return Flaw::outOfRange;
    if (description.ends_with("a text is not valid UTF-8."))
        return Flaw::invalidText;
    return Flaw::unreadable;
}

// The sentence for an offered row whose field cannot be read, as the archive's door words it:
// a value of the wrong kind, a value missing, a number out of range, text that is not UTF-8.
// Nothing when the offer failed to read outside its rows.
std::optional<std::string> unreadableRowOffered(const SwingModel::DecodingError& error)
{
    using Kind = SwingModel::DecodingError::Kind;
    static const std::map<std::string, std::string, std::less<>> kinds = {
        {"sessions", "session"},
        {"swings", "swing"},
        {"markers", "marker"},
        {"shaftPlacements", "shaft placement"},
    };
    const auto& path = error.codingPath();
    if (path.size() < 3 || path[0] != "payload" || !kinds.contains(path[1]))
        return std::nullopt;
    std::string field;
    const auto addStep = [&field](std::string_view step) {
        if (!field.empty())
            field += '.';
        field += step;
    };
    for (auto step = path.begin() + 3; step != path.end(); ++step)
        addStep(*step);
    const auto& kind = kinds.find(path[1])->second;
    if (error.kind() == Kind::keyNotFound) {
        // The path is the object's; the key missing is in the description.
        const auto& description = error.description();
        const auto open = description.find('"');
        const auto close = description.rfind('"');
        if (open == std::string::npos || close <= open)
            return std::nullopt;
        addStep(std::string_view(description).substr(open + 1, close - open - 1));
    }
    if (field.empty())
        return std::nullopt;
    if (error.kind() == Kind::typeMismatch || error.kind() == Kind::valueNotFound)
        return SwingModel::RowCheck::wrongKindRefusal(kind, field,
                                                      expectedKind(error.description()));
    return SwingModel::RowCheck::flawRefusal(kind, field, flawOf(error));
}

} // namespace

SessionError SessionError::peerClosedEarly(const std::string& expecting)
{
    return SessionError(Case::peerClosedEarly, expecting,
                        "The other device closed the connection while this computer waited "
                        "for its " +
                            std::string(expecting == "offer" ? "swings" : "answer") + ".");
}

SessionError SessionError::unexpectedMessage(const SyncMessage& message)
{
    auto text = describe(message);
    return SessionError(Case::unexpectedMessage, text,
                        "The other device sent " + text + " out of turn.");
}

SessionError SessionError::invalidOffer(const std::string& problem)
{
    return SessionError(Case::invalidOffer, problem,
                        "The other device offered rows this library cannot take. " + problem);
}

SessionError SessionError::noProgress(int unaskedFiles)
{
    return SessionError(Case::noProgress, std::to_string(unaskedFiles),
                        "The other device kept sending files this computer did not ask for.");
}

SessionError SessionError::offerTooLarge(std::uint64_t bytes)
{
    return SessionError(Case::offerTooLarge, std::to_string(bytes),
                        "This library's rows take more than one sync can carry, so none of them "
                        "were sent.");
}

SessionError SessionError::unsendableRow(const std::string& problem, const std::string& rowID)
{
    return SessionError(Case::unsendableRow, problem,
                        "This library holds a row the other device cannot take, so none of its "
                        "rows were sent. " +
                            problem + " Its identifier is \u201c" +
                            SwingModel::RowCheck::shownIdentifier(rowID) + "\u201d.");
}

Sent send(FramedChannel& channel, const Persistence::LibraryDatabase& database,
          const std::filesystem::path& libraryRoot, const std::optional<std::string>& coachingKey)
{
    auto payload = withoutRefusedDeletions(LibrarySync(database).payload());
    // Checked as the peer checks it: one such row would make the peer refuse the whole offer
    // and hang up, and this side would learn only that the connection closed.
    if (auto refused = firstRefusedRow(payload))
        throw SessionError::unsendableRow(refused->refusal, refused->id);
    // Only the proxies of living swings are ever served: never the database, its side files
    // or anything else a peer might name.
    std::set<std::string> served;
    for (const auto& swing : payload.swings)
        if (!swing.deletedAt && !swing.proxyPath.empty())
            served.insert(swing.proxyPath);
    try {
        channel.send(SyncMessage::offer(std::move(payload), coachingKey));
    } catch (const SyncFraming::FramingError& error) {
        // Sent, the peer would refuse the frame unread and the sync would stop without a word.
        if (error.kind() == SyncFraming::FramingError::Case::frameTooLarge)
            throw SessionError::offerTooLarge(error.length());
        throw;
    }

    auto reply = channel.next();
    if (!reply)
        throw SessionError::peerClosedEarly("wantMedia");
    if (reply->as<SyncMessage::Done>())
        return {};
    const auto* want = reply->as<SyncMessage::WantMedia>();
    if (!want)
        throw SessionError::unexpectedMessage(*reply);

    MediaSync media(libraryRoot);
    Sent sent;
    for (const auto& path : want->paths) {
        // Each file once: asking for one again and again would keep the conversation going.
        if (served.erase(path) == 0)
            continue;
        auto file = media.openForSending(path);
        // A file the peer's decoder would refuse whole is not sent: it would end the sync.
        if (!file || file->size + 2 + path.size() > SyncFraming::limit)
            continue;
        channel.sendMediaFile(path, file->fd, file->size);
        ++sent.mediaFiles;
        sent.mediaBytes += static_cast<std::int64_t>(file->size);
    }
    channel.send(SyncMessage::done());
    return sent;
}

LibraryTransfer::Summary receive(FramedChannel& channel,
                                 const Persistence::LibraryDatabase& database,
                                 const std::filesystem::path& libraryRoot, bool fetchMedia,
                                 const KeyCallback& acceptCoachingKey)
{
    std::optional<SyncMessage> first;
    try {
        first = channel.next();
    } catch (const SwingModel::DecodingError& error) {
        if (auto refused = unreadableRowOffered(error))
            throw SessionError::invalidOffer(*refused);
        throw;
    }
    if (!first)
        throw SessionError::peerClosedEarly("offer");
    const auto* offer = first->as<SyncMessage::Offer>();
    if (!offer)
        throw SessionError::unexpectedMessage(*first);
    if (auto problem = payloadProblem(offer->payload))
        throw SessionError::invalidOffer(*problem);
    if (offer->coachingKey && !offer->coachingKey->empty() && acceptCoachingKey)
        acceptCoachingKey(*offer->coachingKey);

    MediaSync media(libraryRoot);
    std::vector<std::string> wanted;
    if (fetchMedia) {
        // Only a swing's own proxy, at the one place a proxy lives, is ever asked for.
        std::vector<SwingModel::SwingRecord> candidates;
        for (const auto& swing : offer->payload.swings)
            if (swing.proxyPath == expectedProxyPath(swing.id))
                candidates.push_back(swing);
        wanted = media.missing(candidates);
    }
    channel.send(SyncMessage::wantMedia(wanted));

    const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
    channel.setMediaSinks(
        [&](const std::string& path, std::uint64_t size) -> std::shared_ptr<MediaSink> {
            if (!wantedSet.contains(path))
                return nullptr; // not asked for: dropped as it arrives
            return media.beginReceive(path, size);
        });
    struct RestoreSinks {
        FramedChannel& channel;
        ~RestoreSinks() { channel.setMediaSinks({}); }
    } restore{channel};

    LibraryTransfer::Summary summary;
    // The bytes of each file as kept: a file sent again replaces the copy before it.
    std::map<std::string, std::int64_t> received;
    int unasked = 0;
    for (;;) {
        auto message = channel.next();
        if (!message || message->as<SyncMessage::Done>())
            break;
        const auto* file = message->as<SyncMessage::Media>();
        if (!file)
            throw SessionError::unexpectedMessage(*message);
        auto incoming = std::dynamic_pointer_cast<MediaSync::Incoming>(file->sink);
        // A file not asked for, or one already here, brings nothing: a few are let pass, a
        // peer that keeps sending them is making no progress.
        const bool asked = wantedSet.contains(file->path) && incoming;
        if (!asked || received.contains(file->path)) {
            if (++unasked > unaskedFilesAllowed)
                throw SessionError::noProgress(unasked);
        }
        if (!asked)
            continue;
        try {
            received[file->path] = MediaSync::finish(*incoming);
        } catch (const std::exception& e) {
            summary.mediaFailures.push_back(file->path + ": " + e.what());
        }
    }
    for (const auto& [path, bytes] : received) {
        ++summary.mediaFiles;
        summary.mediaBytes += bytes;
    }
    for (const auto& path : wanted) {
        if (received.contains(path))
            continue;
        bool failed = false;
        for (const auto& failure : summary.mediaFailures)
            failed = failed || failure.starts_with(path + ": ");
        if (!failed)
            summary.mediaUnavailable.push_back(path);
    }
    // Chosen and written in one write transaction, so an edit saved meanwhile is judged too.
    summary.rows = LibrarySync(database).merge(offer->payload);
    return summary;
}

std::pair<Sent, LibraryTransfer::Summary>
exchangeAsInitiator(FramedChannel& channel, const Persistence::LibraryDatabase& database,
                    const std::filesystem::path& libraryRoot, bool fetchMedia,
                    const KeyCallback& acceptCoachingKey)
{
    auto sent = send(channel, database, libraryRoot, std::nullopt);
    auto received = receive(channel, database, libraryRoot, fetchMedia, acceptCoachingKey);
    return {sent, std::move(received)};
}

std::pair<LibraryTransfer::Summary, Sent>
exchangeAsResponder(FramedChannel& channel, const Persistence::LibraryDatabase& database,
                    const std::filesystem::path& libraryRoot, bool fetchMedia,
                    const std::optional<std::string>& coachingKey)
{
    auto received = receive(channel, database, libraryRoot, fetchMedia, {});
    auto sent = send(channel, database, libraryRoot, coachingKey);
    return {std::move(received), sent};
}

} // namespace Sync::SyncSession
