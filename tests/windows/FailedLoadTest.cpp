// A MinGW-built host's loads through the shipped DLLs when a procedure fails: the
// IADOError* that Corvath.dll throws must be caught in ServerListCenter.dll (on 32-bit
// Windows only one unwinder shared by both DLLs can carry it there), so the load answers
// false with one trace line at level 2, keeps what the procedures before the failing one
// loaded, and the same center's next load of a good catalogue succeeds.

#include <gtest/gtest.h>

#include <string>

#include "support/HostCenter.h"
#include "support/Records.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"
#include "support/TraceRecorder.h"
#include "windows/SqliteFileLoad.h"

namespace {

TEST(WindowsFailedLoad, AFailedProcedureGivesFalseAndOneTraceLineAndTheNextLoadSucceeds) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
  dbtest::CreateSqliteDatabase(
      directory.File("nostations.db"),
      {dbtest::ReadCatalogueFile("schema.sql"), dbtest::ReadCatalogueFile("sqlite/procedures.sql"),
       dbtest::ReadCatalogueFile("sample.sql"), "DROP VIEW \"GSP_GP_LoadStationInfo\";"});

  HostCenter center(SLC_CENTER_PATH);
  ASSERT_NE(center.get(), nullptr);
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  tagGameServer server = records::Server(101, 1, 42);
  ASSERT_TRUE(center->InsertGameServer(&server));
  sink.lines.clear();  // the registration line

  EXPECT_FALSE(LoadSqliteFile(*center, directory.Path(), "nostations.db"));
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].second, 2u);
  EXPECT_NE(sink.lines[0].first.find("GSP_GP_LoadStationInfo"), std::string::npos)
      << sink.lines[0].first;
  EXPECT_EQ(center->GetGameTypeCount(), 4u);  // loaded before the stations
  EXPECT_EQ(center->GetGameKindCount(), 12u);
  EXPECT_EQ(center->GetGameStationCount(), 0u);
  EXPECT_EQ(center->GetRegionCount(), 0u);
  EXPECT_EQ(center->GetGameServerCount(), 1u);

  EXPECT_TRUE(LoadSqliteFile(*center, directory.Path(), "sample.db"));
  EXPECT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(center->GetGameStationCount(), 13u);
  EXPECT_EQ(center->GetRegionCount(), 3u);
  EXPECT_EQ(center->SearchGameKind(101)->GameKind.OnlineCount, 42u);
}

}  // namespace
