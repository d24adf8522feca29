#pragma once

namespace Persistence {
class Connection;
}

namespace LibraryArchive {

/// Checks that a library database taken from an archive holds our schema and nothing else:
/// a trigger or view planted in it would run inside the live library once it is swapped in
/// (or a view would stand in for a table), so a database whose schema is not exactly what
/// the library migrations make is not a library of ours.
namespace StagedSchema {

/// Before the migrations run on it: the database holds no trigger, no view and no virtual table
/// (the library migrations make none), so nothing of the archive's runs while they write. Throws
/// ImportError::notOurSchema naming the first one.
void requireNoCode(Persistence::Connection& staged);

/// After the migrations: every table, index, trigger and view of the database is one the
/// library migrations make, made the same way, and none of theirs is missing. Each object is
/// compared as SQLite reads it (its columns, types, NOT NULL flags, defaults, keys, collations,
/// foreign keys and indexes, through its pragmas) and by its statement token by token, quotes
/// kept, so that only spacing, comments and the letter case of keywords may differ. Throws
/// ImportError::notOurSchema naming the first difference.
void requireMigrationsSchema(Persistence::Connection& staged);

} // namespace StagedSchema

} // namespace LibraryArchive
