// Connecting: the factory's grant rule, the SQLite file (opened read-only, never made,
// always a regular file), and PostgreSQL logins (refused, wrong password, read-only sessions).
// A failed Connect answers false; the reason comes back with the next Execute, and no
// password is ever part of it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "EngineFixture.h"
#if defined(SLC_TEST_POSTGRESQL)
#include "support/PostgresServer.h"
#endif
#if defined(SLC_TEST_ODBC)
#include "LoopbackPeers.h"
#include "support/OdbcDriver.h"
#endif
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace dbtest {
namespace {

// The error that Execute raises on a component whose Connect failed.
std::string NotConnectedError(IDataBase* db) {
  return ErrorText([&] {
    db->SetProcedure("GSP_GP_LoadTypeInfo");
    db->Execute(true);
  });
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

#if defined(SLC_TEST_POSTGRESQL)
// On a session of the read-only test catalogue: the writing procedure is refused as
// read-only, it changed nothing, and the connection still serves.
void ExpectTheWriteRefused(IDataBase* db) {
  db->SetProcedure("T_Write");
  std::string error = ErrorText([&] { db->Execute(true); });
  EXPECT_TRUE(Contains(error, "read-only")) << error;
  EXPECT_TRUE(Contains(error, "procedure \"T_Write\"")) << error;
  EXPECT_NO_THROW(
      SharedPostgresServer().Execute("connection_test",
                                     "DO $$ BEGIN IF (SELECT count(*) FROM Written) <> 0 THEN "
                                     "RAISE EXCEPTION 'the procedure wrote'; END IF; END $$"));
  db->SetProcedure("T_One");
  EXPECT_EQ(ErrorText([&] { db->Execute(true); }), "<no error>");
}
#endif

TEST(DataBaseFactory, GrantsIDataBaseByIdentifierAndVersion) {
  ComponentLibrary library(SLC_CORVATH_PATH, DATABASE_FACTORY_NAME);
  ASSERT_NE(library.Factory(), nullptr);
  const GUID other = {0x9E962173, 0x2A9F, 0x4EBD, {0x8E, 0x98, 0x40, 0xE9, 0x96, 0x57, 0x24, 0xFC}};
  const struct {
    const GUID* id;
    uint32_t version;
    bool granted;
  } cases[] = {
      {&IID_IDataBase, 0x01010100, true},  {&IID_IDataBase, 0x01010000, true},
      {&IID_IDataBase, 0x010101FF, true},  {&IID_IDataBase, 0x01010200, false},
      {&IID_IDataBase, 0x01020100, false}, {&IID_IDataBase, 0x02010100, false},
      {&IID_IUnknownEx, 0x01010100, true}, {&other, 0x01010100, false},
  };
  for (const auto& c : cases) {
    void* made = library.Factory()(*c.id, c.version);
    EXPECT_EQ(made != nullptr, c.granted) << std::hex << c.version;
    if (made == nullptr) continue;
    auto* unknown = static_cast<IUnknownEx*>(made);
    EXPECT_TRUE(unknown->IsValid());
    void* database = unknown->QueryInterface(IID_IDataBase, VER_IDataBase);
    EXPECT_NE(database, nullptr);
    EXPECT_EQ(unknown->QueryInterface(other, VER_IDataBase), nullptr);
    EXPECT_TRUE(unknown->Release());
  }
}

class SqliteConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_ = directory_.File("catalogue.db");
    CreateSqliteCatalogue(catalogue_);
  }
  bool Connect(const std::string& file) {
    db_->SetConnection("", 0, file.c_str(), "", "");
    return db_->Connect();
  }

  TempDirectory directory_;
  std::string catalogue_;
  Component db_;
};

TEST_F(SqliteConnection, OnlyAnExistingDatabaseFileConnects) {
  std::string notADatabase = directory_.File("notes.txt");
  std::ofstream(notADatabase) << "this is not a database\n";
  const struct {
    std::string file;
    const char* why;
  } cases[] = {
      {directory_.File("missing.db"), "a missing file"},
      {"", "no file at all"},
      {":memory:", "SQLite's name for a fresh database"},
      {"file:" + catalogue_, "a URI naming the catalogue"},
      {"file:" + catalogue_ + "?mode=ro", "a URI with parameters"},
      {notADatabase, "a file that is not a database"},
      {directory_.Path(), "a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(Connect(c.file));
    std::string error = NotConnectedError(db_.get());
    EXPECT_TRUE(Contains(error, "not connected")) << error;
    if (!c.file.empty()) {
      EXPECT_TRUE(Contains(error, "\"" + c.file + "\"")) << error;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(directory_.File("missing.db"))) << "the file was made";
  EXPECT_TRUE(Connect(catalogue_));
}

#if !defined(_WIN32)
// A FIFO would block the open until a writer came, so a writer comes after a while: a
// component that opened the FIFO would then read an empty database and connect.
TEST_F(SqliteConnection, OnlyARegularFileOrALinkToOneIsOpened) {
  const std::string fifo = directory_.File("pipe.db");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = directory_.File("link.db");
  std::filesystem::create_symlink(catalogue_, link);
  std::thread unblock([&fifo] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  });
  const struct {
    std::string file;
    const char* found;  // what the reason says the path names; null: it connects
  } cases[] = {
      {fifo, "it is a FIFO (named pipe)"},
      {"/dev/null", "it is a character device"},
      {directory_.Path(), "it is a directory"},
      {directory_.File("missing.db"), "there is no such file"},
      {link, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Connect(c.file), c.found == nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (c.found == nullptr) continue;
    std::string error = NotConnectedError(db_.get());
    EXPECT_TRUE(Contains(error, "\"" + c.file + "\": " + c.found)) << error;
  }
  unblock.join();
}
#endif

TEST_F(SqliteConnection, ARelativePathIsTakenFromTheWorkingDirectoryAsAPlainFile) {
  const std::filesystem::path previous = std::filesystem::current_path();
  if (kFileNamesMayHoldColons) CreateSqliteCatalogue(directory_.File("file:catalogue.db"));
  std::filesystem::current_path(directory_.Path());
  bool plain = Connect("catalogue.db");
  bool uriLooking = Connect("file:catalogue.db");
  std::filesystem::current_path(previous);
  EXPECT_TRUE(plain);
  // A name beginning with file: is a file of that name, never a URI (which would open
  // catalogue.db here). Where file names may not hold ':' there is no such file.
  EXPECT_EQ(uriLooking, kFileNamesMayHoldColons)
      << "a file whose name begins with file: is still a file";
}

TEST_F(SqliteConnection, TheFileIsOnlyRead) {
  std::ifstream before(catalogue_, std::ios::binary);
  std::string bytesBefore((std::istreambuf_iterator<char>(before)),
                          std::istreambuf_iterator<char>());
  ASSERT_TRUE(Connect(catalogue_));
  for (const char* procedure :
       {"GSP_GP_LoadTypeInfo", "GSP_GP_LoadKindInfo", "GSP_GP_LoadRegion"}) {
    db_->SetProcedure(procedure);
    db_->Execute(true);
    while (!db_->IsEndOfRows()) db_->NextRow();
    db_->CloseResultSet();
  }
  db_->Disconnect();
  std::ifstream after(catalogue_, std::ios::binary);
  std::string bytesAfter((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytesBefore, bytesAfter);
  EXPECT_FALSE(std::filesystem::exists(catalogue_ + "-journal"));
  EXPECT_FALSE(std::filesystem::exists(catalogue_ + "-wal"));
}

#if !defined(_WIN32)
// A disk on which no file can grow, for the life of the object: the files this process
// writes may hold at most 3 bytes (and SIGXFSZ, which would end it, is ignored meanwhile).
class FullDisk {
 public:
  FullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit full = previous_;
    full.rlim_cur = 3;
    ::setrlimit(RLIMIT_FSIZE, &full);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousSignal_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = nullptr;
};

// A reader of a catalogue in write-ahead-log mode makes the log and its index beside it,
// even a read-only one. On a full disk it cannot grow the index and the open fails; what it
// made goes with it.
TEST_F(SqliteConnection, AnOpenThatFailsOnAFullDiskLeavesNothingBeside) {
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(catalogue_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  auto files = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = files();
  bool connected = true;
  {
    FullDisk full;
    connected = Connect(catalogue_);
  }
  EXPECT_FALSE(connected);
  std::string error = NotConnectedError(db_.get());
  EXPECT_TRUE(Contains(error, "\"" + catalogue_ + "\": disk I/O error")) << error;
  EXPECT_EQ(files(), before);
  // With room on the disk it opens.
  EXPECT_TRUE(Connect(catalogue_));
  EXPECT_EQ(NotConnectedError(db_.get()), "<no error>");
}
#endif

TEST(DataBaseConnection, DisconnectEndsTheConnectionAndConnectOpensItAgain) {
  Component db;
  ASSERT_TRUE(ConnectTo(db.get(), SampleCatalogue(Engine::Sqlite)));
  EXPECT_TRUE(db->Disconnect());
  EXPECT_TRUE(Contains(NotConnectedError(db.get()), "not connected"));
  EXPECT_TRUE(db->Disconnect());
  EXPECT_TRUE(db->Connect());
  EXPECT_EQ(NotConnectedError(db.get()), "<no error>");
}

#if defined(SLC_TEST_POSTGRESQL)
// A login whose database and role exist on the test server.
class PostgresConnection : public ::testing::Test {
 protected:
  // Once for this suite and the ODBC one, which share the database.
  static void SetUpTestSuite() {
    if (!login_.database.empty()) return;
    PostgresServer& server = SharedPostgresServer();
    server.CreateDatabase("connection_test");
    // A procedure that writes, to show that the component's sessions cannot.
    server.Execute("connection_test",
                   "CREATE TABLE Written (x integer);"
                   "GRANT INSERT, SELECT ON Written TO PUBLIC;"
                   "CREATE FUNCTION \"T_Write\"() RETURNS TABLE (\"Done\" integer) LANGUAGE sql "
                   "AS $$ INSERT INTO Written VALUES (1) RETURNING 1 $$;"
                   "CREATE FUNCTION \"T_One\"() RETURNS TABLE (\"Version\" integer) LANGUAGE sql "
                   "AS $$ SELECT 42 $$;"
                   "CREATE FUNCTION \"T_Slow\"() RETURNS TABLE (\"Version\" integer) LANGUAGE sql "
                   "AS $$ SELECT 1 FROM pg_sleep(30) $$;");
    login_ = server.CreateLogin("connection_test", "connection_user", "");
  }

  virtual bool Connect(const std::string& address, uint32_t port, const std::string& database,
                       const std::string& user, const std::string& password) {
    db_->SetConnection(address.c_str(), port, database.c_str(), user.c_str(), password.c_str());
    return db_->Connect();
  }
  uint16_t Port() const { return SharedPostgresServer().Port(); }

  // Each password logs in as it was given: those that mean something to a driver (a '%'
  // before two hex digits, a '+', the characters of a connection string) when they are the
  // login's password, and never as the login whose password they would decode to.
  void ExpectPasswordsToReachTheServerAsGiven() {
    PostgresServer& server = SharedPostgresServer();
    const struct {
      std::string password;
      std::string loginPassword;
    } cases[] = {
        {"100%", "100%"},
        {"%s%n%x", "%s%n%x"},
        {"a+b", "a+b"},
        {"p;q=r{s}}t}", "p;q=r{s}}t}"},
        {" {padded} ", " {padded} "},
        {"Secr3tPW", "Secr3tPW"},
        {"Secr3tPW%00junk", "Secr3tPW"},
        {"%53ecr3tPW", "Secr3tPW"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.password + " for a login whose password is " + c.loginPassword);
      server.Execute(login_.database,
                     "ALTER ROLE " + login_.user + " PASSWORD '" + c.loginPassword + "'");
      const bool connected = Connect("127.0.0.1", Port(), login_.database, login_.user, c.password);
      EXPECT_EQ(connected, c.password == c.loginPassword);
      if (!connected) {
        const std::string error = NotConnectedError(db_.get());
        EXPECT_TRUE(Contains(error, "password authentication failed")) << error;
      }
    }
    server.Execute(login_.database,
                   "ALTER ROLE " + login_.user + " PASSWORD '" + login_.password + "'");
  }

  // A peer that refuses the login with a message repeating the password it received makes
  // the client library or driver show the password. Its message is then left out, whatever
  // of the password it holds, and what says where (and codes, where the engine gives them)
  // stays: a password masked where it stands could be read back from what is around it.
  // sentBraced: the engine writes the password into a connection string, braced, which
  // makes the braced form one that a peer may repeat too.
  void ExpectAMessageHoldingThePasswordToBeLeftOut(const std::string& codes, bool sentBraced) {
    const struct {
      const char* why;
      std::string password;
      std::string message;  // $PASSWORD: what the peer received
      bool shown;           // the message holds nothing of the password
    } cases[] = {
        {"the password repeated", "Zebra-Secret-42", "password \"$PASSWORD\" is wrong", false},
        {"a one-letter password inside a word", "x", "timeout expired", false},
        {"the password as the connection string writes it", "a}b;c", "you sent PWD={a}}b;c}",
         !sentBraced},
        {"a password that a driver could decode", "%53ecr3tPW", "got $PASSWORD", false},
        {"a message without the password", "Zebra-Secret-42", "the catalogue sleeps tonight", true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      FakePostgresServer peer(FakePostgresServer::Behaviour::kEchoesThePassword, c.message);
      EXPECT_FALSE(Connect("127.0.0.1", peer.Port(), login_.database, login_.user, c.password));
      EXPECT_EQ(peer.Passwords(), std::vector<std::string>{c.password});
      const std::string error = NotConnectedError(db_.get());
      EXPECT_TRUE(Contains(
          error, "\"" + login_.database + "\" at 127.0.0.1:" + std::to_string(peer.Port())))
          << error;
      EXPECT_TRUE(Contains(error, codes)) << error;
      EXPECT_EQ(Contains(error, c.message), c.shown) << error;
      EXPECT_EQ(Contains(error, "left out, as it holds the password"), !c.shown) << error;
      if (!c.shown) {
        EXPECT_FALSE(Contains(error, c.password)) << error;
        EXPECT_FALSE(Contains(error, "Secr3tPW")) << error;
        EXPECT_FALSE(Contains(error, "pired")) << error;
      }
    }
  }

  static PostgresLogin login_;
  Component db_;
};

PostgresLogin PostgresConnection::login_;

TEST_F(PostgresConnection, TheRightLoginConnects) {
  // The texts are copied: the caller's buffers may change after SetConnection.
  char database[32], user[32], password[32];
  std::strcpy(database, login_.database.c_str());
  std::strcpy(user, login_.user.c_str());
  std::strcpy(password, login_.password.c_str());
  db_->SetConnection("127.0.0.1", Port(), database, user, password);
  std::memset(database, 0, sizeof database);
  std::memset(user, 0, sizeof user);
  std::memset(password, 0, sizeof password);
  ASSERT_TRUE(db_->Connect());
  db_->SetProcedure("T_One");
  db_->Execute(true);
  uint32_t version = 0;
  db_->ReadLong("Version", version);
  EXPECT_EQ(version, 42u);
}

TEST_F(PostgresConnection, AFailedConnectAnswersFalseAndItsReasonNamesNoPassword) {
  const std::string wrongPassword = "Wr0ng-Zebra-Secret";
  const uint16_t closedPort = FreeLoopbackPort();  // nothing listens there
  const struct {
    const char* why;
    std::string address;
    uint32_t port;
    std::string database, user, password;
    const char* reason;
  } cases[] = {
      {"a wrong password", "127.0.0.1", Port(), login_.database, login_.user, wrongPassword,
       "password authentication failed"},
      {"no password", "127.0.0.1", Port(), login_.database, login_.user, "", "password"},
      {"an unknown user", "127.0.0.1", Port(), login_.database, "nobody_here", wrongPassword,
       "password authentication failed"},
      {"an unknown database", "127.0.0.1", Port(), "no_such_database", login_.user, login_.password,
       "no_such_database"},
      {"a database text that looks like connection settings", "127.0.0.1", Port(),
       "dbname=" + login_.database + " port=" + std::to_string(Port()), login_.user,
       login_.password, "does not exist"},
      {"a refused connection", "127.0.0.1", closedPort, login_.database, login_.user,
       login_.password, "refused"},
      {"an address that is not a dotted IPv4 number", "localhost", Port(), login_.database,
       login_.user, login_.password, "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Connect(c.address, c.port, c.database, c.user, c.password));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::string error = NotConnectedError(db_.get());
    EXPECT_TRUE(Contains(error, "not connected")) << error;
    EXPECT_TRUE(Contains(error, c.reason)) << error;
    EXPECT_TRUE(Contains(error, c.address + ":" + std::to_string(c.port))) << error;
    EXPECT_FALSE(Contains(error, wrongPassword)) << error;
    EXPECT_FALSE(Contains(error, login_.password)) << error;
  }
}

TEST_F(PostgresConnection, APasswordReachesTheServerAsItWasGiven) {
  ExpectPasswordsToReachTheServerAsGiven();
}

TEST_F(PostgresConnection, AServerMessageThatHoldsThePasswordIsLeftOut) {
  ExpectAMessageHoldingThePasswordToBeLeftOut("cannot connect to", false);
}

TEST_F(PostgresConnection, SessionsAreReadOnly) {
  ASSERT_TRUE(Connect("127.0.0.1", Port(), login_.database, login_.user, login_.password));
  ExpectTheWriteRefused(db_.get());
}

#if defined(SLC_TEST_ODBC)
// The same server through ODBC: CORVATH_ODBC holds the test driver's template (or what a
// test puts there) while Connect runs.
class OdbcConnection : public PostgresConnection {
 protected:
  bool Connect(const std::string& address, uint32_t port, const std::string& database,
               const std::string& user, const std::string& password) override {
    ScopedEnvironment odbc("CORVATH_ODBC", template_.c_str());
    return PostgresConnection::Connect(address, port, database, user, password);
  }
  bool ConnectAsTheLogin() {
    return Connect("127.0.0.1", Port(), login_.database, login_.user, login_.password);
  }

  std::string template_ = OdbcPostgresTemplate();
};

TEST_F(OdbcConnection, AFailedConnectIsBoundedNamesWhereAndNeverThePassword) {
  const std::string wrongPassword = "Wr0ng-Zebra-Secret";
  const std::string good = OdbcPostgresTemplate();
  const uint16_t closedPort = FreeLoopbackPort();
  const struct {
    const char* why;
    std::string templateText;
    uint32_t port;
    std::string password;
    std::vector<std::string> reasons;  // each is part of the error text
  } cases[] = {
      {"a wrong password", good, Port(), wrongPassword, {"password authentication failed"}},
      {"nothing listening", good, closedPort, login_.password, {"refused"}},
      {"a driver that is not installed",
       "DRIVER={No Such Driver 9};SERVER=$ADDRESS;PORT=$PORT;UID=$USER;PWD=$PASSWORD",
       Port(),
       login_.password,
       {"driver \"No Such Driver 9\""}},
      {"a data source that is not defined",
       "DSN=no_such_source;UID=$USER;PWD=$PASSWORD",
       Port(),
       login_.password,
       {"data source \"no_such_source\""}},
      {"a template naming an unknown value",
       good + ";SSLMODE=$SSL",
       Port(),
       login_.password,
       {"$SSL", "none of $ADDRESS, $PORT, $DATABASE, $USER and $PASSWORD"}},
      {"a template holding a password of its own",
       good + ";Secret=Hidden-Zebra",
       closedPort,
       login_.password,
       {"refused"}},
      // Bare, a driver's name ends before the blanks that follow it.
      {"a bare driver name with blanks after it",
       "DRIVER=No Such Driver 9   ;SERVER=$ADDRESS;PORT=$PORT;UID=$USER;PWD=$PASSWORD",
       Port(),
       login_.password,
       {"through ODBC driver \"No Such Driver 9\":"}},
      {"a template with neither a driver nor a data source",
       "FILEDSN=/no/such/file.dsn;UID=$USER;PWD=$PASSWORD",
       Port(),
       login_.password,
       {"through an ODBC source:"}},
      {"a template with the password inside a value",
       good + ";Password={$PASSWORD}",
       Port(),
       login_.password,
       {"$PASSWORD inside an attribute value"}},
      // The driver takes wide characters, which such bytes have no form in.
      {"a password that is not UTF-8",
       good,
       Port(),
       wrongPassword + "\xFF\xFE",
       {"the password is not UTF-8 text"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    template_ = c.templateText;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Connect("127.0.0.1", c.port, login_.database, login_.user, c.password));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::string error = NotConnectedError(db_.get());
    EXPECT_TRUE(Contains(error, "not connected")) << error;
    for (const std::string& reason : c.reasons) EXPECT_TRUE(Contains(error, reason)) << error;
    EXPECT_TRUE(Contains(error, "127.0.0.1:" + std::to_string(c.port))) << error;
    EXPECT_FALSE(Contains(error, wrongPassword)) << error;
    EXPECT_FALSE(Contains(error, login_.password)) << error;
    EXPECT_FALSE(Contains(error, "Hidden-Zebra")) << "the connection string is shown: " << error;
  }
}

TEST_F(OdbcConnection, APasswordReachesTheServerAsItWasGiven) {
  ExpectPasswordsToReachTheServerAsGiven();
}

TEST_F(OdbcConnection, ADriverMessageThatHoldsThePasswordIsLeftOut) {
  ExpectAMessageHoldingThePasswordToBeLeftOut("SQLSTATE 08001", true);
}

TEST_F(OdbcConnection, NoValueAddsOrChangesAnAttribute) {
  PostgresServer& server = SharedPostgresServer();
  const PostgresLogin admin = server.Admin();
  const std::string adminAttributes = ";UID=" + admin.user + ";PWD=" + admin.password;
  // Each would log in (as the administrator, or to the database it names) if its value
  // were spliced into the connection string as it is.
  const struct {
    const char* why;
    std::string database, user, password;
  } cases[] = {
      {"a database name that carries a login", login_.database + adminAttributes, "nobody_here",
       "x"},
      {"a user name that carries a login", login_.database, "nobody_here" + adminAttributes, "x"},
      {"a password that carries a login", login_.database, "nobody_here", "x" + adminAttributes},
      {"a braced password that carries a login", login_.database, "nobody_here",
       "{x}" + adminAttributes},
      {"a password that closes a brace first", login_.database, "nobody_here",
       "x}" + adminAttributes + ";{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(Connect("127.0.0.1", Port(), c.database, c.user, c.password));
    EXPECT_TRUE(Contains(NotConnectedError(db_.get()), "not connected"));
  }
}

TEST_F(OdbcConnection, SessionsAreReadOnly) {
  ASSERT_TRUE(ConnectAsTheLogin()) << NotConnectedError(db_.get());
  ExpectTheWriteRefused(db_.get());
}

TEST_F(OdbcConnection, AProcedureThatRunsOutOfTimeIsAnErrorNamingItAndTheLimit) {
  ASSERT_TRUE(ConnectAsTheLogin()) << NotConnectedError(db_.get());
  ScopedEnvironment limit("CORVATH_QUERY_TIMEOUT", "1");
  auto start = std::chrono::steady_clock::now();
  db_->SetProcedure("T_Slow");
  std::string error = ErrorText([&] { db_->Execute(true); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(Contains(error, "procedure \"T_Slow\" ran out of time")) << error;
  EXPECT_TRUE(Contains(error, "limit of 1 seconds")) << error;
  EXPECT_TRUE(db_->IsEndOfRows());
  // The connection goes on serving.
  db_->SetProcedure("T_One");
  EXPECT_EQ(ErrorText([&] { db_->Execute(true); }), "<no error>");
}
#endif  // SLC_TEST_ODBC
#elif defined(_WIN32)
// With no setting, a server address goes to SQL Server through the driver every Windows
// has; there is none here (wine hands the call to this machine's unixODBC), so the
// connect fails and the reason names that driver.
TEST(DataBaseOnWindows, AServerPortGoesToTheSqlServerDriverWithoutASetting) {
  Component db;
  db->SetConnection("127.0.0.1", 5432, "catalogue", "reader", "Secret-Zebra-Pass");
  EXPECT_FALSE(db->Connect());
  std::string error = NotConnectedError(db.get());
  EXPECT_TRUE(Contains(error, "not connected")) << error;
  EXPECT_TRUE(Contains(error, "through ODBC driver \"SQL Server\"")) << error;
  EXPECT_TRUE(Contains(error, "127.0.0.1:5432")) << error;
  EXPECT_FALSE(Contains(error, "Secret-Zebra-Pass")) << error;
}
#else
TEST(DataBaseWithoutPostgres, AServerPortConnectsNowhereAndSaysWhy) {
  Component db;
  db->SetConnection("127.0.0.1", 5432, "catalogue", "reader", "Secret-Zebra-Pass");
  EXPECT_FALSE(db->Connect());
  std::string error = NotConnectedError(db.get());
  EXPECT_TRUE(Contains(error, "not connected")) << error;
  EXPECT_TRUE(Contains(error, "no PostgreSQL backend")) << error;
  EXPECT_FALSE(Contains(error, "Secret-Zebra-Pass")) << error;
}
#endif  // SLC_TEST_POSTGRESQL

}  // namespace
}  // namespace dbtest
