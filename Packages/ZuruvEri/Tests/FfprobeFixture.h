#pragma once

// ffprobe's verdict on a movie, as JSON; apart from the fixtures so that only the tests that
// read it pay for the JSON library.

#include "MediaFixtures.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace MediaFixtures {

/// ffprobe's JSON for the given -show_entries.
inline nlohmann::json probe(const std::filesystem::path& file, const std::string& entries,
                            const std::string& extra = {})
{
    return nlohmann::json::parse(run("ffprobe -v error -of json " + extra + " -show_entries " +
                                     entries + " " + quoted(file)));
}

} // namespace MediaFixtures
