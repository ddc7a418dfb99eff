// SqliteCatalogue.h: SQLite database files for tests, made from the catalogue's own SQL
// (db/) or from SQL a test writes, through the SQLite C API (no sqlite3 program needed).
//
//   dbtest::TempDirectory dir;
//   std::string file = dir.File("catalogue.db");
//   dbtest::CreateSqliteCatalogue(file);              // tables, procedures and sample
//   dbtest::CreateSqliteDatabase(file, {dbtest::ReadCatalogueFile("schema.sql"),
//                                       "CREATE VIEW ..."});   // or a file of your own
//
// Programs that use it link slc_database_test_support, which knows where db/ is.

#ifndef SERVERLISTCENTER_TESTS_SQLITECATALOGUE_H
#define SERVERLISTCENTER_TESTS_SQLITECATALOGUE_H

#include <string>
#include <vector>

namespace dbtest {

// The text of a file of the source tree's db/ directory, e.g. "sqlite/procedures.sql".
// Throws std::runtime_error when it cannot be read.
std::string ReadCatalogueFile(const std::string& relativePath);

// Creates the SQLite file at path, replacing any file there, and runs each SQL text (any
// number of statements) in turn. Throws std::runtime_error naming the text that failed.
void CreateSqliteDatabase(const std::string& path, const std::vector<std::string>& sqlTexts);

// The catalogue for SQLite: schema.sql and sqlite/procedures.sql, then sample.sql when
// withSample is set.
void CreateSqliteCatalogue(const std::string& path, bool withSample = true);

// An identifier quoted for SQL, as the database component quotes procedure names (the
// same rule holds for SQLite and PostgreSQL).
std::string QuoteIdentifier(const std::string& name);

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_SQLITECATALOGUE_H
