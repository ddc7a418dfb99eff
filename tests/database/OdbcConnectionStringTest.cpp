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
  EXPECT_EQ(Built(kWindowsDefaultTemplate, Values("QPServerInfoDB", "sa", "Secret1")),
            "DRIVER={SQL Server};SERVER=10.0.0.7,1433;DATABASE=QPServerInfoDB;UID=sa;PWD=Secret1");
}

TEST(OdbcConnectionString, EveryValueStaysOneValue) {
  const std::string templateText = "DRIVER={D};DATABASE=$DATABASE;UID=$USER;PWD=$PASSWORD";
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"plain_Name-1.x", "plain_Name-1.x"},
      {"a;UID=sa", "{a;UID=sa}"},
      {"a=b", "{a=b}"},
      {"{braced}", "{{braced}}}"},
      {"x};PWD={y", "{x}};PWD={y}"},
      {"}", "{}}}"},
      {" padded ", "{ padded }"},
      {"", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Built(templateText, Values(c.value, "u", "p")),
              "DRIVER={D};DATABASE=" + c.written + ";UID=u;PWD=p");
    EXPECT_EQ(Built(templateText, Values("d", c.value, "p")),
              "DRIVER={D};DATABASE=d;UID=" + c.written + ";PWD=p");
    EXPECT_EQ(Built(templateText, Values("d", "u", c.value)),
              "DRIVER={D};DATABASE=d;UID=u;PWD=" + c.written);
  }
  // A '$' that begins no name is the template's own text, and a value is never read
  // for names again.
  EXPECT_EQ(Built("DSN=a$;X=$;UID=$USER", Values("d", "$PASSWORD", "p")),
            "DSN=a$;X=$;UID=$PASSWORD");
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
      {kWindowsDefaultTemplate, "driver \"SQL Server\""},
      {"uid=$USER; driver = {Odd }}Name};PWD=x", "driver \"Odd }Name\""},
      {"Driver=Plain;UID=$USER", "driver \"Plain\""},
      {"DSN=catalogue;UID=$USER;PWD=Hidden", "data source \"catalogue\""},
      {"FILEDSN=x.dsn;PWD=Hidden", "an ODBC source"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeTemplate(c.templateText), c.described);
}

}  // namespace
}  // namespace corvath
