// The database component loads the client library of an engine only when a connection
// needs it: a host that reads SQLite files maps neither libpq nor unixODBC's driver
// manager, and so needs neither installed. Its own program, linked against neither (the
// other database tests' support links libpq), and without the test support that would.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "IDataBase.h"
#include "support/ChildProcess.h"
#include "support/ComponentLibrary.h"

namespace {

bool IsMapped(const char* library) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}

TEST(ClientLibraries, OnlyAConnectionToAServerLoadsLibpq) {
  ASSERT_FALSE(IsMapped("libpq.so.5")) << "the test program itself maps libpq";
  char scratch[] = "/tmp/slc-client-libraries-XXXXXX";
  ASSERT_NE(::mkdtemp(scratch), nullptr);
  const std::string file = std::string(scratch) + "/sample.db";
  ProcessResult made = RunProcess({SERVERLIST_PATH, "--sqlite", file, "create-sample"});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  ComponentLibrary library(SLC_CORVATH_PATH, DATABASE_FACTORY_NAME);
  ASSERT_NE(library.Factory(), nullptr) << SLC_CORVATH_PATH;
  EXPECT_FALSE(IsMapped("libpq.so.5")) << "loading the database component maps libpq";
  auto* db = static_cast<IDataBase*>(library.Factory()(IID_IDataBase, VER_IDataBase));
  ASSERT_NE(db, nullptr);
  db->SetConnection("", 0, file.c_str(), "", "");
  ASSERT_TRUE(db->Connect());
  db->SetProcedure("GSP_GP_LoadKindInfo");
  db->Execute(true);
  EXPECT_FALSE(db->IsEndOfRows());
  db->Disconnect();
  EXPECT_FALSE(IsMapped("libpq.so.5")) << "a SQLite read maps libpq";
  EXPECT_FALSE(IsMapped("libodbc.so.2")) << "a SQLite read maps unixODBC";

  // A server address without CORVATH_ODBC goes to PostgreSQL through libpq, which is
  // loaded now (the refused connection does not matter).
  ::unsetenv("CORVATH_ODBC");
  db->SetConnection("127.0.0.1", 1, "catalogue", "reader", "x");
  EXPECT_FALSE(db->Connect());
  EXPECT_TRUE(IsMapped("libpq.so.5"));
  db->Release();
  std::filesystem::remove_all(scratch);
}

}  // namespace
