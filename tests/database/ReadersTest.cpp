// The readers of the database component against both engines: every reader against
// every kind of value it may meet, text in GBK cut at a character boundary, columns by
// name, empty results, reads without a current row, streamed rows, and procedure names
// that are always names.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace dbtest {
namespace {

// One column of the procedure "T_Values": its value in each engine's SQL and its type in
// the PostgreSQL function's result.
struct ValueColumn {
  const char* name;
  const char* value;
  const char* postgresType;
};

const ValueColumn kValueColumns[] = {
    {"Small", "7", "integer"},
    {"Nothing", "NULL", "integer"},
    {"Big", "70000", "integer"},
    {"Negative", "-1", "integer"},
    {"Max8", "255", "integer"},
    {"Over8", "256", "integer"},
    {"Max16", "65535", "integer"},
    {"Max32", "4294967295", "bigint"},
    {"Over32", "4294967296", "bigint"},
    {"Int64Max", "9223372036854775807", "bigint"},
    {"Int64Min", "-9223372036854775808", "bigint"},
    {"Numeric", "12", "numeric"},
    {"Word", "'abc'", "text"},
    {"DigitsText", "'12'", "text"},
    {"Real", "1.5", "double precision"},
    {"WholeReal", "2.0", "double precision"},
    {"Name", "'中国象棋'", "text"},
    {"Mixed", "'a€b😀c'", "text"},
    {"Ascii", "'ChinaChess.exe'", "text"},
    {"EmptyText", "''", "text"},
    {"NullText", "NULL", "text"},
    // Characters that a backend carrying rows as delimited text must escape.
    {"Controls", "'tab\there\nline\rreturn\bback\fform\vvertical'", "text"},
    {"Backslashes", "'\\N \\ \\t end\\'", "text"},
    {"BackslashN", "'\\N'", "text"},
};

// The SELECT list of T_Values, written so that both engines give each column its type.
std::string ValueSelect(Engine engine) {
  std::string select = "SELECT ";
  bool first = true;
  for (const ValueColumn& column : kValueColumns) {
    if (!first) select += ", ";
    first = false;
    if (engine == Engine::Postgres) {
      select += std::string("CAST(") + column.value + " AS " + column.postgresType + ")";
    } else if (std::strcmp(column.value, "-9223372036854775808") == 0) {
      select += "(-9223372036854775807 - 1)";  // SQLite reads the literal as a real
    } else {
      select += column.value;
    }
  }
  return select;
}

// A procedure in the engine's own form: a view (SQLite) or a set-returning function.
std::string Procedure(Engine engine, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& columns,
                      const std::string& select) {
  std::string sql;
  if (engine == Engine::Sqlite) {
    sql = "CREATE VIEW \"" + name + "\" (";
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ", \"" : "\"") + columns[i].first + "\"";
    }
    sql += ") AS " + select + ";\n";
  } else {
    sql = "CREATE FUNCTION \"" + name + "\"() RETURNS TABLE (";
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ", \"" : "\"") + columns[i].first + "\" " + columns[i].second;
    }
    // STABLE lets the server run the body as part of the query, so that its rows, and a
    // failure half-way, arrive as they are made.
    sql += ") LANGUAGE sql STABLE AS $$ " + select + " $$;\n";
  }
  return sql;
}

// Row counts of the streamed procedure: more than any buffer a backend might fill at once.
constexpr int kManyRows = 5000;

std::string ReaderFixtureSql(Engine engine) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const ValueColumn& column : kValueColumns)
    values.emplace_back(column.name, column.postgresType);
  std::string counting =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
      std::to_string(kManyRows) + ") ";
  // Row 3 fails while the rows are being read, after two good rows.
  std::string failing = engine == Engine::Sqlite
                            ? "CASE WHEN x = 3 THEN abs(-9223372036854775807 - 1) ELSE x END"
                            : "CASE WHEN x = 3 THEN x / (x - 3) ELSE x END";
  return Procedure(engine, "T_Values", values, ValueSelect(engine)) +
         Procedure(engine, "T_Empty", values, ValueSelect(engine) + " WHERE 1 = 0") +
         Procedure(engine, "T_One", {{"Version", "integer"}}, "SELECT 42") +
         Procedure(engine, "Odd\"\"Name; --", {{"Answer", "integer"}}, "SELECT 17") +
         Procedure(engine, "T_Many", {{"Number", "integer"}, {"Label", "text"}},
                   counting + "SELECT x, 'row ' || x FROM n") +
         Procedure(engine, "T_Failing", {{"Number", "integer"}},
                   counting + "SELECT " + failing + " FROM n WHERE x <= 5") +
         Procedure(engine, "T_Duplicate", {{"Same", "integer"}, {"same", "integer"}},
                   "SELECT 1, 2");
}

