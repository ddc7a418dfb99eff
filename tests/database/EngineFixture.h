// EngineFixture.h: the database component as the list center meets it (the shipped
// libCorvath.so, loaded by path), and databases of both engines to run it against.
//
// Test databases are made once per test program and per tag, then only read: an SQLite
// file in a temporary directory, or a database on the program's throwaway PostgreSQL
// server with a login of its own.

#ifndef SERVERLISTCENTER_TESTS_DATABASE_ENGINEFIXTURE_H
#define SERVERLISTCENTER_TESTS_DATABASE_ENGINEFIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IDataBase.h"
#include "support/ComponentLibrary.h"

namespace dbtest {

// Odbc is the PostgreSQL server reached through ODBC (CORVATH_ODBC set to the test
// driver's template) instead of libpq: the same databases, another backend.
enum class Engine { Sqlite, Postgres, Odbc };

// The engines that this build of the component has, for ::testing::ValuesIn: PostgreSQL
// needs libpq, which a build without SLC_TEST_POSTGRESQL (the MinGW-w64 one) has none of,
// and its ODBC form needs the component's ODBC backend too (SLC_TEST_ODBC).
std::vector<Engine> BuiltEngines();

// "Sqlite", "Postgres" or "Odbc", for test names.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info);

// One IDataBase made by the factory of libCorvath.so; released with the object.
class Component {
 public:
  Component();
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  IDataBase* get() const { return database_; }
  IDataBase* operator->() const { return database_; }

 private:
  ComponentLibrary library_;
  IDataBase* database_ = nullptr;
};

// Where SetConnection points for one test database.
struct Target {
  std::string address;
  uint32_t port = 0;
  std::string textA, textB, textC;
  std::string odbc;  // CORVATH_ODBC while connecting; empty: unset
};

// The test database tagged tag for engine, made on first use from sqlFor(engine). The
// Odbc engine shares the Postgres engine's database, made from sqlFor(Engine::Postgres).
const Target& FixtureDatabase(Engine engine, const std::string& tag,
                              const std::function<std::string(Engine)>& sqlFor);

// The catalogue of db/ with its sample, for engine; on PostgreSQL the login holds only
// the read-only role.
const Target& SampleCatalogue(Engine engine);

// SetConnection to target; true when Connect succeeds. CORVATH_ODBC holds target.odbc
// (or is unset) during the Connect and is put back afterwards.
bool ConnectTo(IDataBase* database, const Target& target);

// The text of the IADOError* that body throws, or "<no error>" when it throws none.
template <class Body>
std::string ErrorText(Body body) {
  try {
    body();
  } catch (IADOError* error) {
    return error->GetErrorText();
  }
  return "<no error>";
}

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_DATABASE_ENGINEFIXTURE_H
