/*
 * Makes each test database the first time it is asked for and keeps the resulting Target in one
 * process-wide map, so later requests get the same entry. A Target carries the values for
 * SetConnection and an optional ODBC template, and ConnectTo applies both to a component. ODBC
 * gets no database of its own: its entry is a copy of the Postgres one with the template added.
 */
#include "EngineFixture.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#if defined(SLC_TEST_POSTGRESQL)
#include "support/PostgresServer.h"
#endif
#if defined(SLC_TEST_ODBC)
#include "support/OdbcDriver.h"
#endif
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace dbtest {

std::vector<Engine> BuiltEngines() {
#if defined(SLC_TEST_POSTGRESQL) && defined(SLC_TEST_ODBC)
  return {Engine::Sqlite, Engine::Postgres, Engine::Odbc};
#elif defined(SLC_TEST_POSTGRESQL)
  return {Engine::Sqlite, Engine::Postgres};
#else
  return {Engine::Sqlite};
#endif
}

// GoogleTest puts this text into the test's name, so each engine needs a distinct one made of
// letters, digits or underscores.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  switch (info.param) {
    case Engine::Sqlite: return "Sqlite";
    case Engine::Postgres: return "Postgres";
    case Engine::Odbc: return "Odbc";
  }
  return "Unknown";
}

// A failure here is recorded but does not end the test, so database_ can still be null afterwards.
Component::Component() : library_(SLC_CORVATH_PATH, DATABASE_FACTORY_NAME) {
  if (library_.Factory() != nullptr) {
    database_ = static_cast<IDataBase*>(library_.Factory()(IID_IDataBase, VER_IDataBase));
  }
  if (database_ == nullptr) ADD_FAILURE() << "no IDataBase from " << SLC_CORVATH_PATH;
}

Component::~Component() {
  // The destructor's body runs before library_ is destroyed, so the object is released while its
  // library is still held.
  if (database_ != nullptr) database_->Release();
}

namespace {

TempDirectory& SqliteFiles() {
  static TempDirectory directory;
  return directory;
}

// Callers keep references to the entries: a std::map leaves them valid when others are added, and
// nothing here erases one.
std::map<std::string, Target>& Made() {
  static std::map<std::string, Target> made;
  return made;
}

Target MakeSqlite(const std::string& tag, const std::vector<std::string>& sql) {
  Target target;
  target.textA = SqliteFiles().File(tag + ".db");
  CreateSqliteDatabase(target.textA, sql);
  return target;
}

#if defined(SLC_TEST_POSTGRESQL)
Target FromLogin(const PostgresServer& server, const PostgresLogin& login) {
  Target target;
  target.address = server.Address();
  target.port = server.Port();
  target.textA = login.database;
  target.textB = login.user;
  target.textC = login.password;
  return target;
}
#endif

// The Postgres engine's target, reached through ODBC.
Target ThroughOdbc(const Target& postgres) {
#if defined(SLC_TEST_ODBC)
  // Works on a copy, so the cached Postgres entry keeps no template and still connects directly.
  Target target = postgres;
  target.odbc = OdbcPostgresTemplate();
  return target;
#else
  (void)postgres;
  throw std::logic_error("this build has no ODBC");
#endif
}

}  // namespace

// The tag alone identifies the database: once its entry exists, sqlFor is not called again, even
// if it would give other SQL. With tag "types", Odbc is kept as "odbc_types" and built over
// "postgres_types", so sqlFor is given Engine::Postgres.
const Target& FixtureDatabase(Engine engine, const std::string& tag,
                              const std::function<std::string(Engine)>& sqlFor) {
  if (engine == Engine::Odbc) {
    std::string key = "odbc_" + tag;
    auto found = Made().find(key);
    if (found != Made().end()) return found->second;
    Target target = ThroughOdbc(FixtureDatabase(Engine::Postgres, tag, sqlFor));
    return Made().emplace(key, std::move(target)).first->second;
  }
  std::string key = (engine == Engine::Sqlite ? "sqlite_" : "postgres_") + tag;
  auto found = Made().find(key);
  if (found != Made().end()) return found->second;
  Target target;
  if (engine == Engine::Sqlite) {
    target = MakeSqlite(key, {sqlFor(engine)});
  } else {
#if defined(SLC_TEST_POSTGRESQL)
    PostgresServer& server = SharedPostgresServer();
    server.CreateDatabase(key);
    server.Execute(key, sqlFor(engine));
    target = FromLogin(server, server.CreateLogin(key, key + "_user", ""));
#else
    throw std::logic_error("this build has no PostgreSQL");
#endif
  }
  return Made().emplace(key, std::move(target)).first->second;
}

// Shares the map with FixtureDatabase, where the tag "sample" would lead to these same keys.
const Target& SampleCatalogue(Engine engine) {
  if (engine == Engine::Odbc) {
    auto found = Made().find("odbc_sample");
    if (found != Made().end()) return found->second;
    Target target = ThroughOdbc(SampleCatalogue(Engine::Postgres));
    return Made().emplace("odbc_sample", std::move(target)).first->second;
  }
  std::string key = engine == Engine::Sqlite ? "sqlite_sample" : "postgres_sample";
  auto found = Made().find(key);
  if (found != Made().end()) return found->second;
  Target target;
  if (engine == Engine::Sqlite) {
    target.textA = SqliteFiles().File(key + ".db");
    CreateSqliteCatalogue(target.textA);
  } else {
#if defined(SLC_TEST_POSTGRESQL)
    PostgresServer& server = SharedPostgresServer();
    target = FromLogin(server, CreatePostgresCatalogue(server, key));
#else
    throw std::logic_error("this build has no PostgreSQL");
#endif
  }
  return Made().emplace(key, std::move(target)).first->second;
}

bool ConnectTo(IDataBase* database, const Target& target) {
  database->SetConnection(target.address.c_str(), target.port, target.textA.c_str(),
                          target.textB.c_str(), target.textC.c_str());
#if defined(SLC_TEST_ODBC)
  // Must stay in scope until Connect returns, as the setting has to be in place while Connect
  // runs.
  ScopedEnvironment odbc("CORVATH_ODBC", target.odbc.empty() ? nullptr : target.odbc.c_str());
#endif
  return database->Connect();
}

}  // namespace dbtest
