/*
 * Turns the manifest of a library archive into JSON and back, and judges whether this program can
 * take the archive it describes. The Coding specialisations at the end map each struct to an
 * object with the same key names in both directions, with the counts nested inside the database
 * and the database inside the manifest. Decoding only fills the struct, so validate has to run on
 * the result before its contents are relied on. Export goes the other way, through
 * encodedForArchive, which calls the same encoders and then reorders their keys.
 */
#include "LibraryArchive/LibraryManifest.h"

#include "LibraryArchive/ErrorDescription.h"

#include "Persistence/LibraryIdentity.h"
#include "SwingModel/JsonCoding.h"

#include <algorithm>

namespace LibraryArchive {

// Built when the program's static objects are initialised, so the static initialiser of another
// source file must not read it.
const std::string LibraryManifest::currentFormat =
    std::string(Persistence::LibraryIdentity::bundleIdentifier) + ".library-archive";

// The text holds only the number of the case, counted from 0 in the order of the enum, so moving
// an enumerator changes what() for it. The version and the migration are reached through their
// accessors alone.
LibraryManifest::ManifestError::ManifestError(Case c, std::int64_t version, std::string migration)
    : std::runtime_error(genericErrorDescription("LibraryArchive.LibraryManifest.ManifestError",
                                                 static_cast<int>(c))),
      case_(c), version_(version), migration_(std::move(migration))
{
}

LibraryManifest::ManifestError LibraryManifest::ManifestError::newerFormat(std::int64_t version)
{
    return {Case::newerFormat, version, {}};
}
LibraryManifest::ManifestError
LibraryManifest::ManifestError::unknownMigration(std::string identifier)
{
    // A case without a version carries 0 and one without a migration an empty string, which keeps
    // operator== meaningful between errors of the same case.
    return {Case::unknownMigration, 0, std::move(identifier)};
}
LibraryManifest::ManifestError
LibraryManifest::ManifestError::newerAnnotationSchema(std::int64_t version)
{
    return {Case::newerAnnotationSchema, version, {}};
}
LibraryManifest::ManifestError LibraryManifest::ManifestError::notALibraryArchive()
{
    return {Case::notALibraryArchive, 0, {}};
}

void LibraryManifest::validate(const std::set<std::string>& againstRegisteredMigrations,
                               std::int64_t annotationSchema) const
{
    // Comes first because the other fields mean something only in a manifest of this format.
    if (format != currentFormat)
        throw ManifestError::notALibraryArchive();
    // Only a greater version is refused: with the current version 1, a manifest of version 2 stops
    // here.
    if (formatVersion > currentFormatVersion)
        throw ManifestError::newerFormat(formatVersion);
    // All unknown names are gathered before one is reported, so the error does not depend on the
    // order of the list in the manifest. An empty list passes.
    std::vector<std::string> unknown;
    for (const auto& m : database.appliedMigrations)
        if (!againstRegisteredMigrations.count(m))
            unknown.push_back(m);
    // The smallest as text, not as a number: of "v9_b" and "v12_a" it names "v12_a", since '1'
    // sorts before '9'.
    if (!unknown.empty())
        throw ManifestError::unknownMigration(*std::min_element(unknown.begin(), unknown.end()));
    if (database.annotationSchemaVersionMax > annotationSchema)
        throw ManifestError::newerAnnotationSchema(database.annotationSchemaVersionMax);
}

std::string LibraryManifest::encodedForArchive() const
{
    // The plain (not insertion-ordered) JSON object keeps its keys sorted.
    nlohmann::json sorted = nlohmann::json::parse(SwingModel::toJson(*this).dump());
    // Indented by two spaces, with "app" first and "sourceVideosIncluded" last, whatever order the
    // encoders add their fields in.
    return sorted.dump(2);
}

} // namespace LibraryArchive