class Readers : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ASSERT_NE(db_.get(), nullptr);
    ASSERT_TRUE(ConnectTo(db_.get(), FixtureDatabase(GetParam(), "readers", ReaderFixtureSql)))
        << ErrorText([&] {
             db_->SetProcedure("T_One");
             db_->Execute(true);
           });
  }

  // ClearParameters, SetProcedure and Execute, as the loaders do.
  void Run(const char* procedure) {
    db_->ClearParameters();
    db_->SetProcedure(procedure);
    db_->Execute(true);
  }

  Component db_;
};

enum class Width { Long, Word, Byte };

// Reads column with the reader of width; the value widened to 32 bits.
uint32_t ReadAs(IDataBase* db, Width width, const char* column) {
  switch (width) {
    case Width::Long: {
      uint32_t value = 0xDEADBEEF;
      db->ReadLong(column, value);
      return value;
    }
    case Width::Word: {
      uint16_t value = 0xBEEF;
      db->ReadWord(column, value);
      return value;
    }
    case Width::Byte: {
      uint8_t value = 0xEE;
      db->ReadByte(column, value);
      return value;
    }
  }
  return 0;
}

const char* WidthName(Width width) {
  return width == Width::Long ? "ReadLong" : width == Width::Word ? "ReadWord" : "ReadByte";
}

TEST_P(Readers, IntegersAreRangeCheckedAgainstTheWidthAskedFor) {
  const struct {
    const char* column;
    Width width;
    uint32_t expected;  // when error is null
    const char* error;  // a part of the error text, or null when the read succeeds
  } cases[] = {
      {"Small", Width::Long, 7, nullptr},
      {"Small", Width::Word, 7, nullptr},
      {"Small", Width::Byte, 7, nullptr},
      {"Nothing", Width::Long, 0, nullptr},
      {"Nothing", Width::Word, 0, nullptr},
      {"Nothing", Width::Byte, 0, nullptr},
      {"Max32", Width::Long, 4294967295u, nullptr},
      {"Max16", Width::Word, 65535, nullptr},
      {"Max8", Width::Byte, 255, nullptr},
      {"Big", Width::Long, 70000, nullptr},
      {"Numeric", Width::Word, 12, nullptr},
      {"Over32", Width::Long, 0, "value 4294967296 does not fit in 32 bits"},
      {"Int64Max", Width::Long, 0, "value 9223372036854775807 does not fit in 32 bits"},
      {"Big", Width::Word, 0, "value 70000 does not fit in 16 bits"},
      {"Max32", Width::Word, 0, "value 4294967295 does not fit in 16 bits"},
      {"Over8", Width::Byte, 0, "value 256 does not fit in 8 bits"},
      {"Max16", Width::Byte, 0, "value 65535 does not fit in 8 bits"},
      {"Negative", Width::Long, 0, "value -1 is negative"},
      {"Negative", Width::Word, 0, "value -1 is negative"},
      {"Negative", Width::Byte, 0, "value -1 is negative"},
      {"Int64Min", Width::Long, 0, "value -9223372036854775808 is negative"},
      {"Word", Width::Long, 0, "value \"abc\" is not an integer"},
      {"DigitsText", Width::Word, 0, "value \"12\" is not an integer"},
      {"Name", Width::Byte, 0, "is not an integer"},
      {"Real", Width::Long, 0, "value \"1.5\" is not an integer"},
      {"WholeReal", Width::Long, 0, "is not an integer"},
  };
  Run("T_Values");
  ASSERT_FALSE(db_->IsEndOfRows());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(WidthName(c.width)) + " of " + c.column);
    if (c.error == nullptr) {
      uint32_t value = 0;
      EXPECT_EQ(ErrorText([&] { value = ReadAs(db_.get(), c.width, c.column); }), "<no error>");
      EXPECT_EQ(value, c.expected);
    } else {
      std::string error = ErrorText([&] { ReadAs(db_.get(), c.width, c.column); });
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_NE(error.find(std::string("column \"") + c.column + "\""), std::string::npos) << error;
      EXPECT_NE(error.find("procedure \"T_Values\""), std::string::npos) << error;
    }
  }
}

