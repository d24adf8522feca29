#pragma once

#include <stdexcept>
#include <string>

namespace LibraryArchive {

/// A failure of the archive container itself. It has no words of its own: `what()` is the
/// generic description naming the type and the case number, and `text()` is the file or entry
/// name the case carries.
class ArchiveError : public std::runtime_error {
public:
    enum class Case {
        cannotWrite,        // the archive being written (last path component)
        cannotRead,         // a file to be added, or a library root (last path component)
        notAnArchive,       // the archive being read
        truncated,          // the archive, or the entry whose data is cut short
        checksumMismatch,   // the entry
        unsafeEntryName,    // the entry
        missingManifest,    // nothing: the archive lacks a requested entry
        entryTooLarge,      // the entry: larger than the reader agrees to hold in memory
        tooManyEntries,     // the archive: its directory lists more entries than a library has
        overlappingEntries, // the entry at fault where two entries share bytes
        foreignEntry,       // the entry: one that a library archive never holds
        duplicateEntry,     // the entry: a name the directory lists more than once
    };

    ArchiveError(Case errorCase, std::string text = {});

    static ArchiveError cannotWrite(std::string name) { return {Case::cannotWrite, name}; }
    static ArchiveError cannotRead(std::string name) { return {Case::cannotRead, name}; }
    static ArchiveError notAnArchive(std::string name) { return {Case::notAnArchive, name}; }
    static ArchiveError truncated(std::string name) { return {Case::truncated, name}; }
    static ArchiveError checksumMismatch(std::string name)
    {
        return {Case::checksumMismatch, name};
    }
    static ArchiveError unsafeEntryName(std::string name) { return {Case::unsafeEntryName, name}; }
    static ArchiveError missingManifest() { return {Case::missingManifest}; }
    static ArchiveError entryTooLarge(std::string name) { return {Case::entryTooLarge, name}; }
    static ArchiveError tooManyEntries(std::string name) { return {Case::tooManyEntries, name}; }
    static ArchiveError overlappingEntries(std::string name)
    {
        return {Case::overlappingEntries, name};
    }
    static ArchiveError foreignEntry(std::string name) { return {Case::foreignEntry, name}; }
    static ArchiveError duplicateEntry(std::string name) { return {Case::duplicateEntry, name}; }

    Case errorCase() const { return case_; }
    const std::string& text() const { return text_; }

    bool operator==(const ArchiveError& other) const
    {
        return case_ == other.case_ && text_ == other.text_;
    }

private:
    Case case_;
    std::string text_;
};

} // namespace LibraryArchive
