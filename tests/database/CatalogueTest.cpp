// The catalogue of db/: the eleven procedures give exactly the columns the loaders read,
// every row reads with the loaders' own readers and widths, both engines give the same
// rows, the sample says what a newcomer should see, and PostgreSQL's reader role may run
// the procedures and do nothing else.

#include <gtest/gtest.h>
#include <sqlite3.h>
#if defined(SLC_TEST_POSTGRESQL)
#include <libpq-fe.h>
#endif

#include <map>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "support/CatalogueProcedures.h"
#include "support/SqliteCatalogue.h"
#if defined(SLC_TEST_POSTGRESQL)
#include "support/PostgresServer.h"
#endif

namespace dbtest {
namespace {

using Row = std::map<std::string, std::string>;  // column name -> value (GBK text or decimal)

// Every row of procedure read through the component as its loader reads it.
std::vector<Row> ReadAll(IDataBase* db, const ProcedureSpec& procedure) {
  std::vector<Row> rows;
  db->ClearParameters();
  db->SetProcedure(procedure.name);
  db->Execute(true);
  while (!db->IsEndOfRows()) {
    Row row;
    for (const ColumnSpec& column : procedure.columns) {
      switch (column.reader) {
        case Reader::Word: {
          uint16_t value = 0;
          db->ReadWord(column.name, value);
          row[column.name] = std::to_string(value);
          break;
        }
        case Reader::Long: {
          uint32_t value = 0;
          db->ReadLong(column.name, value);
          row[column.name] = std::to_string(value);
          break;
        }
        case Reader::Byte: {
          uint8_t value = 0;
          db->ReadByte(column.name, value);
          row[column.name] = std::to_string(value);
          break;
        }
        case Reader::Text32:
        case Reader::Text64: {
          char text[64];
          db->ReadText(column.name, text, column.reader == Reader::Text32 ? 32 : 64);
          row[column.name] = text;
          break;
        }
      }
    }
    rows.push_back(row);
    db->NextRow();
  }
  db->CloseResultSet();
  return rows;
}

std::map<std::string, std::vector<Row>> ReadCatalogue(Engine engine) {
  Component db;
  std::map<std::string, std::vector<Row>> catalogue;
  if (!ConnectTo(db.get(), SampleCatalogue(engine))) {
    ADD_FAILURE() << "cannot connect to the sample catalogue";
    return catalogue;
  }
  std::string error = ErrorText([&] {
    for (const ProcedureSpec& procedure : Procedures()) {
      catalogue[procedure.name] = ReadAll(db.get(), procedure);
    }
  });
  EXPECT_EQ(error, "<no error>");
  db->Disconnect();
  return catalogue;
}

// The column names of a procedure's result, in order, asked of the engine itself.
std::vector<std::string> NativeColumns(Engine engine, const std::string& procedure) {
  const Target& target = SampleCatalogue(engine);
  std::vector<std::string> names;
  if (engine == Engine::Sqlite) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(target.textA.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string sql = "SELECT * FROM " + QuoteIdentifier(procedure);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        names.emplace_back(sqlite3_column_name(statement, i));
      }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
  } else {
#if defined(SLC_TEST_POSTGRESQL)
    std::string port = std::to_string(target.port);
    const char* keywords[] = {"hostaddr", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {target.address.c_str(), port.c_str(),         target.textA.c_str(),
                            target.textB.c_str(),   target.textC.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 0);
    std::string sql = "SELECT * FROM " + QuoteIdentifier(procedure) + "() LIMIT 0";
    PGresult* result = PQexec(connection, sql.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
      for (int i = 0; i < PQnfields(result); ++i) names.emplace_back(PQfname(result, i));
    }
    PQclear(result);
    PQfinish(connection);
#endif
  }
  return names;
}

class Catalogue : public ::testing::TestWithParam<Engine> {};

TEST_P(Catalogue, EveryProcedureGivesExactlyTheColumnsItsLoaderReads) {
  for (const ProcedureSpec& procedure : Procedures()) {
    std::vector<std::string> expected;
    for (const ColumnSpec& column : procedure.columns) expected.emplace_back(column.name);
    EXPECT_EQ(NativeColumns(GetParam(), procedure.name), expected) << procedure.name;
  }
}

TEST_P(Catalogue, EveryRowReadsWithTheLoadersReadersAndWidths) {
  std::map<std::string, std::vector<Row>> catalogue = ReadCatalogue(GetParam());
  for (const ProcedureSpec& procedure : Procedures()) {
    EXPECT_EQ(catalogue[procedure.name].size(), procedure.sampleRows) << procedure.name;
  }
}

// The first row of rows whose column equals value; an empty row when there is none.
Row Find(const std::vector<Row>& rows, const std::string& column, const std::string& value) {
  for (const Row& row : rows) {
    auto found = row.find(column);
    if (found != row.end() && found->second == value) return row;
  }
  ADD_FAILURE() << "no row with " << column << " = " << value;
  return Row();
}

TEST_P(Catalogue, TheSampleShowsWhatTheCenterWillHold) {
  std::map<std::string, std::vector<Row>> c = ReadCatalogue(GetParam());
  // Chinese names arrive in GBK.
  EXPECT_EQ(Find(c["GSP_GP_LoadTypeInfo"], "TypeID", "1")["TypeName"],
            "\xC6\xE5\xC0\xE0\xD3\xCE\xCF\xB7");  // 棋类游戏
  Row chess = Find(c["GSP_GP_LoadKindInfo"], "KindID", "101");
  EXPECT_EQ(chess["KindName"], "\xD6\xD0\xB9\xFA\xCF\xF3\xC6\xE5");  // 中国象棋
  EXPECT_EQ(chess["ProcessName"], "ChinaChess.exe");
  EXPECT_EQ(Find(c["GSP_GP_LoadKindInfo"], "KindID", "204")["MaxVersion"], "2147614721");
  // A name longer than its field is cut after 15 double-byte characters.
  EXPECT_EQ(Find(c["GSP_GP_LoadStationInfo"], "StationID", "1013")["StationName"],
            "\xD6\xDC\xC4\xA9\xB0\xD9\xCD\xF2\xBB\xFD\xB7\xD6\xB4\xF3\xBD\xB1\xC8\xFC\xA3\xA8"
            "\xC3\xBF\xD6\xDC\xC1\xF9\xCD\xED\xB0\xCB");  // 周末百万积分大奖赛（每周六晚八
  // Withdrawn entries are not listed.
  const struct {
    const char* procedure;
    const char* column;
    const char* value;
  } withdrawn[] = {{"GSP_GP_LoadTypeInfo", "TypeID", "9"},
                   {"GSP_GP_LoadKindInfo", "KindID", "403"},
                   {"GSP_GP_LoadStationInfo", "StationID", "2041"},
                   {"GSP_GP_LoadLobbys", "LobbysID", "4"}};
  for (const auto& w : withdrawn) {
    for (const Row& row : c[w.procedure]) EXPECT_NE(row.at(w.column), w.value) << w.procedure;
  }
  // Bought rooms in all three states; an account name with a character GBK lacks.
  std::map<std::string, int> overdue;
  for (const Row& room : c["GSP_GP_LoadUserBuyRoom"]) ++overdue[room.at("Overdue")];
  EXPECT_EQ(overdue["0"], 2);
  EXPECT_EQ(overdue["1"], 3);
  EXPECT_EQ(overdue["2"], 2);
  Row dragon = Find(c["GSP_GP_LoadUserBuyRoom"], "UserID", "3000000001");
  EXPECT_EQ(dragon["Accounts"], "?\xC8\xB8\xC9\xF1");  // ?雀神
  // The two versions, three regions with their lobbies, and one test region.
  EXPECT_EQ(c["GSP_GP_LoadLobbysVersion"].at(0).at("Version"), "3");
  EXPECT_EQ(c["GSP_GP_LoadRegionVersion"].at(0).at("Version"), "7");
  EXPECT_EQ(Find(c["GSP_GP_LoadRegion"], "RegionID", "1")["RegionName"],
            "\xBB\xAA\xB6\xAB\xB5\xE7\xD0\xC5");  // 华东电信
  EXPECT_EQ(Find(c["GSP_GP_LoadRegion"], "RegionID", "3")["TestVersion"], "1");
  EXPECT_EQ(Find(c["GSP_GP_LoadLobbys"], "LobbysID", "1")["Addr"], "127.0.0.1");
  // Each region orders its own kinds and stations: 高手场 leads region 1, not the center.
  EXPECT_EQ(Find(c["GSP_GP_LoadStationInfo"], "StationID", "1012")["SortID"], "2");
  EXPECT_EQ(c["GSP_GP_LoadRegionStationInfo"].at(0).at("StationID"), "1012");
  EXPECT_EQ(c["GSP_GP_LoadRegionStationInfo"].at(0).at("SortID"), "1");
  std::map<std::string, int> kindsPerRegion;
  for (const Row& link : c["GSP_GP_LoadRegionKindInfo"]) ++kindsPerRegion[link.at("RegionID")];
  EXPECT_EQ(kindsPerRegion, (std::map<std::string, int>{{"1", 6}, {"2", 6}, {"3", 3}}));
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Catalogue, ::testing::ValuesIn(BuiltEngines()), EngineName);

#if defined(SLC_TEST_POSTGRESQL)
TEST(CatalogueEngines, GiveTheSameRowsInTheSameOrder) {
  std::map<std::string, std::vector<Row>> sqlite = ReadCatalogue(Engine::Sqlite);
  for (Engine engine : BuiltEngines()) {
    if (engine == Engine::Sqlite) continue;
    SCOPED_TRACE(engine == Engine::Odbc ? "PostgreSQL through ODBC" : "PostgreSQL through libpq");
    std::map<std::string, std::vector<Row>> server = ReadCatalogue(engine);
    for (const ProcedureSpec& procedure : Procedures()) {
      EXPECT_EQ(sqlite[procedure.name], server[procedure.name]) << procedure.name;
    }
  }
}

// Runs sql as the login and returns its SQLSTATE ("" for success).
std::string StateOf(const PostgresLogin& login, const std::string& sql) {
  PostgresServer& server = SharedPostgresServer();
  std::string port = std::to_string(server.Port());
  const char* keywords[] = {"hostaddr", "port", "dbname", "user", "password", nullptr};
  const char* values[] = {server.Address(),   port.c_str(),           login.database.c_str(),
                          login.user.c_str(), login.password.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 0);
  if (PQstatus(connection) != CONNECTION_OK) {
    std::string message = PQerrorMessage(connection);
    PQfinish(connection);
    return "cannot connect: " + message;
  }
  PGresult* result = PQexec(connection, sql.c_str());
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  std::string answer = state != nullptr ? state : "";
  PQclear(result);
  PQfinish(connection);
  return answer;
}

TEST(CatalogueReaderRole, MayRunTheProceduresAndNothingElse) {
  const Target& sample = SampleCatalogue(Engine::Postgres);
  PostgresLogin reader{sample.textA, sample.textB, sample.textC};
  for (const ProcedureSpec& procedure : Procedures()) {
    EXPECT_EQ(StateOf(reader, "SELECT * FROM " + QuoteIdentifier(procedure.name) + "()"), "")
        << procedure.name;
  }
  const std::string kDenied = "42501";  // insufficient_privilege
  const char* forbidden[] = {
      "SELECT * FROM GameKindInfo",
      "UPDATE UserBuyRoom SET Overdue = 0",
      "DELETE FROM LobbysInfo",
      "CREATE TABLE Mine (x integer)",
      "CREATE TEMPORARY TABLE Mine (x integer)",
      "CREATE FUNCTION \"GSP_GP_LoadMine\"() RETURNS integer LANGUAGE sql AS $$ SELECT 1 $$",
  };
  for (const char* sql : forbidden) EXPECT_EQ(StateOf(reader, sql), kDenied) << sql;

  // A login without the role may not even connect to the catalogue's database.
  PostgresLogin stranger =
      SharedPostgresServer().CreateLogin(sample.textA, "catalogue_stranger", "");
  EXPECT_NE(StateOf(stranger, "SELECT * FROM \"GSP_GP_LoadTypeInfo\"()").find("permission denied"),
            std::string::npos);
}
#endif  // SLC_TEST_POSTGRESQL

}  // namespace
}  // namespace dbtest