TEST_P(Readers, TextIsGbkCutAtACharacterBoundaryAndAlwaysTerminated) {
  const struct {
    const char* column;
    uint32_t size;
    const char* expected;
  } cases[] = {
      {"Name", 32, "\xD6\xD0\xB9\xFA\xCF\xF3\xC6\xE5"},  // 中国象棋
      {"Name", 9, "\xD6\xD0\xB9\xFA\xCF\xF3\xC6\xE5"},   // 中国象棋: exactly fits
      {"Name", 8, "\xD6\xD0\xB9\xFA\xCF\xF3"},           // 中国象: no half of 棋
      {"Name", 5, "\xD6\xD0\xB9\xFA"},                   // 中国
      {"Name", 4, "\xD6\xD0"},                           // 中
      {"Name", 2, ""},
      {"Name", 1, ""},
      {"Mixed", 32,
       "a\x80"
       "b?c"},  // € is 0x80 in code page 936; GBK lacks the emoji
      {"Mixed", 4,
       "a\x80"
       "b"},
      {"Mixed", 5,
       "a\x80"
       "b?"},
      {"Ascii", 32, "ChinaChess.exe"},
      {"Ascii", 6, "China"},
      {"Small", 32, "7"},
      {"Negative", 32, "-1"},
      {"Max32", 32, "4294967295"},
      {"Real", 32, "1.5"},
      {"Nothing", 32, ""},
      {"NullText", 32, ""},
      {"EmptyText", 32, ""},
  };
  Run("T_Values");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " into " + std::to_string(c.size) + " bytes");
    char buffer[64];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(ErrorText([&] { db_->ReadText(c.column, buffer, c.size); }), "<no error>");
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.size], 'X') << "wrote past the size it was given";
  }
  char untouched = 'X';
  db_->ReadText("Name", &untouched, 0);
  EXPECT_EQ(untouched, 'X');
}

