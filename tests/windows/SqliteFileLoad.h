// SqliteFileLoad.h: a load of an SQLite catalogue file by a Windows test program, as a host
// does it: the file's path must fit its 31-byte field, so the load runs from the file's
// directory and names the file alone.

#ifndef SERVERLISTCENTER_TESTS_SQLITEFILELOAD_H
#define SERVERLISTCENTER_TESTS_SQLITEFILELOAD_H

#include <filesystem>
#include <string>

#include "IServerListCenter.h"
#include "support/Records.h"

// LoadServerList's answer for the file `file` of `directory`.
inline bool LoadSqliteFile(IServerListCenter& center, const std::string& directory,
                           const char* file) {
  tagDataBaseInfo info{};  // port 0: the SQLite file named by ConnectText3
  records::CopyText(info.ConnectText3, sizeof info.ConnectText3, file);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  const bool loaded = center.LoadServerList(&info);
  std::filesystem::current_path(previous);
  return loaded;
}

#endif  // SERVERLISTCENTER_TESTS_SQLITEFILELOAD_H
