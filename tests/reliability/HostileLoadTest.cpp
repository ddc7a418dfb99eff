// Hostile input to a load, through the shipped list center and the real database
// component: corrupted SQLite files, damaged write-ahead logs, hostile views and
// PostgreSQL functions, peers that are no database server, two centers loading in two
// threads, many loads in one process, and loads short of memory. The large inputs are made here
// from the sample catalogue with a fixed seed, so a run is the same everywhere.
//
// What every load must do, whatever it is given: come back within a bounded time, answer
// true or false, send at most one trace line (at level 2, of bounded length), and leave
// the center able to load a sound catalogue right afterwards; and write nothing to the
// host's standard error. Each test prints how its
// loads ended; SLC_HOSTILE_SCALE multiplies the generated counts.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/AllocationControl.h"
#include "support/CatalogueDump.h"
#include "support/CatalogueProcedures.h"
#include "support/HostLoad.h"
#include "support/HostileCatalogue.h"
#include "support/Loads.h"
#include "support/ProcessMemory.h"
#include "support/TraceRecorder.h"

namespace {

using namespace hostload;
using hostile::HostileCatalogue;
using hostile::PostgresProcedure;
using hostile::QueryTimeout;
using hostile::Replaced;

// The sample's list sizes, as a sound load gives them.
constexpr uint32_t kSampleKinds = 12, kSampleLobbys = 3;

// The longest a trace line may be: the component's bound on an error text, with room
// for GBK's own bytes.
constexpr size_t kLongestLine = 2100;

size_t Scaled(size_t count) {
  const char* text = std::getenv("SLC_HOSTILE_SCALE");
  long scale = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
  return count * static_cast<size_t>(scale > 0 ? scale : 1);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// How the loads of one run ended, and the checks every hostile load must pass.
class Outcomes {
 public:
  explicit Outcomes(const char* run) : run_(run) {}
  ~Outcomes() {
    std::printf(
        "%s: %zu loads, %zu loaded, %zu ended by a database error, %zu refused at connect\n", run_,
        loaded_ + failed_ + refused_, loaded_, failed_, refused_);
  }

  // Loads info into center and checks the load's bounds; what caseName says is in the
  // failure messages. When traced is given, the load must end with a trace line that
  // holds it. Returns whether the load succeeded.
  bool Load(IServerListCenter& center, tagDataBaseInfo& info, const std::string& caseName,
            std::chrono::seconds within = std::chrono::seconds(30), const char* traced = nullptr) {
    SCOPED_TRACE(caseName);
    TraceRecorder sink;
    center.SetTraceSink(&sink);
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = center.LoadServerList(&info);
    EXPECT_LT(std::chrono::steady_clock::now() - start, within);
    center.SetTraceSink(nullptr);
    if (traced != nullptr) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(sink.lines.size(), 1u);
      if (!sink.lines.empty()) {
        EXPECT_NE(sink.lines[0].first.find(traced), std::string::npos) << sink.lines[0].first;
      }
    }
    if (loaded) {
      ++loaded_;
      EXPECT_TRUE(sink.lines.empty());
    } else if (sink.lines.empty()) {
      ++refused_;
    } else {
      ++failed_;
      EXPECT_EQ(sink.lines.size(), 1u);
      EXPECT_EQ(sink.lines[0].second, 2u);
      EXPECT_LT(sink.lines[0].first.size(), kLongestLine) << sink.lines[0].first.substr(0, 300);
    }
    return loaded;
  }

  size_t Loaded() const { return loaded_; }
  size_t Failed() const { return failed_; }

 private:
  const char* run_;
  size_t loaded_ = 0, failed_ = 0, refused_ = 0;
};

// The same center loads the sound sample afterwards, in full.
void ExpectASoundLoad(IServerListCenter& center, const dbtest::TempDirectory& directory) {
  const std::string file = directory.File("sound.db");
  dbtest::CreateSqliteCatalogue(file);
  InDirectory inside(directory.Path());
  tagDataBaseInfo info = SqliteInfo("sound.db");
  ASSERT_TRUE(Loads(center, info));
  EXPECT_EQ(center.GetGameKindCount(), kSampleKinds);
  EXPECT_EQ(center.GetLobbysCount(), kSampleLobbys);
}

// One way of damaging a file's bytes, chosen and placed by random.
std::string Damaged(std::string bytes, std::mt19937& random, size_t pageSize, size_t from = 0) {
  auto below = [&random](size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  const size_t span = bytes.size() - from;
  const size_t pages = span / pageSize;
  switch (below(6)) {
    case 0:  // a few bytes flipped anywhere
      for (size_t n = 1 + below(16); n > 0; --n) bytes[from + below(span)] ^= char(1 + below(255));
      break;
    case 1:  // one page of noise
      if (pages > 0) {
        size_t page = from + below(pages) * pageSize;
        for (size_t i = 0; i < pageSize; ++i) bytes[page + i] = char(below(256));
      }
      break;
    case 2:  // cut short
      bytes.resize(from + below(span));
      break;
    case 3:  // one page zeroed
      if (pages > 0) bytes.replace(from + below(pages) * pageSize, pageSize, pageSize, '\0');
      break;
    case 4:  // the header's bytes changed
      for (size_t n = 1 + below(4); n > 0; --n)
        bytes[from + below(std::min<size_t>(100, span))] = char(below(256));
      break;
    default:  // one page copied over another
      if (pages > 1) {
        std::string page = bytes.substr(from + below(pages) * pageSize, pageSize);
        bytes.replace(from + below(pages) * pageSize, pageSize, page);
      }
      break;
  }
  return bytes;
}

constexpr size_t kPageSize = 4096;

TEST(HostileLoads, CorruptedSqliteFilesLoadOrFailWithOneBoundedTraceLine) {
  const QueryTimeout limit("2");  // a corrupted tree may loop
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
  const std::string sample = ReadBytes(directory.File("sample.db"));
  ASSERT_GT(sample.size(), 2 * kPageSize);
  std::mt19937 random(20261224);
  Center center;
  {
    Outcomes outcomes("corrupted SQLite files");
    InDirectory inside(directory.Path());
    const size_t files = Scaled(380);
    for (size_t i = 0; i < files; ++i) {
      WriteBytes(directory.File("corrupt.db"), Damaged(sample, random, kPageSize));
      tagDataBaseInfo info = SqliteInfo("corrupt.db");
      outcomes.Load(*center, info, "file " + std::to_string(i));
    }
    EXPECT_GT(outcomes.Failed(), 0u) << "no damage was noticed: the files were not damaged";
  }
  ExpectASoundLoad(*center, directory);
}

// A catalogue in WAL mode whose changes are still in its -wal file: the bytes of the
// database file and of the log, taken while the writer still holds them.
struct WalCatalogue {
  std::string database, wal;
};

WalCatalogue MakeWalCatalogue(const dbtest::TempDirectory& directory) {
  const std::string file = directory.File("wal.db");
  dbtest::CreateSqliteCatalogue(file);
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const char* sql =
      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
      "UPDATE GameKindInfo SET KindName = KindName || ' (new)';"
      "INSERT INTO GameKindInfo (TypeID, KindID, SortID, MaxVersion, KindName, ProcessName, "
      "Disabled) VALUES (1, 999, 999, 1, 'from the log', 'log.exe', 0);"
      "DELETE FROM LobbysInfo WHERE LobbysID = (SELECT min(LobbysID) FROM LobbysInfo);";
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  WalCatalogue catalogue{ReadBytes(file), ReadBytes(file + "-wal")};
  sqlite3_close(db);
  return catalogue;
}

TEST(HostileLoads, DamagedWriteAheadLogsLoadOrFailWithOneBoundedTraceLine) {
  const QueryTimeout limit("2");
  dbtest::TempDirectory directory;
  const WalCatalogue catalogue = MakeWalCatalogue(directory);
  ASSERT_GT(catalogue.wal.size(), 32u + kPageSize);
  std::mt19937 random(20261225);
  Center center;
  {
    Outcomes outcomes("damaged -wal files");
    InDirectory inside(directory.Path());
    // The log as it was written loads, with its changes.
    WriteBytes("damaged.db", catalogue.database);
    WriteBytes("damaged.db-wal", catalogue.wal);
    tagDataBaseInfo info = SqliteInfo("damaged.db");
    ASSERT_TRUE(outcomes.Load(*center, info, "the undamaged log"));
    ASSERT_NE(center->SearchGameKind(999), nullptr) << "the log's changes were not read";
    const size_t logs = Scaled(120);
    for (size_t i = 0; i < logs; ++i) {
      WriteBytes("damaged.db", catalogue.database);
      // The log's 32-byte header, then frames of a 24-byte header and a page each.
      WriteBytes("damaged.db-wal", Damaged(catalogue.wal, random, 24 + kPageSize, 32 * (i % 2)));
      std::remove("damaged.db-shm");
      outcomes.Load(*center, info, "log " + std::to_string(i));
    }
  }
  ExpectASoundLoad(*center, directory);
}

// A hostile definition of an SQLite view: the select list for a procedure's columns.
struct HostileView {
  const char* what;
  std::string (*select)(const dbtest::ProcedureSpec& procedure);
};

std::string EachColumn(const dbtest::ProcedureSpec& procedure, const std::string& integer,
                       const std::string& text) {
  std::string list;
  for (const dbtest::ColumnSpec& column : procedure.columns) {
    bool isText =
        column.reader == dbtest::Reader::Text32 || column.reader == dbtest::Reader::Text64;
    list += (list.empty() ? "" : ", ") + (isText ? text : integer);
  }
  return list;
}

const HostileView kHostileViews[] = {
    {"no rows",
     [](const dbtest::ProcedureSpec& p) {
       return "SELECT " + EachColumn(p, "1", "'t'") + " WHERE 0";
     }},
    {"every value NULL",
     [](const dbtest::ProcedureSpec& p) { return "SELECT " + EachColumn(p, "NULL", "NULL"); }},
    {"reals",
     [](const dbtest::ProcedureSpec& p) { return "SELECT " + EachColumn(p, "1.5", "2.5"); }},
    {"blobs",
     [](const dbtest::ProcedureSpec& p) {
       return "SELECT " + EachColumn(p, "X'00FF'", "X'00FF'");
     }},
    {"the largest integer",
     [](const dbtest::ProcedureSpec& p) {
       return "SELECT " + EachColumn(p, "9223372036854775807", "9223372036854775807");
     }},
    {"the smallest integer",
     [](const dbtest::ProcedureSpec& p) {
       return "SELECT " + EachColumn(p, "-9223372036854775808", "'t'");
     }},
    {"texts of 1 MB with NUL bytes",
     [](const dbtest::ProcedureSpec& p) {
       return "SELECT " + EachColumn(p, "1", "char(0) || hex(zeroblob(500000))");
     }},
    {"50,000 rows of one key",
     [](const dbtest::ProcedureSpec& p) {
       return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999) "
              "SELECT " +
              EachColumn(p, "1", "'t'") + " FROM n";
     }},
    {"a table that is not there",
     [](const dbtest::ProcedureSpec& p) {
       return "SELECT " + EachColumn(p, "x", "x") + " FROM NoSuchTable";
     }},
    {"a query that never ends",
     [](const dbtest::ProcedureSpec& p) {
       return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n) SELECT " +
              EachColumn(p, "count(*)", "'t'") + " FROM n";
     }},
};

