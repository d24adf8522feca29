/*
 * Checks how a library manifest is validated, written as JSON and read back. The tests start from
 * one valid manifest built in memory, change a field or a key, and compare the resulting error or
 * decoded value with the expected one. Validation runs against a fixed set of registered
 * migrations and a supported annotation version of 1, and decoding goes through JSON text, so no
 * archive is involved.
 */
#include "LibraryArchive/LibraryManifest.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using LibraryArchive::LibraryManifest;
using ManifestError = LibraryManifest::ManifestError;

namespace {

LibraryManifest validManifest()
{
    LibraryManifest m;
    m.format = LibraryManifest::currentFormat;
    m.formatVersion = 1;
    m.exportedAt = "2024-05-01T12:00:00Z";
    m.app = {"app.velloran.Velloran", "1.2", "34"};
    // The six counts all differ, so a count read back into another's field breaks the comparison
    // with this manifest.
    m.database = {
        "library.sqlite", "delete", {"v1_initial", "v2_source_fingerprint"}, 1, {3, 2, 5, 4, 7, 6}};
    m.media = {2, 1234};
    return m;
}

const std::set<std::string> registered = {"v1_initial", "v2_source_fingerprint", "v9_coaching"};

// Turns the thrown error into a value, with nullopt for a valid manifest, so that one table can
// hold both outcomes. An exception of another type passes through and fails the test.
std::optional<ManifestError> validationError(const LibraryManifest& m)
{
    try {
        m.validate(registered, 1);
        return std::nullopt;
    } catch (const ManifestError& e) {
        return e;
    }
}

} // namespace

TEST(LibraryManifest, ValidatesFormatVersionMigrationsAndAnnotationsInThatOrder)
{
    struct Case {
        const char* what;
        std::function<void(LibraryManifest&)> change;
        std::optional<ManifestError> expected;
    };
    const std::vector<Case> cases = {
        {"valid", [](LibraryManifest&) {}, std::nullopt},
        {"another application",
         [](LibraryManifest& m) { m.format = "com.other.app.library-archive"; },
         ManifestError::notALibraryArchive()},
        {"empty format", [](LibraryManifest& m) { m.format = ""; },
         ManifestError::notALibraryArchive()},
        {"newer version", [](LibraryManifest& m) { m.formatVersion = 2; },
         ManifestError::newerFormat(2)},
        {"version 0", [](LibraryManifest& m) { m.formatVersion = 0; }, std::nullopt},
        {"format before version",
         [](LibraryManifest& m) {
             // Format and version are both wrong here, and the format error must win. The suffix
             // also shows that merely beginning with the right text is not enough.
             m.format = LibraryManifest::currentFormat + ".old";
             m.formatVersion = 9;
         },
         ManifestError::notALibraryArchive()},
        {"unknown migrations in code-point order",
         [](LibraryManifest& m) {
             // Neither v9_x nor v15_y is registered. The error names v15_y although it is listed
             // second, because '1' sorts before '9' as text.
             m.database.appliedMigrations = {"v9_x", "v15_y", "v1_initial"};
         },
         ManifestError::unknownMigration("v15_y")},
        {"subset of the registered", [](LibraryManifest& m) { m.database.appliedMigrations = {}; },
         std::nullopt},
        {"annotations at the supported version",
         [](LibraryManifest& m) { m.database.annotationSchemaVersionMax = 1; }, std::nullopt},
        {"newer annotations", [](LibraryManifest& m) { m.database.annotationSchemaVersionMax = 2; },
         ManifestError::newerAnnotationSchema(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh manifest for each case keeps one change from leaking into the next.
        auto m = validManifest();
        c.change(m);
        EXPECT_EQ(validationError(m), c.expected);
    }
}

TEST(LibraryManifest, ErrorsCarryOnlyTheGenericDescription)
{
    EXPECT_STREQ(ManifestError::unknownMigration("v15_y").what(),
                 "The operation couldn\u2019t be completed. "
                 "(LibraryArchive.LibraryManifest.ManifestError error 1.)");
}

TEST(LibraryManifest, EncodesEveryFieldWithSortedKeysAndReadsItBack)
{
    auto m = validManifest();
    // Zero counts must still be written out, not dropped as defaults.
    m.database.counts = {};
    m.media = {};
    auto text = m.encodedForArchive();
    // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
    // itself and hide a wrong order.
    auto json = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto& [k, v] : json.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "database", "exportedAt", "format",
                                              "formatVersion", "media", "sourceVideosIncluded"}));
    std::vector<std::string> counts;
    for (auto& [k, v] : json["database"]["counts"].items())
        counts.push_back(k);
    EXPECT_EQ(counts, (std::vector<std::string>{"markers", "markersLiving", "sessions",
                                                "sessionsLiving", "swings", "swingsLiving"}));
    EXPECT_EQ(json["database"]["counts"]["swings"], 0);
    EXPECT_EQ(json["sourceVideosIncluded"], false);
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    EXPECT_EQ(SwingModel::decodeJsonText<LibraryManifest>(text), m);
}

TEST(LibraryManifest, DecodingRequiresEveryKeyWithItsTypeAndIgnoresUnknownOnes)
{
    auto json = nlohmann::ordered_json::parse(validManifest().encodedForArchive());
    auto decode = [](const nlohmann::ordered_json& j) {
        return SwingModel::decodeJsonText<LibraryManifest>(j.dump());
    };

    auto future = json;
    future["compression"] = "zstd";
    EXPECT_EQ(decode(future), validManifest());

    auto missing = json;
    missing.erase("sourceVideosIncluded");
    EXPECT_THROW(decode(missing), SwingModel::DecodingError);

    auto wrongType = json;
    wrongType["media"]["totalBytes"] = "1234";
    EXPECT_THROW(decode(wrongType), SwingModel::DecodingError);

    auto null = json;
    // A key that is present but null is refused like a missing one.
    null["app"]["build"] = nullptr;
    EXPECT_THROW(decode(null), SwingModel::DecodingError);

    // Malformed text must surface as the same DecodingError, not as the JSON library's own parse
    // exception.
    EXPECT_THROW(SwingModel::decodeJsonText<LibraryManifest>("{not json"),
                 SwingModel::DecodingError);
}
