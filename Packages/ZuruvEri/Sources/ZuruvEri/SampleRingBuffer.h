#pragma once

#include "ZuruvEri/CompressedSample.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace ZuruvEri {

/// Keeps the compressed samples of the most recent stretch of presentation time, for cutting a
/// clip of the moments just past while a camera runs. Holds references to the samples' data,
/// never copies. Safe from any thread (appends usually come from the encoder's thread).
class SampleRingBuffer {
public:
    /// `window`: how much presentation time to keep behind the newest sample.
    explicit SampleRingBuffer(MediaTime window);

    /// Stores the sample and drops, from the oldest, those more than `window` before it; the
    /// walk stops at the first sample inside the window. A sample without a presentation time
    /// is ignored.
    void append(const CompressedSample& sample);

    /// The run that covers `lower` … `upper` (both included), in decode order: from the key
    /// frame at or before the first sample at or after `lower` (or that sample itself when no
    /// key frame precedes it), up to the last sample not after `upper`. Empty when no sample
    /// starts in the span.
    std::vector<CompressedSample> samples(const MediaTime& lower, const MediaTime& upper) const;

    /// Compressed bytes of the samples held.
    std::int64_t retainedBytes() const;

    void removeAll();

private:
    MediaTime window_;
    mutable std::mutex mutex_;
    std::deque<CompressedSample> samples_;
    std::int64_t bytes_ = 0;
};

} // namespace ZuruvEri