std::string ColumnNames(const dbtest::ProcedureSpec& procedure) {
  std::string names;
  for (const dbtest::ColumnSpec& column : procedure.columns)
    names += (names.empty() ? "" : ", ") + std::string(column.name);
  return names;
}

TEST(HostileLoads, HostileViewsLoadOrFailWithOneBoundedTraceLine) {
  const QueryTimeout limit("1");
  Center center;
  dbtest::TempDirectory scratch;
  {
    Outcomes outcomes("hostile SQLite views");
    for (const dbtest::ProcedureSpec& procedure : dbtest::Procedures()) {
      // Columns named otherwise than the loaders ask, and a result with none of them.
      std::vector<std::pair<std::string, std::string>> definitions = {
          {"other column names",
           "AS SELECT " + EachColumn(procedure, "1 AS Other", "'t' AS Other")},
          {"the first column twice", "(" + ColumnNames(procedure) + ", " +
                                         procedure.columns[0].name + ") AS SELECT " +
                                         EachColumn(procedure, "1", "'t'") + ", 2"},
      };
      for (const HostileView& view : kHostileViews) {
        definitions.emplace_back(view.what,
                                 "(" + ColumnNames(procedure) + ") AS " + view.select(procedure));
      }
      for (const auto& definition : definitions) {
        HostileCatalogue catalogue(true, "", Replaced(procedure.name, definition.second));
        InDirectory inside(catalogue.directory.Path());
        outcomes.Load(*center, catalogue.info,
                      std::string(procedure.name) + ": " + definition.first);
      }
    }
  }
  ExpectASoundLoad(*center, scratch);
}

