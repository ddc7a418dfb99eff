/*
 * Builds a SQLite catalogue by running three SQL scripts over one connection, then counts the rows
 * of six views to word the summary. The scripts are read into memory before the target path is
 * touched, so the old file goes only once its replacement can be attempted. Database closes its
 * handle by scope and hands back the errors of scripts and counts as text instead of throwing.
 * That lets CreateSampleCatalogue close the connection first, delete the partial file next and
 * throw last.
 */
#include "serverlist/SampleCatalogue.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/OsCalls.h"
#include "host/ToolError.h"

namespace serverlist {

namespace {

namespace fs = std::filesystem;

// The SQL files, in the order they are run.
const char* const kSqlFiles[] = {"schema.sql", "sqlite/procedures.sql", "sample.sql"};

// What the summary counts: the rows each loading procedure returns.
const struct {
  const char* procedure;
  const char* what;
} kCounted[] = {
    {"GSP_GP_LoadTypeInfo", "types"},       {"GSP_GP_LoadKindInfo", "kinds"},
    {"GSP_GP_LoadStationInfo", "stations"}, {"GSP_GP_LoadUserBuyRoom", "bought rooms"},
    {"GSP_GP_LoadRegion", "regions"},       {"GSP_GP_LoadLobbys", "lobby servers"},
};

class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      // SQLite normally leaves a handle even when opening fails, and the message belongs to it, so
      // the text is copied before the close. The close is needed here because a constructor that
      // throws never reaches the destructor.
      std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw ToolError("cannot create " + path + ": " + reason);
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs every statement of sql; false with SQLite's message in error.
  bool Run(const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message buffer is SQLite's own allocation, so it is copied and then freed with
    // sqlite3_free, which accepts null.
    error = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
  }

  // The number of rows a view returns; false with SQLite's message in error.
  bool CountRows(const std::string& view, int64_t& count, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    // The view names are the fixed procedure names above, quoted as identifiers.
    std::string sql = "SELECT count(*) FROM \"" + view + "\"";
    bool ok = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
              sqlite3_step(statement) == SQLITE_ROW;
    if (ok)
      count = sqlite3_column_int64(statement, 0);
    else
      error = sqlite3_errmsg(db_);
    // Runs on failure too: finalizing a null statement does nothing, and the error text has been
    // taken by now, before this call can change it.
    sqlite3_finalize(statement);
    return ok;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ToolError("cannot read " + file.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

std::string DefaultSqlDirectory() {
  // ExecutableDirectory ends in a slash, or is empty when the link cannot be read; the result is
  // then relative to the working directory. The normalizing folds ".." by text alone, without
  // looking at the disk.
  return fs::path(os::ExecutableDirectory() + SERVERLIST_SQLDIR_FROM_BINDIR)
      .lexically_normal()
      .string();
}

std::string CreateSampleCatalogue(const std::string& path, const std::string& sqlDirectory,
                                  bool replace) {
  // Read every file first, so a missing one leaves nothing behind.
  std::string sql[std::size(kSqlFiles)];
  for (size_t i = 0; i < std::size(kSqlFiles); ++i) {
    fs::path file = fs::path(sqlDirectory) / kSqlFiles[i];
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
      throw ToolError("no " + file.string() +
                      " (name the directory of the SQL files with --sql-dir DIR)");
    }
    sql[i] = ReadFile(file);
  }

  std::error_code error;
  // The second test follows links, so a link to a directory is refused as well. Without this
  // check, the removal below would delete an empty directory.
  if (fs::is_directory(fs::symlink_status(path, error)) || fs::is_directory(path, error)) {
    throw ToolError(path + " is a directory: --force replaces a catalogue file, never a directory");
  }
  // Looks at the link itself, so a dangling link counts as existing. The removal then takes away
  // the link and leaves its target alone.
  if (fs::exists(fs::symlink_status(path, error))) {
    if (!replace) throw ToolError(path + " exists already (use --force to replace it)");
    if (!fs::remove(path, error))
      throw ToolError("cannot replace " + path + ": " + error.message());
  }

  std::string summary;
  std::string failure;
  {
    // The inner block ends the connection before the failure branch removes the file.
    Database db(path);
    for (size_t i = 0; i < std::size(kSqlFiles) && failure.empty(); ++i) {
      std::string reason;
      if (!db.Run(sql[i], reason)) failure = std::string(kSqlFiles[i]) + ": " + reason;
    }
    for (const auto& counted : kCounted) {
      if (!failure.empty()) break;
      int64_t rows = 0;
      std::string reason;
      if (!db.CountRows(counted.procedure, rows, reason)) {
        failure = std::string(counted.procedure) + ": " + reason;
        break;
      }
      // With 2 types and 5 kinds the text grows from "2 types" to "2 types, 5 kinds".
      summary += (summary.empty() ? "" : ", ") + std::to_string(rows) + " " + counted.what;
    }
  }
  if (!failure.empty()) {
    fs::remove(path, error);
    throw ToolError("cannot create " + path + " from " + sqlDirectory + ": " + failure);
  }
  return "created " + path + " from " + sqlDirectory + ": " + summary;
}

}  // namespace serverlist
