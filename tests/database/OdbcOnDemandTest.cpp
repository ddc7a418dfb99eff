// The database component loads the ODBC driver manager only when a connection goes
// through ODBC: a host that reads SQLite files needs no ODBC installed, and its process
// never maps libodbc. Its own program, because every other database test uses ODBC.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "IDataBase.h"
#include "support/ComponentLibrary.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace {

bool DriverManagerIsLoaded() {
  void* library = ::dlopen("libodbc.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) ::dlclose(library);
  return library != nullptr;
}

TEST(OdbcOnDemand, OnlyAConnectionThroughOdbcLoadsTheDriverManager) {
  ASSERT_FALSE(DriverManagerIsLoaded()) << "the test program itself maps libodbc";
  dbtest::TempDirectory directory;
  const std::string file = directory.File("catalogue.db");
  dbtest::CreateSqliteCatalogue(file);
  ComponentLibrary library(SLC_CORVATH_PATH, DATABASE_FACTORY_NAME);
  ASSERT_NE(library.Factory(), nullptr);
  auto* db = static_cast<IDataBase*>(library.Factory()(IID_IDataBase, VER_IDataBase));
  ASSERT_NE(db, nullptr);

  // A whole SQLite read, with CORVATH_ODBC set: port 0 is the file whatever it says.
  ::setenv("CORVATH_ODBC", "DRIVER={No Such Driver};SERVER=$ADDRESS", 1);
  db->SetConnection("", 0, file.c_str(), "", "");
  ASSERT_TRUE(db->Connect());
  db->SetProcedure("GSP_GP_LoadKindInfo");
  db->Execute(true);
  EXPECT_FALSE(db->IsEndOfRows());
  db->Disconnect();
  EXPECT_FALSE(DriverManagerIsLoaded());

  // A server address with the setting goes through ODBC, which loads the driver manager.
  db->SetConnection("127.0.0.1", 1, "catalogue", "reader", "x");
  EXPECT_FALSE(db->Connect());
  EXPECT_TRUE(DriverManagerIsLoaded());
  ::unsetenv("CORVATH_ODBC");
  db->Release();
}

}  // namespace