const char* const kKindColumns =
    "\"TypeID\" integer, \"KindID\" integer, \"SortID\" integer, \"MaxVersion\" bigint, "
    "\"KindName\" text, \"ProcessName\" text";

TEST(HostileLoads, HostilePostgresFunctionsLoadOrFailWithOneBoundedTraceLine) {
  const QueryTimeout limit("1");
  const char* kind = "GSP_GP_LoadKindInfo";
  const struct {
    const char* what;
    std::string sql;
  } cases[] = {
      {"sleeps",
       PostgresProcedure(kind, kKindColumns, "sql",
                         "SELECT 1, 1, 1, 0::bigint, 'k', 'p' FROM (SELECT pg_sleep(600)) AS p")},
      {"loops",
       PostgresProcedure(kind, kKindColumns, "plpgsql", "BEGIN LOOP PERFORM 1; END LOOP; END")},
      {"raises an error", PostgresProcedure(kind, kKindColumns, "plpgsql",
                                            "BEGIN RAISE EXCEPTION 'no kinds today'; END")},
      {"raises an error of 10 MB",
       PostgresProcedure(kind, kKindColumns, "plpgsql",
                         "BEGIN RAISE EXCEPTION '%', repeat(E'z\\n', 5000000); END")},
      {"fails after 1,000 rows", PostgresProcedure(kind, kKindColumns, "sql",
                                                   "SELECT 1, i, 1, (1 / (1000 - i))::bigint, 'k', "
                                                   "'p' FROM generate_series(1, 2000) AS i")},
      {"sends 20,000 notices first",
       PostgresProcedure(kind, kKindColumns, "plpgsql",
                         "BEGIN FOR i IN 1..20000 LOOP RAISE NOTICE 'notice %', i; END LOOP; "
                         "RETURN QUERY SELECT 1, 1, 1, 0::bigint, 'k'::text, 'p'::text; END")},
      {"returns booleans",
       PostgresProcedure(kind,
                         "\"TypeID\" boolean, \"KindID\" boolean, \"SortID\" boolean, "
                         "\"MaxVersion\" boolean, \"KindName\" boolean, \"ProcessName\" boolean",
                         "sql", "SELECT true, true, false, true, false, true")},
      {"returns numerics of 1,000 digits",
       PostgresProcedure(kind,
                         "\"TypeID\" numeric, \"KindID\" numeric, \"SortID\" numeric, "
                         "\"MaxVersion\" numeric, \"KindName\" numeric, \"ProcessName\" numeric",
                         "sql", "SELECT 10::numeric ^ 999, 1, 1, 1, 1, 1")},
      {"returns reals",
       PostgresProcedure(kind,
                         "\"TypeID\" float8, \"KindID\" float8, \"SortID\" float8, \"MaxVersion\" "
                         "float8, \"KindName\" float8, \"ProcessName\" float8",
                         "sql", "SELECT 1.5, 'NaN'::float8, 'Infinity'::float8, 1e300, 2.5, 3.5")},
      {"returns bytes and arrays",
       PostgresProcedure(
           kind,
           "\"TypeID\" bytea, \"KindID\" integer[], \"SortID\" json, \"MaxVersion\" bigint, "
           "\"KindName\" bytea, \"ProcessName\" integer[]",
           "sql",
           "SELECT '\\x00ff'::bytea, ARRAY[1,2], '{}'::json, 1::bigint, '\\x00'::bytea, ARRAY[3]")},
      {"returns 200,000 rows of one key",
       PostgresProcedure(kind, kKindColumns, "sql",
                         "SELECT 1, 7, 1, 0::bigint, 'k', 'p' FROM generate_series(1, 200000)")},
      {"tries to write",
       PostgresProcedure(kind, kKindColumns, "sql",
                         "INSERT INTO GameTypeInfo (TypeID, SortID, TypeName, Disabled) VALUES "
                         "(900, 1, 'w', 0) RETURNING 1, 1, 1, 0::bigint, 'k'::text, 'p'::text")},
      {"ends its own session", PostgresProcedure(kind, kKindColumns, "sql",
                                                 "SELECT 1, 1, 1, 0::bigint, 'k', 'p' FROM (SELECT "
                                                 "pg_terminate_backend(pg_backend_pid())) AS t")},
      {"returns no columns the loader reads",
       PostgresProcedure(kind, "\"Other\" integer", "sql", "SELECT 1")},
  };
  Center center;
  dbtest::TempDirectory scratch;
  {
    Outcomes outcomes("hostile PostgreSQL functions");
    int database = 0;
    for (const auto& c : cases) {
      HostileCatalogue catalogue(false, "hostile_" + std::to_string(database++), c.sql);
      // The server's notices are not the host's business: nothing reaches its stderr.
      ::testing::internal::CaptureStderr();
      outcomes.Load(*center, catalogue.info, c.what);
      const std::string written = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(written.empty()) << c.what << ": " << written.substr(0, 200);
    }
  }
  ExpectASoundLoad(*center, scratch);
}