TEST_P(Readers, TextKeepsTabsLineBreaksAndBackslashes) {
  const struct {
    const char* column;
    const char* expected;
  } cases[] = {
      {"Controls", "tab\there\nline\rreturn\bback\fform\vvertical"},
      {"Backslashes", "\\N \\ \\t end\\"},
      {"BackslashN", "\\N"},  // a text, not NULL
  };
  Run("T_Values");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    char buffer[64];
    EXPECT_EQ(ErrorText([&] { db_->ReadText(c.column, buffer, sizeof buffer); }), "<no error>");
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_P(Readers, ColumnsAreFoundByNameIgnoringCase) {
  Run("T_Values");
  for (const char* name : {"Small", "small", "SMALL", "sMaLl"}) {
    uint32_t value = 0;
    db_->ReadLong(name, value);
    EXPECT_EQ(value, 7u) << name;
  }
  // The same name in a buffer whose text changes between reads: each read finds its own.
  char name[16] = "Small";
  uint32_t value = 0;
  db_->ReadLong(name, value);
  EXPECT_EQ(value, 7u);
  std::strcpy(name, "Max8");
  db_->ReadLong(name, value);
  EXPECT_EQ(value, 255u);
  // Two columns whose names differ only in case: the first one wins.
  Run("T_Duplicate");
  db_->ReadLong("SAME", value);
  EXPECT_EQ(value, 1u);
}

TEST_P(Readers, AnUnknownColumnIsAnErrorNamingItAndTheProcedure) {
  Run("T_Values");
  uint32_t value = 5;
  std::string error = ErrorText([&] { db_->ReadLong("KindID", value); });
  EXPECT_NE(error.find("column \"KindID\" is not in the result of procedure \"T_Values\""),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("Small"), std::string::npos) << "the text lists the columns: " << error;
  char text[8];
  EXPECT_NE(ErrorText([&] { db_->ReadText("Missing", text, sizeof text); }), "<no error>");
  // Also when the result has no rows: the columns are known all the same.
  Run("T_Empty");
  uint16_t word = 5;
  EXPECT_NE(ErrorText([&] { db_->ReadWord("Missing", word); }), "<no error>");
}

TEST_P(Readers, AnEmptyResultIsAtItsEndRightAfterExecute) {
  Run("T_Empty");
  EXPECT_TRUE(db_->IsEndOfRows());
  EXPECT_FALSE(db_->NextRow());
  EXPECT_TRUE(db_->IsEndOfRows());
  uint32_t value = 99;
  EXPECT_FALSE(db_->ReadLong("Small", value));
  EXPECT_EQ(value, 0u);
  char text[8] = "junk";
  EXPECT_FALSE(db_->ReadText("Name", text, sizeof text));
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(db_->CloseResultSet());
}

TEST_P(Readers, AReadWithoutACurrentRowYieldsZeroAndEmptyText) {
  // Before any procedure, after the last row, and after the result was closed.
  const std::vector<std::function<void()>> withoutRow = {
      [] {},
      [&] {
        Run("T_One");
        ASSERT_FALSE(db_->IsEndOfRows());
        EXPECT_FALSE(db_->NextRow());
      },
      [&] {
        Run("T_One");
        db_->CloseResultSet();
      },
  };
  for (size_t i = 0; i < withoutRow.size(); ++i) {
    SCOPED_TRACE("situation " + std::to_string(i));
    withoutRow[i]();
    EXPECT_TRUE(db_->IsEndOfRows());
    uint32_t wide = 1;
    uint16_t word = 1;
    uint8_t byte = 1;
    char text[8] = "junk";
    EXPECT_FALSE(db_->ReadLong("Version", wide));
    EXPECT_FALSE(db_->ReadWord("Version", word));
    EXPECT_FALSE(db_->ReadByte("Version", byte));
    EXPECT_FALSE(db_->ReadText("Version", text, sizeof text));
    EXPECT_EQ(wide, 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(byte, 0u);
    EXPECT_STREQ(text, "");
  }
}

TEST_P(Readers, AVersionIsReadRightAfterExecute) {
  Run("T_One");
  uint32_t version = 0;
  EXPECT_TRUE(db_->ReadLong("Version", version));
  EXPECT_EQ(version, 42u);
  EXPECT_TRUE(db_->CloseResultSet());
}

TEST_P(Readers, RowsArriveInOrderOneAtATime) {
  Run("T_Many");
  int rows = 0;
  bool inOrder = true;
  while (!db_->IsEndOfRows()) {
    ++rows;
    uint32_t number = 0;
    char label[16];
    db_->ReadLong("Number", number);
    db_->ReadText("Label", label, sizeof label);
    inOrder = inOrder && number == static_cast<uint32_t>(rows) &&
              std::string(label) == "row " + std::to_string(rows);
    db_->NextRow();
  }
  EXPECT_EQ(rows, kManyRows);
  EXPECT_TRUE(inOrder);
  db_->CloseResultSet();

  // A result closed half-way leaves the connection ready for the next procedure.
  Run("T_Many");
  for (int i = 0; i < 10; ++i) db_->NextRow();
  uint32_t number = 0;
  db_->ReadLong("Number", number);
  EXPECT_EQ(number, 11u);
  db_->CloseResultSet();
  Run("T_One");
  db_->ReadLong("Version", number);
  EXPECT_EQ(number, 42u);
  // And so does an Execute while a result is still open.
  Run("T_Many");
  Run("T_One");
  db_->ReadLong("Version", number);
  EXPECT_EQ(number, 42u);
}

TEST_P(Readers, AFailureWhileReadingRowsIsAnErrorAndTheConnectionStaysUsable) {
  // The rows before the failing one read as they are, then the failure is an error. SQLite
  // and libpq stream, so it comes after both good rows; an ODBC driver may fetch ahead
  // (PostgreSQL's fetches the whole result), so there it may come as early as Execute.
  std::vector<uint32_t> read;
  std::string error = ErrorText([&] {
    Run("T_Failing");
    while (!db_->IsEndOfRows()) {
      uint32_t number = 0;
      db_->ReadLong("Number", number);
      read.push_back(number);
      db_->NextRow();
    }
  });
  EXPECT_NE(error.find("procedure \"T_Failing\""), std::string::npos) << error;
  if (GetParam() == Engine::Odbc) {
    EXPECT_LE(read.size(), 2u);
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], i + 1);
  } else {
    EXPECT_EQ(read, (std::vector<uint32_t>{1, 2}));
  }
  EXPECT_TRUE(db_->IsEndOfRows());
  uint32_t number = 0;
  Run("T_One");
  db_->ReadLong("Version", number);
  EXPECT_EQ(number, 42u);
}

