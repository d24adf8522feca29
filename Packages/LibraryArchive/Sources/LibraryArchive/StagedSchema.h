#pragma once

namespace Persistence {
class Connection;
}

namespace LibraryArchive {

/// Checks that a library database taken from an archive holds our schema and nothing else:
/// a trigger or view planted in it would run inside the live library once it is swapped in
/// (or a view would stand in for a table), and an expression of its own (a CHECK, a default,
/// a generated column, an index over an expression) would run in every statement of ours that
/// reads or writes its rows, so a database whose schema is not exactly what the library
/// migrations make is not a library of ours.
///
/// Each object is compared first as written, by its statement token by token (quotes kept, so
/// that only spacing, comments and the letter case of keywords may differ), then as SQLite
/// reads it (its columns, types, NOT NULL flags, defaults, keys, collations, foreign keys and
/// indexes, through its pragmas); no pragma touches an object not written as ours. The work is
/// bounded by the size of the database's schema and of its record of migrations.
namespace StagedSchema {

/// Before anything of ours reads or writes a row of it (the integrity check evaluates CHECK
/// constraints and index expressions; the migrations write): the database holds no trigger, no
/// view and no virtual table, is no newer than this program, records in its bookkeeping table the
/// first so many library migrations and nothing else, carries the version they write, and its
/// schema is exactly what they make. Throws ImportError::notOurSchema naming the first object that
/// differs, or ImportError::migrationFailed saying what its record claims wrongly.
void requireClaimedSchema(Persistence::Connection& staged);

/// After the migrations: the schema is exactly what all the library migrations make. Throws
/// ImportError::notOurSchema naming the first difference.
void requireMigrationsSchema(Persistence::Connection& staged);

} // namespace StagedSchema

} // namespace LibraryArchive
