// The ODBC connection string that the database component makes from its setting and the
// five values of SetConnection: which engine a server address goes to, the default that
// reaches SQL Server on Windows (checked as the string it builds: there is no SQL Server
// here), values that can never add or change an attribute, and templates it refuses.

#include <gtest/gtest.h>

#include <string>

#include "OdbcConnectionString.h"

namespace corvath {
namespace {

ConnectionSettings Values(const std::string& database, const std::string& user,
                          const std::string& password, const std::string& address = "10.0.0.7",
                          uint32_t port = 1433) {
  ConnectionSettings settings;
  settings.address = address;
  settings.port = port;
  settings.textA = database;
  settings.textB = user;
  settings.textC = password;
  return settings;
}

std::string Built(const std::string& templateText, const ConnectionSettings& settings) {
  std::string connection, reason;
  EXPECT_TRUE(BuildConnectionString(templateText, settings, connection, reason)) << reason;
  return connection;
}

TEST(OdbcConnectionString, TheSettingChoosesTheEngineOfAServerAddress) {
  const struct {
    const char* setting;
    bool windows;
    std::string expected;  // empty: PostgreSQL through libpq
  } cases[] = {
      {nullptr, false, ""},
      {"", false, ""},
      {nullptr, true, kWindowsDefaultTemplate},
      {"", true, kWindowsDefaultTemplate},
      {"DSN=catalogue", false, "DSN=catalogue"},
      {"DSN=catalogue", true, "DSN=catalogue"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerTemplate(c.setting, c.windows), c.expected)
        << (c.setting ? c.setting : "(unset)") << (c.windows ? " on Windows" : "");
  }
}

TEST(OdbcConnectionString, TheWindowsDefaultReachesSqlServerAtAddressAndPort) {
  EXPECT_EQ(
      Built(kWindowsDefaultTemplate, Values("QPServerInfoDB", "sa", "Secret1")),
      "DRIVER={SQL Server};SERVER=10.0.0.7,1433;DATABASE=QPServerInfoDB;UID=sa;PWD={Secret1}");
}

TEST(OdbcConnectionString, EveryValueStaysOneValue) {
  const std::string templateText = "DRIVER={D};DATABASE=$DATABASE;UID=$USER;PWD=$PASSWORD";
  // The database and the user are braced only when they must be; the password always is,
  // as a driver may decode a bare one (PostgreSQL's reads %XX and '+' in it).
  const struct {
    std::string value;
    std::string written;
    std::string asPassword;
  } cases[] = {
      {"plain_Name-1.x", "plain_Name-1.x", "{plain_Name-1.x}"},
      {"a;UID=sa", "{a;UID=sa}", "{a;UID=sa}"},
      {"a=b", "{a=b}", "{a=b}"},
      {"{braced}", "{{braced}}}", "{{braced}}}"},
      {"x};PWD={y", "{x}};PWD={y}", "{x}};PWD={y}"},
      {"}", "{}}}", "{}}}"},
      {" padded ", "{ padded }", "{ padded }"},
      {"", "{}", "{}"},
      {"%53ecr3tPW", "%53ecr3tPW", "{%53ecr3tPW}"},
      {"a+b", "a+b", "{a+b}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Built(templateText, Values(c.value, "u", "p")),
              "DRIVER={D};DATABASE=" + c.written + ";UID=u;PWD={p}");
    EXPECT_EQ(Built(templateText, Values("d", c.value, "p")),
              "DRIVER={D};DATABASE=d;UID=" + c.written + ";PWD={p}");
    EXPECT_EQ(Built(templateText, Values("d", "u", c.value)),
              "DRIVER={D};DATABASE=d;UID=u;PWD=" + c.asPassword);
  }
  // A '$' that begins no name is the template's own text, and a value is never read
  // for names again.
  EXPECT_EQ(Built("DSN=a$;X=$;UID=$USER", Values("d", "$PASSWORD", "p")),
            "DSN=a$;X=$;UID=$PASSWORD");
  EXPECT_EQ(Built("DSN=x;PWD = $PASSWORD ", Values("d", "u", "p")), "DSN=x;PWD = {p} ");
}

TEST(OdbcConnectionString, UnknownNamesAndAddressesThatAreNoHostAreRefused) {
  const struct {
    std::string templateText;
    std::string address;
    const char* reason;
  } cases[] = {
      {"DSN=x;UID=$USER;PWD=$PASS", "10.0.0.7", "names $PASS, which is none of $ADDRESS"},
      {"DSN=x;Host=$address", "10.0.0.7", "names $address"},
      {"SERVER=$ADDRESS", "10.0.0.7;UID=sa", "is not a host address"},
      {"SERVER=$ADDRESS", "", "is not a host address"},
      {"SERVER=$ADDRESS", "10.0.0.7\nUID=sa", "the address \"10.0.0.7\\x0aUID=sa\" is not"},
      // Braces cannot nest, so a password inside a value could only go in bare.
      {"DSN=x;PWD={$PASSWORD}", "10.0.0.7", "$PASSWORD inside an attribute value"},
      {"DSN=x;PWD=pre$PASSWORD", "10.0.0.7", "it must be the whole value (PWD=$PASSWORD)"},
      {"DSN=x;PWD=$PASSWORD,x", "10.0.0.7", "$PASSWORD inside an attribute value"},
      {"$PASSWORD", "10.0.0.7", "$PASSWORD inside an attribute value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templateText + " with " + c.address);
    std::string connection, reason;
    EXPECT_FALSE(BuildConnectionString(c.templateText, Values("d", "u", "Secret-Zebra", c.address),
                                       connection, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(reason.find("Secret-Zebra"), std::string::npos) << reason;
  }
  EXPECT_EQ(Built("SERVER=$ADDRESS;PORT=$PORT", Values("d", "u", "p", "db-1.example:x", 5432)),
            "SERVER=db-1.example:x;PORT=5432");
}

TEST(OdbcConnectionString, MessagesShowOnlyTheDriverOrTheDataSource) {
  const struct {
    const char* templateText;
    const char* described;
  } cases[] = {
      {kWindowsDefaultTemplate, "ODBC driver \"SQL Server\""},
      {"uid=$USER; driver = {Odd }}Name};PWD=x", "ODBC driver \"Odd }Name\""},
      {"Driver=Plain;UID=$USER", "ODBC driver \"Plain\""},
      {"Driver=Plain  ;UID=$USER", "ODBC driver \"Plain\""},
      {"Driver=  Plain Name  ", "ODBC driver \"Plain Name\""},
      {"Driver={ Braced  };UID=$USER", "ODBC driver \" Braced  \""},
      {"DSN=catalogue;UID=$USER;PWD=Hidden", "ODBC data source \"catalogue\""},
      {"DSN=line\nbreak", "ODBC data source \"line\\x0abreak\""},
      {"FILEDSN=x.dsn;PWD=Hidden", "an ODBC source"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeTemplate(c.templateText), c.described);
}

}  // namespace
}  // namespace corvath