TEST_P(Readers, AProcedureThatDoesNotExistIsAnErrorNamingIt) {
  std::string error = ErrorText([&] { Run("GSP_GP_LoadNothing"); });
  EXPECT_NE(error.find("procedure \"GSP_GP_LoadNothing\" does not exist"), std::string::npos)
      << error;
  EXPECT_TRUE(db_->IsEndOfRows());
  EXPECT_NE(ErrorText([&] {
              db_->SetProcedure("");
              db_->Execute(true);
            }),
            "<no error>");
}

TEST_P(Readers, AProcedureNameIsAlwaysAName) {
  // Each would return T_One's row, or run more than one statement, if the name were
  // spliced into the SQL text instead of quoted.
  const char* injections[] = {
      "T_Empty\" UNION ALL SELECT * FROM \"T_Values",
      "T_Empty\"() UNION ALL SELECT * FROM \"T_Values\"() --",
      "T_One\"; SELECT 1; --",
      "T_One\"(); SELECT 1; --",
      "T_One\" --",
      "T_One\"",
  };
  for (const char* name : injections) {
    std::string error = ErrorText([&] { Run(name); });
    EXPECT_NE(error.find("does not exist"), std::string::npos) << name << ": " << error;
    EXPECT_TRUE(db_->IsEndOfRows()) << name;
  }
  // A procedure whose name really holds a quote and a semicolon runs as that name.
  Run("Odd\"Name; --");
  uint32_t answer = 0;
  EXPECT_TRUE(db_->ReadLong("Answer", answer));
  EXPECT_EQ(answer, 17u);
  // A name PostgreSQL would cut to its first 63 bytes is no other name either.
  std::string longName = "T_One" + std::string(70, 'x');
  EXPECT_NE(ErrorText([&] { Run(longName.c_str()); }).find("does not exist"), std::string::npos);
}

TEST_P(Readers, TheErrorObjectBelongsToTheComponent) {
  IADOError* first = nullptr;
  IADOError* second = nullptr;
  try {
    Run("Missing_One");
  } catch (IADOError* error) {
    first = error;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsValid());
  EXPECT_TRUE(first->Release());  // the catcher's Release does not end it
  EXPECT_NE(std::string(first->GetErrorText()).find("Missing_One"), std::string::npos);
  EXPECT_NE(first->QueryInterface(IID_IUnknownEx, VER_IUnknownEx), nullptr);
  EXPECT_EQ(first->QueryInterface(IID_IDataBase, VER_IDataBase), nullptr);
  try {
    Run("Missing_Two");
  } catch (IADOError* error) {
    second = error;
  }
  EXPECT_EQ(second, first);
  EXPECT_NE(std::string(second->GetErrorText()).find("Missing_Two"), std::string::npos);
  // The component goes on working after its errors.
  Run("T_One");
  uint32_t version = 0;
  db_->ReadLong("Version", version);
  EXPECT_EQ(version, 42u);
}

// Only SQLite can hold text that is not UTF-8; each stray byte reads as one '?'.
TEST(SqliteReaders, MalformedUtf8ReadsAsQuestionMarks) {
  const struct {
    const char* bytes;  // hex, for X'...'
    const char* expected;
  } cases[] = {
      {"61FF62", "a?b"},                        // a byte that never starts UTF-8
      {"61C062", "a?b"},                        // a lead that is always overlong
      {"61E4B8", "a??"},                        // a character cut off at the end
      {"EDA080E4B8AD", "???\xD6\xD0"},          // an encoded surrogate, then 中
      {"E4B8AD80E59BBD", "\xD6\xD0?\xB9\xFA"},  // 中, a stray byte, 国
  };
  std::string sql;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    sql += "CREATE VIEW \"T_Bytes" + std::to_string(i) + "\" (Text) AS SELECT CAST(X'" +
           cases[i].bytes + "' AS TEXT);\n";
  }
  Component db;
  ASSERT_TRUE(
      ConnectTo(db.get(), FixtureDatabase(Engine::Sqlite, "bytes", [&](Engine) { return sql; })));
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    db->SetProcedure(("T_Bytes" + std::to_string(i)).c_str());
    db->Execute(true);
    char text[16];
    db->ReadText("Text", text, sizeof text);
    EXPECT_STREQ(text, cases[i].expected) << cases[i].bytes;
  }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Readers, ::testing::ValuesIn(BuiltEngines()), EngineName);

}  // namespace
}  // namespace dbtest
