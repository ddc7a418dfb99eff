/*
 * Builds SQLite files through the C API: texts are read whole from the source tree, then run one
 * after another on a single connection that is closed before the function returns or throws.
 * Failures become std::runtime_error with the path in the message.
 */
#include "support/SqliteCatalogue.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "SqlIdentifier.h"

namespace dbtest {

std::string ReadCatalogueFile(const std::string& relativePath) {
  std::string path = std::string(SLC_DB_DIR) + "/" + relativePath;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void CreateSqliteDatabase(const std::string& path, const std::vector<std::string>& sqlTexts) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // sqlite3_open_v2 usually hands back a handle even when it fails; the handle holds the message
    // and still has to be closed. It is null only when SQLite could not allocate it.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + path + ": " + message);
  }
  for (size_t i = 0; i < sqlTexts.size(); ++i) {
    char* error = nullptr;
    if (sqlite3_exec(db, sqlTexts[i].c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message is copied into a std::string first, since sqlite3_free and sqlite3_close end
      // the memory it comes from.
      std::string message = error != nullptr ? error : sqlite3_errmsg(db);
      sqlite3_free(error);
      sqlite3_close(db);
      throw std::runtime_error("SQL text " + std::to_string(i + 1) + " failed in " + path + ": " +
                               message);
    }
  }
  sqlite3_close(db);
}

void CreateSqliteCatalogue(const std::string& path, bool withSample) {
  std::vector<std::string> texts = {ReadCatalogueFile("schema.sql"),
                                    ReadCatalogueFile("sqlite/procedures.sql")};
  if (withSample) texts.push_back(ReadCatalogueFile("sample.sql"));
  CreateSqliteDatabase(path, texts);
}

std::string QuoteIdentifier(const std::string& name) { return corvath::QuotedIdentifier(name); }

}  // namespace dbtest
