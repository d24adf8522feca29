#pragma once

// ffprobe's verdict on a movie, as JSON; apart from the fixtures so that only the tests that
// read it pay for the JSON library.

#include "MediaFixtures.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>

namespace MediaFixtures {

/// ffprobe's JSON for the given -show_entries.
inline nlohmann::json probe(const std::filesystem::path& file, const std::string& entries,
                            const std::string& extra = {})
{
    return nlohmann::json::parse(run("ffprobe -v error -of json " + extra + " -show_entries " +
                                     entries + " " + quoted(file)));
}

/// A copy of a numbered movie at 30 fps, its index in front, broken off as a copy stopped
/// early leaves it, and the frames whose packets it still holds whole.
struct CutCopy {
    std::filesystem::path cut;
    std::set<int> held;
};

/// `whole` cut inside the packet decoded two after key frame `keyFrame`: with open groups that
/// is the key frame, its first leading picture (held) and its second (cut), so pictures shown
/// before the key frame are lost between pictures held.
inline CutCopy cutAfterKeyFrame(const std::filesystem::path& whole, int keyFrame)
{
    CutCopy copy;
    const auto json =
        probe(whole, "packet=pts,pos,size,flags:stream=time_base", "-select_streams v");
    const auto base = json["streams"][0]["time_base"].get<std::string>(); // "1/15360"
    const std::int64_t ticksPerSecond = std::stoll(base.substr(base.find('/') + 1));
    const auto& packets = json["packets"];
    const auto frameOf = [&](const nlohmann::json& packet) {
        return static_cast<int>(packet["pts"].get<std::int64_t>() * 30 / ticksPerSecond);
    };
    std::size_t key = 0;
    while (key < packets.size() && !(frameOf(packets[key]) == keyFrame &&
                                     packets[key]["flags"].get<std::string>()[0] == 'K'))
        ++key;
    const auto& cutPacket = packets.at(key + 2);
    const std::int64_t cutAt = std::stoll(cutPacket["pos"].get<std::string>()) +
                               std::stoll(cutPacket["size"].get<std::string>()) / 2;
    for (const auto& packet : packets)
        if (std::stoll(packet["pos"].get<std::string>()) +
                std::stoll(packet["size"].get<std::string>()) <=
            cutAt)
            copy.held.insert(frameOf(packet));
    copy.cut = sharedFixture(
        "cut " + std::to_string(cutAt) + " of " + whole.string(),
        whole.extension().string().substr(1), [&](const std::filesystem::path& path) {
            run("head -c " + std::to_string(cutAt) + " " + quoted(whole) + " > " + quoted(path));
        });
    return copy;
}

} // namespace MediaFixtures