// A peer on 127.0.0.1 that is no database server: it accepts each connection and then
// does what its behaviour says, until it is destroyed.
class FakeServer {
 public:
  enum class Behaviour { Silent, Closes, Garbage, HangsAfterLogin };

  explicit FakeServer(Behaviour behaviour) : behaviour_(behaviour) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (int peer : peers_) ::close(peer);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    while (!stopping_) {
      int peer = ::accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      peers_.push_back(peer);
      Answer(peer);
    }
  }

  // Reads one message of the client (or an SSL request) and answers it as behaviour says.
  void Answer(int peer) {
    char buffer[4096];
    switch (behaviour_) {
      case Behaviour::Silent: return;
      case Behaviour::Closes:
        ::close(peer);
        peers_.pop_back();
        return;
      case Behaviour::Garbage: {
        if (::recv(peer, buffer, sizeof buffer, 0) <= 0) return;
        const char noise[] = "HTTP/1.1 400 Bad Request\r\n\r\n\x01\x02\x03 not a database";
        (void)::send(peer, noise, sizeof noise, MSG_NOSIGNAL);
        return;
      }
      case Behaviour::HangsAfterLogin: {
        // An SSL request (8 bytes) is refused with 'N'; the startup message is answered
        // with "authenticated" and "ready for a query"; the query is never answered.
        for (;;) {
          ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
          if (got <= 0) return;
          if (got == 8 && buffer[4] == 0x04 && buffer[5] == (char)0xD2) {
            (void)::send(peer, "N", 1, MSG_NOSIGNAL);
            continue;
          }
          const char ready[] = {'R', 0, 0, 0, 8, 0, 0, 0, 0, 'Z', 0, 0, 0, 5, 'I'};
          (void)::send(peer, ready, sizeof ready, MSG_NOSIGNAL);
          return;
        }
      }
    }
  }

  const Behaviour behaviour_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> peers_;  // kept open until the end, so that the client waits
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(HostileLoads, APeerThatIsNoDatabaseServerEndsTheLoadInBoundedTime) {
  const QueryTimeout limit("1");
  const struct {
    const char* what;
    FakeServer::Behaviour behaviour;
    const char* traced;  // what the load's trace line says; null: the connection is refused
  } cases[] = {
      {"a peer that never answers", FakeServer::Behaviour::Silent, nullptr},
      {"a peer that hangs up", FakeServer::Behaviour::Closes, nullptr},
      {"a peer that answers garbage", FakeServer::Behaviour::Garbage, nullptr},
      {"a peer that lets the login in and never answers a query",
       FakeServer::Behaviour::HangsAfterLogin, "procedure \"GSP_GP_LoadTypeInfo\" ran out of time"},
  };
  Center center;
  dbtest::TempDirectory scratch;
  {
    Outcomes outcomes("peers that are no database server");
    for (const auto& c : cases) {
      FakeServer server(c.behaviour);
      tagDataBaseInfo info{};
      info.DataBasePort = server.Port();
      const uint8_t loopback[4] = {127, 0, 0, 1};
      std::memcpy(&info.DataBaseAddr, loopback, sizeof loopback);
      records::CopyText(info.ConnectText3, sizeof info.ConnectText3, "catalogue");
      records::CopyText(info.ConnectText1, sizeof info.ConnectText1, "reader");
      records::CopyText(info.ConnectText2, sizeof info.ConnectText2, "secret");
      outcomes.Load(*center, info, c.what, std::chrono::seconds(15), c.traced);
    }
    EXPECT_EQ(outcomes.Loaded(), 0u);
  }
  ExpectASoundLoad(*center, scratch);
}

