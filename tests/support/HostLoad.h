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
#include "support/ComponentLibrary.h"
#include "support/PostgresServer.h"
#include "support/Records.h"

namespace hostload {

// The list center, loaded as a host loads it; it finds the real database component next
// to itself.
class Center {
 public:
  Center() {
    static ComponentLibrary library(SLC_CENTER_PATH, SERVERLISTCENTER_FACTORY_NAME);
    if (library.Factory() != nullptr) {
      center_ = static_cast<IServerListCenter*>(
          library.Factory()(IID_IServerListCenter, VER_IServerListCenter));
    }
  }
  ~Center() {
    if (center_ != nullptr) center_->Release();
  }
  IServerListCenter* operator->() const { return center_; }
  IServerListCenter& operator*() const { return *center_; }

 private:
  IServerListCenter* center_ = nullptr;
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

inline tagDataBaseInfo PostgresInfo(const dbtest::PostgresServer& server, const dbtest::PostgresLogin& login) {
  tagDataBaseInfo info{};
  info.DataBasePort = server.Port();
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(&info.DataBaseAddr, loopback, sizeof loopback);
  records::CopyText(info.ConnectText3, sizeof info.ConnectText3, login.database.c_str());
  records::CopyText(info.ConnectText1, sizeof info.ConnectText1, login.user.c_str());
  records::CopyText(info.ConnectText2, sizeof info.ConnectText2, login.password.c_str());
  return info;
}

// Every kind shows the total of its listed servers, and every region lists exactly the
// servers whose kind it offers.
inline void ExpectTotalsAndPlacement(IServerListCenter& center) {
  std::map<uint16_t, uint32_t> totals;
  std::map<uint16_t, std::set<uint32_t>> serversOfKind;
  EnumPosition cursor = nullptr;
  do {
    const tagGameServerItem* server = center.EnumGameServer(cursor);
    if (server == nullptr) break;
    totals[server->GameServer.KindID] += server->GameServer.OnlineCount;
    serversOfKind[server->GameServer.KindID].insert(
        uint32_t(server->GameServer.ServerID) << 16 | server->GameServer.KindID);
  } while (cursor != nullptr);
  cursor = nullptr;
  do {
    const tagGameKindItem* kind = center.EnumGameKind(cursor);
    if (kind == nullptr) break;
    EXPECT_EQ(kind->GameKind.OnlineCount, totals[kind->GameKind.KindID]) << kind->GameKind.KindID;
  } while (cursor != nullptr);
  cursor = nullptr;
  do {
    CRegionInfo* region = center.EnumRegion(cursor);
    if (region == nullptr) break;
    std::set<uint32_t> expected, listed;
    EnumPosition inner = nullptr;
    do {
      const tagGameKindItem* kind = region->EnumGameKind(inner);
      if (kind == nullptr) break;
      const auto& servers = serversOfKind[kind->GameKind.KindID];
      expected.insert(servers.begin(), servers.end());
    } while (inner != nullptr);
    inner = nullptr;
    do {
      const tagGameServerItem* server = region->EnumGameServer(inner);
      if (server == nullptr) break;
      listed.insert(uint32_t(server->GameServer.ServerID) << 16 | server->GameServer.KindID);
    } while (inner != nullptr);
    EXPECT_EQ(listed.size(), region->GetGameServerCount());
    EXPECT_EQ(listed, expected) << "region " << region->GetRegionInfo()->RegionID;
  } while (cursor != nullptr);
}

}  // namespace hostload

#endif  // SERVERLISTCENTER_TESTS_HOSTLOAD_H
