#pragma once

// Small movies whose index claims far more than they hold: a tiny MPEG-4 movie made by ffmpeg,
// its sample tables rewritten to list pictures past its end.

#include "MediaFixtures.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace MediaFixtures {

namespace HostileDetail {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t big32(const Bytes& b, std::size_t at)
{
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) |
           (std::uint32_t{b.at(at + 2)} << 8) | std::uint32_t{b.at(at + 3)};
}

inline void put32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

/// One box: its type and, for the boxes that hold boxes, its children; else its payload.
struct Box {
    std::string type;
    Bytes payload;
    std::vector<Box> children;
    bool container = false;

    Box* child(const std::string& name)
    {
        for (Box& c : children)
            if (c.type == name)
                return &c;
        return nullptr;
    }
};

inline bool holdsBoxes(const std::string& type)
{
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl";
}

inline std::vector<Box> parse(const Bytes& b, std::size_t from, std::size_t to)
{
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        const std::size_t size = big32(b, from);
        if (size < 8 || from + size > to)
            throw std::runtime_error("an MPEG-4 box this helper cannot read");
        Box box;
        box.type.assign(reinterpret_cast<const char*>(&b[from + 4]), 4);
        box.container = holdsBoxes(box.type);
        if (box.container)
            box.children = parse(b, from + 8, from + size);
        else
            box.payload.assign(b.begin() + static_cast<std::ptrdiff_t>(from + 8),
                               b.begin() + static_cast<std::ptrdiff_t>(from + size));
        boxes.push_back(std::move(box));
        from += size;
    }
    return boxes;
}

inline void write(const Box& box, Bytes& out)
{
    Bytes body;
    if (box.container)
        for (const Box& c : box.children)
            write(c, body);
    else
        body = box.payload;
    put32(out, static_cast<std::uint32_t>(body.size() + 8));
    out.insert(out.end(), box.type.begin(), box.type.end());
    out.insert(out.end(), body.begin(), body.end());
}

/// A full box's entries (after version, flags and, for 'stsz', the uniform size).
inline std::vector<std::uint32_t> entries(const Box& box, std::size_t head, std::size_t width)
{
    const std::uint32_t count = big32(box.payload, head - 4);
    std::vector<std::uint32_t> values;
    for (std::size_t i = 0; i < count * width; ++i)
        values.push_back(big32(box.payload, head + 4 * i));
    return values;
}

inline void set32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline Bytes fullBox(const Bytes& prefix, std::uint32_t count,
                     const std::vector<std::uint32_t>& values)
{
    Bytes out = prefix;
    put32(out, count);
    for (const std::uint32_t v : values)
        put32(out, v);
    return out;
}

} // namespace HostileDetail