TEST(HostileLoads, TwoCentersLoadInTwoThreadsAtOnce) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("shared.db"));
  dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
  const dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, "two_threads");
  InDirectory inside(directory.Path());
  const size_t loads = Scaled(20);
  auto loadMany = [&](bool startWithSqlite, std::atomic<size_t>& good) {
    Center center;
    for (size_t i = 0; i < loads; ++i) {
      tagDataBaseInfo info =
          (i % 2 == 0) == startWithSqlite ? SqliteInfo("shared.db") : PostgresInfo(server, login);
      if (center->LoadServerList(&info) && center->GetGameKindCount() == kSampleKinds &&
          center->GetLobbysCount() == kSampleLobbys) {
        ++good;
      }
    }
  };
  std::atomic<size_t> goodA{0}, goodB{0};
  std::thread a(loadMany, true, std::ref(goodA));
  std::thread b(loadMany, false, std::ref(goodB));
  a.join();
  b.join();
  EXPECT_EQ(goodA.load(), loads);
  EXPECT_EQ(goodB.load(), loads);
  std::printf("two centers in two threads: %zu + %zu sound loads of %zu each\n", goodA.load(),
              goodB.load(), loads);
}

TEST(HostileLoads, ManyLoadsInOneProcessHoldNoMoreMemory) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("again.db"));
  InDirectory inside(directory.Path());
  const char* text = std::getenv("SLC_HOSTILE_LOADS");
  const size_t loads = text != nullptr ? std::strtoul(text, nullptr, 10) : 500;
  const size_t warmUp = loads / 10;
  Center center;
  tagDataBaseInfo info = SqliteInfo("again.db");
  uint64_t afterWarmUp = 0;
  int64_t liveAfterWarmUp = 0;
  size_t good = 0;
  for (size_t i = 0; i < loads; ++i) {
    if (i == warmUp) {
      afterWarmUp = process_memory::ResidentBytes();
      liveAfterWarmUp = alloc_control::LiveAllocations();
    }
    if (center->LoadServerList(&info) && center->GetGameKindCount() == kSampleKinds) ++good;
  }
  const uint64_t atEnd = process_memory::ResidentBytes();
  EXPECT_EQ(good, loads);
  EXPECT_EQ(alloc_control::LiveAllocations(), liveAfterWarmUp);
  const double mib = 1024.0 * 1024.0;
  std::printf("%zu loads in one process: resident %.2f MiB after %zu, %.2f MiB at the end\n", loads,
              afterWarmUp / mib, warmUp, atEnd / mib);
