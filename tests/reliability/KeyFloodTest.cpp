// Keys chosen to flood the keyed maps, through the shipped list center and the real
// database component: bought rooms loaded from SQLite, and game servers registered,
// searched and removed through the interface, all of them in one bucket and with the same
// top bits of the fixed hash by which the maps' bucket tables once placed keys (see
// support/FloodKeys.h). Each must cost about what as many ordinary keys cost: the time of
// the flood is compared with the ordinary keys' time measured beside it, taking the best
// of a few tries of each so that a busy machine does not decide the outcome.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/FloodKeys.h"
#include "support/HostLoad.h"
#include "support/LargeCatalogue.h"

namespace {

// A flood costs this many times the ordinary keys' time at most. Its keys all sit in one
// bucket's table, whose lookups pass through more memory (and a seeded hash) than the
// heads at which most lookups of ordinary keys end: here a flood's search or delete
// costs two to three times an ordinary one, a load about the same, never in proportion
// to the flood's size. Before the tables were seeded, the floods below cost from 60 to
// over 1,000 times as much.
constexpr double kMostTimes = 5.0;
constexpr int kTries = 5;

template <class Work>
double Seconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The center's bought rooms are a map of 17 buckets.
TEST(KeyFlood, BoughtRoomsChosenToFloodLoadInTheTimeOfOrdinaryOnes) {
  constexpr uint32_t kRooms = 40000;
  const std::vector<uint32_t> keys[2] = {flood::OrdinaryKeys(kRooms),
                                         flood::FloodKeys(17, 3, kRooms)};
  const char* const files[2] = {"ordinary.db", "flood.db"};
  dbtest::TempDirectory directory;
  hostload::InDirectory inDirectory(directory.Path());
  dbtest::CatalogueSizes sizes;
  sizes.stations = sizes.rooms = sizes.regions = sizes.lobbies = sizes.servers = 0;
  for (int which : {0, 1}) {
    dbtest::CreateSqliteDatabase(files[which], {dbtest::ReadCatalogueFile("schema.sql"),
                                                dbtest::ReadCatalogueFile("sqlite/procedures.sql"),
                                                dbtest::LargeCatalogue(sizes).InsertSql(),
                                                flood::BoughtRoomRows(keys[which])});
  }
  double load[2] = {1e9, 1e9}, search[2] = {1e9, 1e9};
  for (int attempt = 0; attempt < kTries; ++attempt) {
    for (int which : {0, 1}) {
      hostload::Center center;
      ASSERT_NE(center.get(), nullptr);
      const tagDataBaseInfo info = hostload::SqliteInfo(files[which]);
      bool loaded = false;
      load[which] = std::min(load[which], Seconds([&] { loaded = center->LoadServerList(&info); }));
      ASSERT_TRUE(loaded) << files[which];
      ASSERT_EQ(center->GetUserBuyRoomCount(), kRooms) << files[which];
      uint32_t found = 0;
      search[which] = std::min(search[which], Seconds([&] {
                                 for (uint32_t key : keys[which]) {
                                   found += center->IsUserBuyRoomOverdue(key & 0xFFFF, key >> 16);
                                 }
                               }));
      ASSERT_EQ(found, kRooms) << files[which];
    }
  }
  std::printf("%u bought rooms: load %.3f s ordinary, %.3f s flooding; %.1f ns a lookup, %.1f ns\n",
              kRooms, load[0], load[1], search[0] / kRooms * 1e9, search[1] / kRooms * 1e9);
  EXPECT_LE(load[1], kMostTimes * load[0]);
  EXPECT_LE(search[1], kMostTimes * search[0]);
}

// The center's game servers are a map of 4,999 buckets, whose keys come from the host
// (and so, through a service, from the network). Each try registers every server,
// searches each twice and deletes every one, ten times over in the same center, as
// servers come and go.
TEST(KeyFlood, GameServersChosenToFloodRegisterInTheTimeOfOrdinaryOnes) {
  constexpr uint32_t kServers = 12000;
  constexpr int kRounds = 10, kSearches = 2;
  const std::vector<uint32_t> keys[2] = {flood::OrdinaryKeys(kServers),
                                         flood::FloodKeys(4999, 3, kServers)};
  hostload::Center centers[2];
  double insert[2] = {1e9, 1e9}, search[2] = {1e9, 1e9}, remove[2] = {1e9, 1e9};
  for (int attempt = 0; attempt < kTries; ++attempt) {
    for (int which : {0, 1}) {
      IServerListCenter& center = *centers[which];
      double took[3] = {0, 0, 0};
      uint32_t done[3] = {0, 0, 0};
      for (int round = 0; round < kRounds; ++round) {
        took[0] += Seconds([&] {
          for (uint32_t key : keys[which]) {
            const tagGameServer server = records::Server(key & 0xFFFF, key >> 16);
            done[0] += center.InsertGameServer(&server);
          }
        });
        took[1] += Seconds([&] {
          for (int pass = 0; pass < kSearches; ++pass) {
            for (uint32_t key : keys[which]) {
              done[1] += center.SearchGameServer(key & 0xFFFF, key >> 16) != nullptr;
            }
          }
        });
        took[2] += Seconds([&] {
          for (uint32_t key : keys[which])
            done[2] += center.DeleteGameServer(key & 0xFFFF, key >> 16);
        });
      }
      ASSERT_EQ(done[0], kRounds * kServers);
      ASSERT_EQ(done[1], kRounds * kSearches * kServers);
      ASSERT_EQ(done[2], kRounds * kServers);
      insert[which] = std::min(insert[which], took[0] / (kRounds * kServers));
      search[which] = std::min(search[which], took[1] / (kRounds * kSearches * kServers));
      remove[which] = std::min(remove[which], took[2] / (kRounds * kServers));
    }
  }
  std::printf(
      "%u game servers, ordinary and flooding, per server: insert %.1f and %.1f ns, search "
      "%.1f and %.1f ns, delete %.1f and %.1f ns\n",
      kServers, insert[0] * 1e9, insert[1] * 1e9, search[0] * 1e9, search[1] * 1e9, remove[0] * 1e9,
      remove[1] * 1e9);
  EXPECT_LE(insert[1], kMostTimes * insert[0]);
  EXPECT_LE(search[1], kMostTimes * search[0]);
  EXPECT_LE(remove[1], kMostTimes * remove[0]);
}

}  // namespace
