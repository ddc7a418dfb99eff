// HostLoad.h: loading the shipped list center as a host does, and pointing it at an SQLite
// file or a PostgreSQL server, for tests that load real catalogues.
//
// REQUIRES: the test program defines SLC_CENTER_PATH, the path of the shipped list center
// (next to which the real database component lies), and links slc_database_test_support.

#ifndef SERVERLISTCENTER_TESTS_HOSTLOAD_H
#define SERVERLISTCENTER_TESTS_HOSTLOAD_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "IServerListCenter.h"
#include "support/HostCenter.h"
#include "support/PostgresServer.h"
#include "support/Records.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"
#include "support/Walk.h"

namespace hostload {

// The shipped list center, loaded as a host loads it; it finds the real database
// component next to itself.
class Center : public HostCenter {
 public:
  Center() : HostCenter(SLC_CENTER_PATH) {}
};

// The SQLite backend opens its file relative to the working directory, and the path must
// fit its 31-byte field, so the tests work inside their scratch directory.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) {
    char* previous = ::getcwd(nullptr, 0);
    previous_ = previous;
    std::free(previous);
    if (::chdir(path.c_str()) != 0) ADD_FAILURE() << "cannot enter " << path;
  }
  ~InDirectory() {
    if (::chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
  }

 private:
  std::string previous_;
};

inline tagDataBaseInfo SqliteInfo(const char* file) {
  tagDataBaseInfo info{};
  records::CopyText(info.ConnectText3, sizeof info.ConnectText3, file);
  return info;
}

inline tagDataBaseInfo PostgresInfo(const dbtest::PostgresServer& server,
                                    const dbtest::PostgresLogin& login) {
  tagDataBaseInfo info{};
  info.DataBasePort = server.Port();
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(&info.DataBaseAddr, loopback, sizeof loopback);
  records::CopyText(info.ConnectText3, sizeof info.ConnectText3, login.database.c_str());
  records::CopyText(info.ConnectText1, sizeof info.ConnectText1, login.user.c_str());
  records::CopyText(info.ConnectText2, sizeof info.ConnectText2, login.password.c_str());
  return info;
}

// The catalogue's tables and procedures and then rows, both as the SQLite file `file` in
// directory and as the PostgreSQL database `database` on server. Returns the login of
// the database's read-only reader.
inline dbtest::PostgresLogin CreateCatalogueInBothEngines(const dbtest::TempDirectory& directory,
                                                          const char* file,
                                                          const dbtest::PostgresServer& server,
                                                          const std::string& database,
                                                          const std::string& rows) {
  dbtest::CreateSqliteDatabase(directory.File(file),
                               {dbtest::ReadCatalogueFile("schema.sql"),
                                dbtest::ReadCatalogueFile("sqlite/procedures.sql"), rows});
  dbtest::PostgresLogin login =
      dbtest::CreatePostgresCatalogue(server, database, /*withSample=*/false);
  server.Execute(database, rows);
  return login;
}

// Every kind shows the total of its listed servers, and every region lists exactly the
// servers whose kind it offers.
inline void ExpectTotalsAndPlacement(IServerListCenter& center) {
  auto keyOf = [](const tagGameServer& s) { return uint32_t(s.ServerID) << 16 | s.KindID; };
  std::map<uint16_t, uint32_t> totals;
  std::map<uint16_t, std::set<uint32_t>> serversOfKind;
  const IServerListCenter& list = center;
  for (const tagGameServerItem* server : WalkAll(list, &IServerListCenter::EnumGameServer)) {
    totals[server->GameServer.KindID] += server->GameServer.OnlineCount;
    serversOfKind[server->GameServer.KindID].insert(keyOf(server->GameServer));
  }
  for (const tagGameKindItem* kind : WalkAll(list, &IServerListCenter::EnumGameKind)) {
    EXPECT_EQ(kind->GameKind.OnlineCount, totals[kind->GameKind.KindID]) << kind->GameKind.KindID;
  }
  for (CRegionInfo* region : AllRegions(center)) {
    std::set<uint32_t> expected, listed;
    const CRegionInfo& lists = *region;
    for (const tagGameKindItem* kind : WalkAll(lists, &CRegionInfo::EnumGameKind)) {
      const auto& servers = serversOfKind[kind->GameKind.KindID];
      expected.insert(servers.begin(), servers.end());
    }
    for (const tagGameServerItem* server : WalkAll(lists, &CRegionInfo::EnumGameServer)) {
      listed.insert(keyOf(server->GameServer));
    }
    EXPECT_EQ(listed.size(), region->GetGameServerCount());
    EXPECT_EQ(listed, expected) << "region " << region->GetRegionInfo()->RegionID;
  }
}

}  // namespace hostload

#endif  // SERVERLISTCENTER_TESTS_HOSTLOAD_H
