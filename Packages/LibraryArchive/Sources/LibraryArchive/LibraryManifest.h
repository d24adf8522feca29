#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace LibraryArchive {

/// What a library archive holds, stored as its last entry "manifest.json": the format and its
/// version, the exporting application, the database inside and its row counts, and the media.
struct LibraryManifest {
    struct App {
        std::string bundleIdentifier;
        std::string shortVersion;
        std::string build;
        bool operator==(const App&) const = default;
    };
    struct Counts {
        std::int64_t sessions = 0;
        std::int64_t sessionsLiving = 0;
        std::int64_t swings = 0;
        std::int64_t swingsLiving = 0;
        std::int64_t markers = 0;
        std::int64_t markersLiving = 0;
        bool operator==(const Counts&) const = default;
    };
    struct DatabaseInfo {
        std::string file;
        std::string journalMode;
        /// Sorted by code point, so "v10_session_coaching" precedes "v1_initial".
        std::vector<std::string> appliedMigrations;
        std::int64_t annotationSchemaVersionMax = 1;
        Counts counts;
        bool operator==(const DatabaseInfo&) const = default;
    };
    struct MediaInfo {
        std::int64_t entryCount = 0;
        std::int64_t totalBytes = 0;
        bool operator==(const MediaInfo&) const = default;
    };

    /// Why a manifest is refused. No words of its own: `what()` is the generic description.
    class ManifestError : public std::runtime_error {
    public:
        enum class Case {
            newerFormat,
            unknownMigration,
            newerAnnotationSchema,
            notALibraryArchive
        };

        static ManifestError newerFormat(std::int64_t version);
        static ManifestError unknownMigration(std::string identifier);
        static ManifestError newerAnnotationSchema(std::int64_t version);
        static ManifestError notALibraryArchive();

        Case errorCase() const { return case_; }
        /// The version carried by newerFormat and newerAnnotationSchema.
        std::int64_t version() const { return version_; }
        /// The identifier carried by unknownMigration.
        const std::string& migration() const { return migration_; }

        bool operator==(const ManifestError& other) const
        {
            return case_ == other.case_ && version_ == other.version_ &&
                   migration_ == other.migration_;
        }

    private:
        ManifestError(Case c, std::int64_t version, std::string migration);
        Case case_;
        std::int64_t version_;
        std::string migration_;
    };

    static const std::string currentFormat; // the bundle identifier + ".library-archive"
    static constexpr std::int64_t currentFormatVersion = 1;

    std::string format;
    std::int64_t formatVersion = currentFormatVersion;
    /// "YYYY-MM-DDThh:mm:ssZ"; informational, never parsed back.
    std::string exportedAt;
    App app;
    DatabaseInfo database;
    MediaInfo media;
    bool sourceVideosIncluded = false;

    bool operator==(const LibraryManifest&) const = default;

    /// Throws the first ManifestError that applies: another format, a newer format version, an
    /// applied migration not registered here (the first in code-point order), annotations newer
    /// than supported.
    void validate(const std::set<std::string>& againstRegisteredMigrations,
                  std::int64_t annotationSchema) const;

    /// Pretty-printed JSON with sorted keys, every field present: the bytes of "manifest.json".
    std::string encodedForArchive() const;
};

} // namespace LibraryArchive

namespace SwingModel {

template <> struct Coding<LibraryArchive::LibraryManifest::App> {
    static Json encode(const LibraryArchive::LibraryManifest::App& v);
    static LibraryArchive::LibraryManifest::App decode(const Decoder& d);
};
template <> struct Coding<LibraryArchive::LibraryManifest::Counts> {
    static Json encode(const LibraryArchive::LibraryManifest::Counts& v);
    static LibraryArchive::LibraryManifest::Counts decode(const Decoder& d);
};
template <> struct Coding<LibraryArchive::LibraryManifest::DatabaseInfo> {
    static Json encode(const LibraryArchive::LibraryManifest::DatabaseInfo& v);
    static LibraryArchive::LibraryManifest::DatabaseInfo decode(const Decoder& d);
};
template <> struct Coding<LibraryArchive::LibraryManifest::MediaInfo> {
    static Json encode(const LibraryArchive::LibraryManifest::MediaInfo& v);
    static LibraryArchive::LibraryManifest::MediaInfo decode(const Decoder& d);
};
template <> struct Coding<LibraryArchive::LibraryManifest> {
    static Json encode(const LibraryArchive::LibraryManifest& v);
    static LibraryArchive::LibraryManifest decode(const Decoder& d);
};

} // namespace SwingModel
