/*
 * Holds samples in one deque in the order they were appended, with a running byte total beside it.
 * Each append adds at the back and trims the front by presentation time; a query copies out a run
 * that starts on a key frame where one is held. One mutex guards both the deque and the total, so
 * callers see them agree.
 */
#include "ZuruvEri/SampleRingBuffer.h"

namespace ZuruvEri {

namespace {

/// Whether `time` lies more than `window` before `newest`: time + window < newest.
bool before(const MediaTime& time, const MediaTime& window, const MediaTime& newest)
{
    // (t.v / t.s + w.v / w.s) < n.v / n.s, over the common positive denominator t.s · w.s · n.s.
    const __int128 ts = time.timescale;
    const __int128 ws = window.timescale;
    const __int128 ns = newest.timescale;
    const __int128 left = (time.value * ws + window.value * ts) * ns;
    // With a window of 2/1 and a newest time of 90/30, a sample at 29/30 gives 2670 < 2700 and is
    // outside; one at 30/30 gives 2700 and stays.
    const __int128 right = newest.value * ts * ws;
    return left < right;
}

} // namespace

SampleRingBuffer::SampleRingBuffer(MediaTime window) : window_(window)
{
    // A window that is no length of time keeps only the newest moment.
    if (window_.timescale <= 0 || window_.value < 0)
        window_ = {0, 1};
}

void SampleRingBuffer::append(const CompressedSample& sample)
{
    const auto time = sample.presentationTime();
    // Samples without a time never enter the deque, which is why presentationTime() is
    // dereferenced unchecked elsewhere.
    if (!time)
        return;
    const std::int64_t size = sample.size();
    std::lock_guard lock(mutex_);
    samples_.push_back(sample);
    bytes_ += size;
    std::size_t dropped = 0;
    // The new sample is already in the deque and is not before itself, so the walk ends there at
    // the latest.
    for (const auto& old : samples_) {
        if (!before(*old.presentationTime(), window_, *time))
            break;
        bytes_ -= old.size();
        ++dropped;
    }
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(dropped));
}

std::vector<CompressedSample> SampleRingBuffer::samples(const MediaTime& lower,
                                                        const MediaTime& upper) const
{
    std::lock_guard lock(mutex_);
    std::size_t first = 0;
    while (first < samples_.size() && compareTimes(*samples_[first].presentationTime(), lower) < 0)
        ++first;
    if (first == samples_.size() || compareTimes(*samples_[first].presentationTime(), upper) > 0)
        return {};
    std::size_t start = first;
    // The test runs before the decrement, so `i` goes from `first` down to 0 without wrapping.
    for (std::size_t i = first + 1; i-- > 0;) {
        if (samples_[i].isKeyFrame()) {
            start = i;
            break;
        }
    }
    std::vector<CompressedSample> run;
    for (std::size_t i = start; i < samples_.size(); ++i) {
        if (compareTimes(*samples_[i].presentationTime(), upper) > 0)
            break;
        run.push_back(samples_[i]);
    }
    return run;
}

std::int64_t SampleRingBuffer::retainedBytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

void SampleRingBuffer::removeAll()
{
    std::lock_guard lock(mutex_);
    samples_.clear();
    bytes_ = 0;
}

} // namespace ZuruvEri