namespace SwingModel {

using LibraryArchive::LibraryManifest;

Json Coding<LibraryManifest::App>::encode(const LibraryManifest::App& v)
{
    return ObjectEncoder()
        .field("bundleIdentifier", v.bundleIdentifier)
        .field("shortVersion", v.shortVersion)
        .field("build", v.build)
        .done();
}
LibraryManifest::App Coding<LibraryManifest::App>::decode(const Decoder& d)
{
    return {d.decode<std::string>("bundleIdentifier"), d.decode<std::string>("shortVersion"),
            d.decode<std::string>("build")};
}

Json Coding<LibraryManifest::Counts>::encode(const LibraryManifest::Counts& v)
{
    return ObjectEncoder()
        .field("sessions", v.sessions)
        .field("sessionsLiving", v.sessionsLiving)
        .field("swings", v.swings)
        .field("swingsLiving", v.swingsLiving)
        .field("markers", v.markers)
        .field("markersLiving", v.markersLiving)
        .done();
}
LibraryManifest::Counts Coding<LibraryManifest::Counts>::decode(const Decoder& d)
{
    // Filled by position, so this order must follow the declaration of Counts. All six are the
    // same type, and two swapped lines would still compile.
    return {d.decode<std::int64_t>("sessions"), d.decode<std::int64_t>("sessionsLiving"),
            d.decode<std::int64_t>("swings"),   d.decode<std::int64_t>("swingsLiving"),
            d.decode<std::int64_t>("markers"),  d.decode<std::int64_t>("markersLiving")};
}

Json Coding<LibraryManifest::DatabaseInfo>::encode(const LibraryManifest::DatabaseInfo& v)
{
    return ObjectEncoder()
        .field("file", v.file)
        .field("journalMode", v.journalMode)
        .field("appliedMigrations", v.appliedMigrations)
        .field("annotationSchemaVersionMax", v.annotationSchemaVersionMax)
        .field("counts", v.counts)
        .done();
}
LibraryManifest::DatabaseInfo Coding<LibraryManifest::DatabaseInfo>::decode(const Decoder& d)
{
    return {d.decode<std::string>("file"), d.decode<std::string>("journalMode"),
            d.decode<std::vector<std::string>>("appliedMigrations"),
            d.decode<std::int64_t>("annotationSchemaVersionMax"),
            d.decode<LibraryManifest::Counts>("counts")};
}

Json Coding<LibraryManifest::MediaInfo>::encode(const LibraryManifest::MediaInfo& v)
{
    return ObjectEncoder()
        .field("entryCount", v.entryCount)
        .field("totalBytes", v.totalBytes)
        .done();
}
LibraryManifest::MediaInfo Coding<LibraryManifest::MediaInfo>::decode(const Decoder& d)
{
    return {d.decode<std::int64_t>("entryCount"), d.decode<std::int64_t>("totalBytes")};
}

Json Coding<LibraryManifest>::encode(const LibraryManifest& v)
{
    return ObjectEncoder()
        .field("format", v.format)
        .field("formatVersion", v.formatVersion)
        .field("exportedAt", v.exportedAt)
        .field("app", v.app)
        .field("database", v.database)
        .field("media", v.media)
        .field("sourceVideosIncluded", v.sourceVideosIncluded)
        .done();
}
LibraryManifest Coding<LibraryManifest>::decode(const Decoder& d)
{
    // Each member is assigned below, so the header's defaults, such as formatVersion 1, never
    // stand in for what the decoder returns.
    LibraryManifest m;
    m.format = d.decode<std::string>("format");
    m.formatVersion = d.decode<std::int64_t>("formatVersion");
    m.exportedAt = d.decode<std::string>("exportedAt");
    m.app = d.decode<LibraryManifest::App>("app");
    m.database = d.decode<LibraryManifest::DatabaseInfo>("database");
    m.media = d.decode<LibraryManifest::MediaInfo>("media");
    m.sourceVideosIncluded = d.decode<bool>("sourceVideosIncluded");
    return m;
}

} // namespace SwingModel
