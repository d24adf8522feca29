#include "ZuruvEri/PictureTimes.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include "SwingModel/Cancellation.h"

#include <algorithm>
#include <limits>

namespace ZuruvEri {

namespace {

/// How many frames a picture can be shown after it is decoded, at most (as the reader counts
/// them), and how many frames are read past a stretch asked for: enough that a walk over the
/// frames reads the file a group of pictures at a time rather than at every frame, few enough
/// that a jump in a large recording reads little more than the decoder does.
constexpr std::int64_t reorderFrames = 16;
constexpr std::int64_t readAhead = 64;

} // namespace

PictureTimes::PictureTimes(std::filesystem::path file, int streamIndex, std::int64_t startTimestamp,
                           std::int64_t interval, std::stop_token stop)
    : file_(std::move(file)), index_(streamIndex), start_(startTimestamp),
      interval_(std::max<std::int64_t>(interval, 1)), stop_(std::move(stop))
{
}

void PictureTimes::borrow(MediaInput& input)
{
    input_ = &input;
    stoppedAt_.reset(); // where it stands is not known
}

void PictureTimes::giveBack()
{
    input_ = own_ ? &*own_ : nullptr;
    stoppedAt_.reset();
}

bool PictureTimes::known(std::int64_t from, std::int64_t to) const
{
    return std::any_of(known_.begin(), known_.end(), [&](const auto& range) {
        return range.first <= from && to <= range.second;
    });
}

std::optional<std::vector<std::int64_t>> PictureTimes::within(std::int64_t from, std::int64_t to)
{
    if (to < from)
        return std::vector<std::int64_t>{};
    if (!known(from, to) && !read(from, to))
        return std::nullopt;
    return std::vector<std::int64_t>(std::lower_bound(times_.begin(), times_.end(), from),
                                     std::upper_bound(times_.begin(), times_.end(), to));
}

void PictureTimes::keep(std::vector<std::int64_t> read)
{
    if (read.empty())
        return;
    // Read on from where the last read stopped, the times come after nearly all those kept:
    // only the few they pass are moved, so a walk over a long group of pictures stays linear.
    std::sort(read.begin(), read.end());
    const auto from = std::upper_bound(times_.begin(), times_.end(), read.front()) - times_.begin();
    const auto middle = static_cast<std::ptrdiff_t>(times_.size());
    times_.insert(times_.end(), read.begin(), read.end());
    std::inplace_merge(times_.begin() + from, times_.begin() + middle, times_.end());
    const auto unique =
        std::unique(times_.begin() + std::max<std::ptrdiff_t>(from - 1, 0), times_.end());
    times_.erase(unique, times_.end());
}

void PictureTimes::cover(std::int64_t from, std::int64_t to)
{
    known_.emplace_back(from, to);
    std::sort(known_.begin(), known_.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& range : known_)
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    known_ = std::move(merged);
}

void PictureTimes::learn(std::int64_t from, std::vector<std::int64_t> times)
{
    keep(std::move(times));
    cover(from, std::numeric_limits<std::int64_t>::max());
}

bool PictureTimes::read(std::int64_t from, std::int64_t to)
{
    if (unreadable_)
        return false;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / 4;
    from = std::clamp(from, -most, most);
    to = std::clamp(to, -most, most);
    const std::int64_t slack = reorderFrames * interval_;
    const std::int64_t until = to + std::min(readAhead * interval_, most);
    try {
        std::optional<std::int64_t> readFrom;
        // A stretch that starts within what the last read covered, or a little past it, is read
        // on from where that read stopped: every packet is read once by a walk, however far
        // apart the key frames lie.
        if (input_ && stoppedAt_) {
            const auto range = std::find_if(known_.begin(), known_.end(),
                                            [&](const auto& r) { return r.second == *stoppedAt_; });
            if (range != known_.end() && range->first <= from &&
                from <= *stoppedAt_ + std::min(readAhead * interval_, most))
                readFrom = range->first;
        }
        if (!readFrom) {
            // From the key frame at or before `from`, less the frames a picture shown then may
            // have been decoded before; from the stream's start where that lies before it.
            const bool fromStart = from - slack <= 0;
            bool atStart = false;
            if (!input_) {
                own_.emplace(file_, stop_);
                input_ = &*own_;
                atStart = true;
            }
            if (fromStart && !atStart)
                input_->seekToKeyFrame(index_, start_);
            if (!fromStart)
                input_->seekToKeyFrame(index_, start_ + from - slack);
            if (fromStart)
                readFrom = std::numeric_limits<std::int64_t>::min();
        }
        stoppedAt_.reset();
        std::int64_t readTo = std::numeric_limits<std::int64_t>::max(); // to the end
        std::vector<std::int64_t> read;
        PacketPtr packet = makePacket();
        while (input_->readPacket(*packet)) {
            ++packetsRead_;
            if (packet->stream_index != index_ || packet->pts == AV_NOPTS_VALUE ||
                (packet->flags & AV_PKT_FLAG_DISCARD))
                continue;
            const std::int64_t shown = packet->pts - start_;
            // Every picture shown from the first key frame read on is read from it.
            if (!readFrom && (packet->flags & AV_PKT_FLAG_KEY))
                readFrom = shown;
            read.push_back(shown);
            // A picture decoded this late is shown later still, and so is every one after it.
            const std::int64_t decoded =
                (packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts) - start_;
            if (decoded > until) {
                readTo = until;
                break;
            }
        }
        keep(std::move(read));
        if (readFrom && *readFrom <= readTo) {
            cover(*readFrom, readTo);
            if (readTo != std::numeric_limits<std::int64_t>::max() &&
                std::any_of(known_.begin(), known_.end(),
                            [&](const auto& r) { return r.second == readTo; }))
                stoppedAt_ = readTo;
        }
        // A seek that lands past what was asked (a key frame missing from the index) would
        // land there again: the stretch before it is not to be had.
        if (!known(from, to))
            unreadable_ = true;
        return !unreadable_;
    } catch (const SwingModel::CancellationError&) {
        throw;
    } catch (const FfmpegError&) {
        unreadable_ = true;
        return false;
    }
}

} // namespace ZuruvEri
