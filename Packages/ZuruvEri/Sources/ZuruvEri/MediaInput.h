#pragma once

#include "ZuruvEri/FfmpegHandles.h"

#include "SwingModel/MediaHolds.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string_view>

struct AVStream;
struct AVPacket;

namespace ZuruvEri {

/// An opened media file: the demuxer of one local file, with its streams read.
///
/// Only local files are opened: the name is handed to FFmpeg as a "file:" URL and the
/// protocol whitelist is "file", so a crafted name cannot make FFmpeg open a network or
/// pseudo-protocol stream, and a playlist or reference inside the file cannot either.
/// Not safe to share between threads; open one per reader. The file is held
/// (`SwingModel::MediaHolds`) from before it is opened until the input is gone, so a deletion
/// of the swing it belongs to removes it only once every reader has let go.
///
/// A stop request on `stop` ends every read of the file that is waiting or between two pieces
/// of a slow file (a network mount, a pipe), and every walk over its packets at the next packet:
/// the operation then throws SwingModel::CancellationError instead of going on.
class MediaInput {
public:
    /// Opens and reads the stream information. Throws FfmpegError (e.g. "opening …: No such
    /// file or directory", "reading stream information: Invalid data found …") and
    /// SwingModel::CancellationError.
    explicit MediaInput(const std::filesystem::path& path, std::stop_token stop = {});

    /// The same for a file cut short, read as if it went on up to `paddedSize` bytes: its
    /// index still lists the pictures it lost, and their packets tell when those pictures were
    /// to be shown. Only their times are of use, so each packet listed past the file's end is
    /// read as one zero byte, whatever length the index claims for it: what is read stays
    /// within what the file holds, however large the pictures it lists. Never decode them.
    MediaInput(const std::filesystem::path& path, std::stop_token stop, std::int64_t paddedSize);

    ~MediaInput();
    MediaInput(MediaInput&&) noexcept = default;
    MediaInput& operator=(MediaInput&&) noexcept = default;

    AVFormatContext* context() const { return context_.get(); }
    const std::filesystem::path& path() const { return path_; }
    /// The stop every read of the file looks at, for work done on what was read.
    std::stop_token stopToken() const { return stop_ ? *stop_ : std::stop_token{}; }

    /// The index of the first stream of this kind (video streams that are only cover pictures
    /// are skipped), or -1 when there is none.
    int firstStream(int mediaType) const;
    int firstVideoStream() const;
    int firstAudioStream() const;
    AVStream* stream(int index) const;

    /// The movie's length in seconds: the container's, else the given stream's; 0 when unknown.
    double durationSeconds(int streamIndex) const;

    /// The next packet of any stream into `packet` (unreferenced first). False at the end of
    /// the file; throws FfmpegError on a read failure, CancellationError once stopped.
    bool readPacket(AVPacket& packet);

    /// The work every input of this process has done so far: bytes handed to the demuxers
    /// (those past a padded file's end among them, also counted as `zeros`), packets read, and
    /// files opened (each opening reads the streams' information, decoding a few pictures).
    /// A count by which tests and benchmarks bound what a reader reads.
    struct Work {
        std::int64_t bytes = 0;
        std::int64_t zeros = 0;
        std::int64_t packets = 0;
        std::int64_t openings = 0;
    };
    static Work workSoFar();

    /// Moves the read position of `streamIndex` to the key frame at or before `timestamp`
    /// (in that stream's time base). Decoders of the stream must be flushed afterwards.
    void seekToKeyFrame(int streamIndex, std::int64_t timestamp);

private:
    /// Throws CancellationError when FFmpeg gave up because of the stop request, else what
    /// `checkFfmpegReading` throws for a negative result.
    int check(int result, std::string_view operation) const;

    void open(AVFormatContext* raw);
    /// Adds the bytes read since the last call to the process's count.
    void countBytes();

    struct PaddedFile;
    struct PaddedFileDeleter {
        void operator()(PaddedFile* file) const;
    };

    // First, so that it lets go only once the file is closed.
    SwingModel::MediaHolds::Hold hold_;
    // On the heap, so the address FFmpeg's interrupt callback holds survives a move.
    std::unique_ptr<std::stop_token> stop_;
    /// The reading of a padded file (before the demuxer, which reads through it, so it goes
    /// after it).
    std::unique_ptr<PaddedFile, PaddedFileDeleter> padded_;
    InputFormatPtr context_;
    std::filesystem::path path_;
    std::int64_t bytesCounted_ = 0;
};

} // namespace ZuruvEri
