/*
 * Words a failure in two steps: the public function finds the exception's concrete type by trying
 * one dynamic_cast after another, then an overload of describe picks the sentence from the error
 * case and the details the exception carries. The sentences are built from shared opening phrases,
 * so related failures read alike. An exception of another type, or a case value that a switch does
 * not name, falls back to the exception's own what(). Nothing is stored between calls, so they may
 * come in any order.
 */
#include "App/ArchiveFailureText.h"

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/ImportError.h"
#include "LibraryArchive/LibraryManifest.h"
#include "LibraryArchive/ZipReader.h"
#include "ReviewUI/ByteCount.h"
#include "SwingModel/JsonCoding.h"
#include "ZuruvEri/DiskRefusal.h"

#include <QLocale>

#include <sqlite3.h>

#include <filesystem>

namespace App {

namespace {

using LibraryArchive::ArchiveError;
using LibraryArchive::ImportError;
using ManifestError = LibraryArchive::LibraryManifest::ManifestError;

// The first two phrases lack closing punctuation, so that a case can go on with a colon, a comma
// or a full stop; the third opens with a space, so that it can follow a finished sentence. A newer
// format thus reads "The archive was made by a newer version of Velloran. Update Velloran to
// import it."
const std::string notOurs = "The archive is not a Velloran library archive";
const std::string newer = "The archive was made by a newer version of Velloran";
const std::string update = " Update Velloran to import it.";

std::string quoted(const std::string& name)
{
    return "\u201c" + name + "\u201d";
}

std::string describe(const ArchiveError& e)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a case is added.
    switch (e.errorCase()) {
    case ArchiveError::Case::cannotWrite:
        return quoted(e.text()) + " could not be written.";
    case ArchiveError::Case::cannotRead:
        return quoted(e.text()) + " could not be read.";
    case ArchiveError::Case::notAnArchive:
        return quoted(e.text()) + " is not a Velloran library archive.";
    case ArchiveError::Case::truncated:
        return "The archive is incomplete: " + quoted(e.text()) + " is cut short.";
    case ArchiveError::Case::checksumMismatch:
        return "The archive is damaged: " + quoted(e.text()) + " does not match its checksum.";
    case ArchiveError::Case::unsafeEntryName:
        return notOurs + ": it holds a file named " + quoted(e.text()) + ".";
    case ArchiveError::Case::missingManifest:
        return notOurs + ": it has no manifest.";
    case ArchiveError::Case::entryTooLarge:
        return notOurs + ": its " + quoted(e.text()) + " is far too large.";
    case ArchiveError::Case::tooManyEntries:
        // The English locale is fixed so that the digits are grouped to suit the English sentence
        // whatever the system's language: a limit of 12000 would read "12,000".
        return notOurs + ": it lists more than " +
               QLocale(QLocale::English)
                   .toString(static_cast<qulonglong>(LibraryArchive::ZipReader::maximumEntryCount))
                   .toStdString() +
               " files.";
    case ArchiveError::Case::overlappingEntries:
        return "The archive is damaged: " + quoted(e.text()) + " overlaps another file in it.";
    case ArchiveError::Case::foreignEntry:
        return notOurs + ": " + quoted(e.text()) + " is no part of a library.";
    case ArchiveError::Case::duplicateEntry:
        return "The archive is damaged: it holds more than one file named " + quoted(e.text()) +
               ".";
    }
    // Reached only by a value that none of the cases above matches, since each of them returns.
    return e.what();
}

std::string describe(const ManifestError& e)
{
    switch (e.errorCase()) {
    case ManifestError::Case::newerFormat:
        return newer + "." + update;
    case ManifestError::Case::unknownMigration:
        return newer + ", whose library this version cannot read." + update;
    case ManifestError::Case::newerAnnotationSchema:
        return newer + ", whose drawings this version cannot read." + update;
    case ManifestError::Case::notALibraryArchive:
        return notOurs + ".";
    }
    return e.what();
}

std::string describe(const ImportError& e)
{
    // Shared by the two cases that reject the database itself: one closes it with a full stop, the
    // other goes on with a colon and the object at odds.
    const std::string notOurDatabase = "The database in the archive is not a Velloran library";
    switch (e.errorCase()) {
    case ImportError::Case::notEnoughSpace:
        // Nothing free is a full disk, not a figure of "Zero KB".
        return "The import needs " + ReviewUI::fileSizeText(e.needed()).toStdString() +
               " of free space, " +
               (e.available() <= 0
                    ? std::string("but the disk is full.")
                    : "but only " + ReviewUI::fileSizeText(e.available()).toStdString() +
                          " is free.");
    case ImportError::Case::integrityCheckFailed:
        return "The library in the archive is damaged: its database fails its integrity check.";
    case ImportError::Case::mediaMissing:
        return "The archive is incomplete: the movie " + quoted(e.text()) +
               " of one of its swings is missing.";
    case ImportError::Case::migrationFailed:
        // SQLite's words about the statement that failed mean nothing to the golfer; the
        // importer's own refusals (a newer library) are sentences already.
        if (e.resultCode() != 0)
            return "The library in the archive could not be brought up to date: its database "
                   "refused one of the changes this version makes.";
        return "The library in the archive could not be brought up to date: " + e.text();
    case ImportError::Case::notOurDatabase:
        return notOurDatabase + ".";
    case ImportError::Case::databaseMissing:
        return notOurs + ": it has no library database.";
    case ImportError::Case::notOurSchema:
        // A kind of "table" and a name of "swings" give "its table “swings” is missing." when the
        // object is absent, and "is not one Velloran makes." when it is there but does not belong.
        return notOurDatabase + ": its " + e.objectKind() + " " + quoted(e.objectName()) +
               (e.isMissing() ? " is missing." : " is not one Velloran makes.");
    case ImportError::Case::databaseUnreadable:
        // SQLITE_NOTADB is SQLite's code for a file that is not in its database format; every
        // other code gets the more general wording.
        return e.resultCode() == SQLITE_NOTADB
                   ? "The library in the archive is damaged: its database file is not a database."
                   : "The library in the archive is damaged: its database cannot be read.";
    case ImportError::Case::refusedRow:
        // The exception's text follows a full stop here, so it has to be a sentence of its own.
        return "The archive holds rows this library cannot take. " + e.text();
    case ImportError::Case::manifestMismatch:
        return "The archive is damaged: its manifest does not count the swings, sessions and "
               "markers of the library in it.";
    }
    return e.what();
}

// What the disk refused, without the staging folder's name that means nothing to the user.
std::string describe(const std::filesystem::filesystem_error& e)
{
    // The error code is used instead of what(), which usually includes the paths. A refusal that
    // has its own sentence wins over the two wordings below.
    if (auto refusal = ZuruvEri::DiskRefusal::sentence(e.code()))
        return *refusal;
    // The code may hold a platform's own number, so it is mapped to its portable condition before
    // it is compared with an errc value.
    if (e.code().default_error_condition() == std::errc::filename_too_long)
        return "A file name is too long for the disk.";
    return "A file could not be read or written: " + e.code().message() + ".";
}

} // namespace

std::string archiveFailureText(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so each test
    // can fall through to the next. The overload of describe is chosen by static type, which is
    // why the cast pointer is passed on and not the original reference.
    if (const auto* e = dynamic_cast<const ArchiveError*>(&error))
        return describe(*e);
    if (const auto* e = dynamic_cast<const ManifestError*>(&error))
        return describe(*e);
    if (const auto* e = dynamic_cast<const ImportError*>(&error))
        return describe(*e);
    if (const auto* e = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return describe(*e);
    // Only the manifest is decoded on the way in.
    if (dynamic_cast<const SwingModel::DecodingError*>(&error))
        return notOurs + ": its manifest cannot be read.";
    return error.what();
}

} // namespace App