#if !defined(SLC_SANITIZED)
  // A sanitizer holds freed memory back for a while, resident; the allocations above are
  // the measure there.
  EXPECT_LT(atEnd, afterWarmUp + 4 * 1024 * 1024);
#endif
}

// A host reloading a catalogue under a limit on the size of one allocation: the
// load's largest table cannot be made. The load throws before it empties anything.
TEST(HostileLoads, ALoadWithoutRoomForItsTablesLeavesTheCatalogueAsItWas) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
  InDirectory inside(directory.Path());
  tagDataBaseInfo info = SqliteInfo("sample.db");
  Center center;
  ASSERT_TRUE(Loads(*center, info));
  const std::vector<std::string> before = dbtest::DumpCatalogue(*center);
  alloc_control::FailAllocationsAbove(256 * 1024);
  EXPECT_THROW(center->LoadServerList(&info), std::bad_alloc);
  const bool failed = alloc_control::FailureHappened();
  alloc_control::FailAllocationsAbove(0);
  EXPECT_TRUE(failed);
  EXPECT_EQ(dbtest::DumpCatalogue(*center), before);
  EXPECT_TRUE(Loads(*center, info));
  EXPECT_EQ(dbtest::DumpCatalogue(*center), before);
}

// Every allocation of a reload failed in turn: the load answers, or throws
// std::bad_alloc, and the next load is whole; nothing is left allocated.
TEST(HostileLoads, EveryAllocationOfALoadFailedInTurn) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
  InDirectory inside(directory.Path());
  tagDataBaseInfo info = SqliteInfo("sample.db");
  Center center;
  ASSERT_TRUE(Loads(*center, info));
  const std::vector<std::string> sound = dbtest::DumpCatalogue(*center);
  // A reload makes what only a reload needs (its first one, the stores' spare slots).
  ASSERT_TRUE(Loads(*center, info));
  size_t loaded = 0, refused = 0, thrown = 0;
  std::vector<std::pair<uint64_t, int64_t>> grown;  // failed allocation, live ones gained
  grown.reserve(100000);
  const int64_t live = alloc_control::LiveAllocations();
  const uint64_t points = alloc_control::ForEachAllocationFailure(
      [&] {
        try {
          (center->LoadServerList(&info) ? loaded : refused) += 1;
        } catch (const std::bad_alloc&) {
          ++thrown;
        }
      },
      [&](uint64_t failedAt) {
        const bool reloaded = center->LoadServerList(&info);
        // Counted before anything of the check allocates (a failed check does).
        const int64_t gained = alloc_control::LiveAllocations() - live;
        if (gained != 0 && grown.size() < grown.capacity()) grown.emplace_back(failedAt, gained);
        ASSERT_TRUE(reloaded) << "after allocation " << failedAt << " failed";
        EXPECT_EQ(dbtest::DumpCatalogue(*center), sound) << "after allocation " << failedAt;
      });
  for (const auto& [failedAt, gained] : grown) {
    ADD_FAILURE() << "after allocation " << failedAt << " failed, " << gained
                  << " more allocations are live";
  }
  std::printf(
      "a reload of the sample, each of its %llu allocations failed in turn: %zu loaded, "
      "%zu answered false, %zu threw std::bad_alloc\n",
      static_cast<unsigned long long>(points), loaded - 1, refused, thrown);
  EXPECT_GT(points, 0u);
}

}  // namespace
