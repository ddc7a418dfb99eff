// Makes, in the working directory, the SQLite catalogues that the MSVC-built hosts load:
// sample.db, the catalogue of db/ with its sample, and broken.db, a database without the
// catalogue's procedures, whose first procedure fails.

#include <cstdio>
#include <exception>

#include "support/SqliteCatalogue.h"

int main() {
  try {
    dbtest::CreateSqliteCatalogue("sample.db");
    dbtest::CreateSqliteDatabase("broken.db", {"CREATE TABLE Unrelated (Value INTEGER)"});
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}