/// `source` (an MPEG-4 movie of one video stream, its index at its end, every picture in its
/// own chunk or not, no composition offsets) with `extra` pictures of `size` bytes each
/// appended to its index, stored (it says) from the file's end on, one after the other, `delta`
/// ticks apart. Its edit list is dropped so every listed picture counts; what it holds is the
/// same.
inline std::filesystem::path claimingPictures(const std::filesystem::path& source,
                                              const std::filesystem::path& output,
                                              std::uint32_t extra, std::uint32_t size,
                                              std::uint32_t delta = 0, bool inside = false)
{
    using namespace HostileDetail;
    std::ifstream in(source, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    std::vector<Box> boxes = parse(file, 0, file.size());
    if (boxes.empty() || boxes.back().type != "moov")
        throw std::runtime_error("the movie's index is not at its end");
    Box& moov = boxes.back();
    Box* trak = nullptr;
    for (Box& c : moov.children)
        if (c.type == "trak" && !trak)
            trak = &c;
    if (!trak)
        throw std::runtime_error("no track");
    for (Box& c : trak->children)
        if (c.type == "edts")
            c.type = "free";
    Box& stbl = *trak->child("mdia")->child("minf")->child("stbl");
    if (stbl.child("ctts"))
        throw std::runtime_error("composition offsets are not rewritten");
    Box& stts = *stbl.child("stts");
    Box& stsz = *stbl.child("stsz");
    Box& stsc = *stbl.child("stsc");
    Box& stco = *stbl.child("stco");

    auto times = entries(stts, 8, 2);
    if (delta == 0)
        delta = times.at(1);
    times.push_back(extra);
    times.push_back(delta);
    stts.payload = fullBox(Bytes(stts.payload.begin(), stts.payload.begin() + 4),
                           static_cast<std::uint32_t>(times.size() / 2), times);
    // The track's and the movie's lengths claim every picture too (version 0 headers).
    std::uint64_t ticks = 0;
    for (std::size_t i = 0; i + 1 < times.size(); i += 2)
        ticks += std::uint64_t{times[i]} * times[i + 1];
    Box& mdhd = *trak->child("mdia")->child("mdhd");
    Box& mvhd = *moov.child("mvhd");
    if (mdhd.payload.at(0) != 0 || mvhd.payload.at(0) != 0 || trak->child("tkhd")->payload.at(0))
        throw std::runtime_error("a version 1 header is not rewritten");
    set32(mdhd.payload, 16, static_cast<std::uint32_t>(ticks));
    const std::uint64_t movieTicks = ticks * big32(mvhd.payload, 12) / big32(mdhd.payload, 12);
    set32(mvhd.payload, 16, static_cast<std::uint32_t>(movieTicks));
    set32(trak->child("tkhd")->payload, 20, static_cast<std::uint32_t>(movieTicks));

    if (big32(stsz.payload, 4) != 0)
        throw std::runtime_error("a uniform sample size is not rewritten");
    auto sizes = entries(stsz, 12, 1);
    sizes.insert(sizes.end(), extra, size);
    stsz.payload = fullBox(Bytes(stsz.payload.begin(), stsz.payload.begin() + 8),
                           static_cast<std::uint32_t>(sizes.size()), sizes);

    auto offsets = entries(stco, 8, 1);
    auto chunks = entries(stsc, 8, 3);
    const auto firstExtraChunk = static_cast<std::uint32_t>(offsets.size() + 1);
    chunks.insert(chunks.end(), {firstExtraChunk, extra, chunks.at(2)});
    stsc.payload = fullBox(Bytes(stsc.payload.begin(), stsc.payload.begin() + 4),
                           static_cast<std::uint32_t>(chunks.size() / 3), chunks);
    // The new chunk starts where the rewritten file ends; its length does not depend on it.
    offsets.push_back(0);
    stco.payload = fullBox(Bytes(stco.payload.begin(), stco.payload.begin() + 4),
                           static_cast<std::uint32_t>(offsets.size()), offsets);
    Bytes out;
    for (const Box& box : boxes)
        write(box, out);
    // Inside: over the pictures the file holds, from the first one on.
    offsets.back() = inside ? offsets.front() : static_cast<std::uint32_t>(out.size());
    stco.payload = fullBox(Bytes(stco.payload.begin(), stco.payload.begin() + 4),
                           static_cast<std::uint32_t>(offsets.size()), offsets);
    out.clear();
    for (const Box& box : boxes)
        write(box, out);
    std::ofstream(output, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return output;
}

/// The tiny movie the hostile ones are made of: 64×48, 30 fps, 6 pictures, no B-pictures, its
/// index at its end. Shared by every test.
inline std::filesystem::path hostileBase()
{
    return sharedFixture("hostile-base-v2", "mp4", [](const std::filesystem::path& out) {
        ffmpeg("-f lavfi -i testsrc2=s=64x48:r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p -bf 0 "
               "-g 30 -f mp4",
               out);
    });
}

/// The movies of a hostile index, each a few hundred kilobytes at most.
struct HostileMovie {
    const char* name;
    std::uint32_t extra;
    std::uint32_t size;
};

/// 100,000 pictures claiming 500 MB in all; three of 500 MB; 10,000 and 100,000 of 16 bytes.
inline const std::vector<HostileMovie>& hostileMovies()
{
    static const std::vector<HostileMovie> movies = {
        {"hundredThousandOf5000", 100'000, 5'000},
        {"threeOf500MB", 3, 500'000'000},
        {"tenThousandOf16", 10'000, 16},
        {"hundredThousandOf16", 100'000, 16},
    };
    return movies;
}

inline std::filesystem::path hostileMovie(const HostileMovie& movie)
{
    return sharedFixture(std::string("hostile-v2-") + movie.name, "mp4",
                         [&](const std::filesystem::path& out) {
                             claimingPictures(hostileBase(), out, movie.extra, movie.size);
                         });
}

/// Four seconds of 64×48 pictures at 30 fps (120 pictures, a key frame every `keyEvery`: 1 as
/// in a proxy) whose index claims 100,000 pictures of 5 KB past its end, as key frames too where
/// every picture is one.
inline std::filesystem::path claimingPastFourSeconds(int keyEvery)
{
    const std::string gop = std::to_string(keyEvery);
    const auto base =
        sharedFixture("hostile-base-120-g" + gop, "mp4", [&](const std::filesystem::path& out) {
            ffmpeg("-f lavfi -i testsrc2=s=64x48:r=30:d=4 -c:v "
                   "libx264 -pix_fmt yuv420p -bf 0 -g " +
                       gop + " -f mp4",
                   out);
        });
    return sharedFixture(
        "hostile-120-g" + gop + "-claiming-100000", "mp4",
        [&](const std::filesystem::path& out) { claimingPictures(base, out, 100'000, 5'000); });
}

} // namespace MediaFixtures
