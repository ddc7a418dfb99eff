// HostileCatalogue.h: catalogues with a procedure replaced by a hostile one, in either
// engine, and the database component's time limit set for a test, for programs that
// load them through the shipped list center (see HostLoad.h).

#ifndef SERVERLISTCENTER_TESTS_HOSTILECATALOGUE_H
#define SERVERLISTCENTER_TESTS_HOSTILECATALOGUE_H

#include <string>

#include "support/HostLoad.h"
#include "support/ScopedEnvironment.h"

namespace hostile {

// SQL that replaces the SQLite procedure `view` by `definition` (a column list and AS
// SELECT ...), to run after the catalogue.
inline std::string Replaced(const char* view, const std::string& definition) {
  return std::string("DROP VIEW \"") + view + "\";\nCREATE VIEW \"" + view + "\" " + definition +
         ";";
}

// The database component's time limit of a procedure, set for the life of the object.
class QueryTimeout {
 public:
  explicit QueryTimeout(const char* seconds) : setting_("CORVATH_QUERY_TIMEOUT", seconds) {}

 private:
  dbtest::ScopedEnvironment setting_;
};

// A sample catalogue in one engine with sql run after it (a procedure replaced), and
// where the center finds it. PostgreSQL databases are named database on the shared server.
struct HostileCatalogue {
  HostileCatalogue(bool sqlite, const std::string& database, const std::string& sql) {
    if (sqlite) {
      dbtest::CreateSqliteDatabase(directory.File("hostile.db"),
                                   {dbtest::ReadCatalogueFile("schema.sql"),
                                    dbtest::ReadCatalogueFile("sqlite/procedures.sql"),
                                    dbtest::ReadCatalogueFile("sample.sql"), sql});
      info = hostload::SqliteInfo("hostile.db");
    } else {
      dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
      const dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, database);
      server.Execute(database, sql);
      info = hostload::PostgresInfo(server, login);
    }
  }
  dbtest::TempDirectory directory;
  tagDataBaseInfo info{};
};

// A PostgreSQL procedure of the catalogue replaced by one with the given result columns
// and body, runnable by the catalogue's reader.
inline std::string PostgresProcedure(const char* name, const std::string& columns,
                                     const char* language, const std::string& body) {
  return std::string("DROP FUNCTION \"") + name + "\"();\nCREATE FUNCTION \"" + name +
         "\"() RETURNS TABLE (" + columns + ") LANGUAGE " + language +
         " SECURITY DEFINER SET search_path = public, pg_temp AS $$ " + body + " $$;\n" +
         "GRANT EXECUTE ON FUNCTION \"" + name + "\"() TO serverlist_reader;";
}

}  // namespace hostile

#endif  // SERVERLISTCENTER_TESTS_HOSTILECATALOGUE_H
