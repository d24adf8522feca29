#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace LibraryArchive {

/// Why a staged library is refused. No words of its own: `what()` is the generic description
/// naming the type and case number; the values it carries are read through the accessors.
class ImportError : public std::runtime_error {
public:
    enum class Case {
        notEnoughSpace,
        integrityCheckFailed,
        mediaMissing,
        migrationFailed,
        notOurDatabase,
        databaseMissing,
        notOurSchema,
        databaseUnreadable,
        refusedRow,
        manifestMismatch,
    };

    static ImportError notEnoughSpace(std::int64_t needed, std::int64_t available);
    static ImportError integrityCheckFailed(std::string firstRow);
    static ImportError mediaMissing(std::string proxyPath);
    /// `resultCode` is SQLite's primary result code when SQLite refused a migration's
    /// statement, 0 when the description is the importer's own.
    static ImportError migrationFailed(std::string description, int resultCode = 0);
    static ImportError notOurDatabase(std::int32_t applicationID);
    static ImportError databaseMissing();
    /// The staged database's schema is not the one the library migrations make: it holds a
    /// table, index, trigger or view (`objectKind`, SQLite's word) that they do not make or
    /// make otherwise, or it lacks one of theirs (`missing`).
    static ImportError notOurSchema(std::string objectKind, std::string objectName, bool missing);
    /// SQLite cannot read the staged database as a database at all: the file is not one
    /// (SQLITE_NOTADB) or its pages or schema are broken (SQLITE_CORRUPT), so not even the
    /// integrity check runs. Carries SQLite's primary result code.
    static ImportError databaseUnreadable(int resultCode);
    /// A row of the staged database (deleted or not) fails the row check every row from outside
    /// passes (`SwingModel::RowCheck`). Carries the check's sentence, which names the kind of
    /// row and what is wrong with it.
    static ImportError refusedRow(std::string refusal);
    /// The rows the archive's database holds are not those its manifest counts: the archive is
    /// not as an export wrote it, and the confirmation would show the user another library.
    static ImportError manifestMismatch();

    Case errorCase() const { return case_; }
    std::int64_t needed() const { return needed_; }
    std::int64_t available() const { return available_; }
    /// The integrity check's row, the missing proxy path, the migration failure or the row
    /// check's refusal.
    const std::string& text() const { return text_; }
    std::int32_t applicationID() const { return static_cast<std::int32_t>(needed_); }
    /// What notOurSchema names: "table", "index", "trigger" or "view", the object's name, and
    /// whether the object is missing rather than foreign.
    const std::string& objectKind() const { return text_; }
    const std::string& objectName() const { return name_; }
    bool isMissing() const { return needed_ != 0; }
    /// What databaseUnreadable carries, and migrationFailed when SQLite refused a migration:
    /// SQLite's primary result code.
    int resultCode() const { return static_cast<int>(needed_); }

    bool operator==(const ImportError& other) const
    {
        return case_ == other.case_ && needed_ == other.needed_ && available_ == other.available_ &&
               text_ == other.text_ && name_ == other.name_;
    }

private:
    ImportError(Case c, std::int64_t a, std::int64_t b, std::string text, std::string name = {});
    Case case_;
    std::int64_t needed_;
    std::int64_t available_;
    std::string text_;
    std::string name_;
};

} // namespace LibraryArchive
