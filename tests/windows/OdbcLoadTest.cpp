// The Windows DLLs load the catalogue from a server database: ServerListCenter.dll and
// Corvath.dll, under wine, through wine's odbc32, from the PostgreSQL server that
// catalogue_server_host serves the sample on. The catalogue must be the one that the same
// DLLs load from the sample's SQLite file, entry for entry.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "windows/SqliteFileLoad.h"
#include "support/CatalogueDump.h"
#include "support/HostCenter.h"
#include "support/Loads.h"
#include "support/Records.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace {

// A variable that catalogue_server_host sets; a failure when it is missing.
std::string Served(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    ADD_FAILURE() << name << " is not set: run this program through catalogue_server_host";
    return "";
  }
  return value;
}

TEST(WindowsServerLoad, TheCatalogueLoadsThroughOdbcAsFromItsSqliteFile) {
  ASSERT_NE(std::getenv("CORVATH_ODBC"), nullptr)
      << "run this program through catalogue_server_host";
  tagDataBaseInfo server{};
  server.DataBasePort = static_cast<uint16_t>(std::atoi(Served("SLC_ODBC_TEST_PORT").c_str()));
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(&server.DataBaseAddr, loopback, sizeof loopback);
  records::CopyText(server.ConnectText3, sizeof server.ConnectText3,
                    Served("SLC_ODBC_TEST_DATABASE").c_str());
  records::CopyText(server.ConnectText1, sizeof server.ConnectText1,
                    Served("SLC_ODBC_TEST_USER").c_str());
  records::CopyText(server.ConnectText2, sizeof server.ConnectText2,
                    Served("SLC_ODBC_TEST_PASSWORD").c_str());

  HostCenter fromServer(SLC_CENTER_PATH);
  ASSERT_NE(fromServer.get(), nullptr);
  ASSERT_TRUE(Loads(*fromServer, server));
  EXPECT_EQ(fromServer->GetGameKindCount(), 12u);
  EXPECT_EQ(fromServer->GetRegionCount(), 3u);
  EXPECT_STREQ(fromServer->SearchGameKind(101)->GameKind.KindName,
               "\xD6\xD0\xB9\xFA\xCF\xF3\xC6\xE5");  // 中国象棋

  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
  HostCenter fromFile(SLC_CENTER_PATH);
  ASSERT_NE(fromFile.get(), nullptr);
  ASSERT_TRUE(LoadSqliteFile(*fromFile, directory.Path(), "sample.db"));
  EXPECT_EQ(dbtest::DumpCatalogue(*fromServer), dbtest::DumpCatalogue(*fromFile));
}

}  // namespace
