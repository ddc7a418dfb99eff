# SQLite compiled from its single-file source, for targets that have no SQLite library of
# their own (the MinGW-w64 cross build). cmake/debian-sqlite-source.sh DIR makes the
# source from Debian's sqlite3 source package; SLC_SQLITE_SOURCE_DIR names DIR.
#
# Defines slc_sqlite3: a static library that carries the sqlite3.h include directory.

set(SLC_SQLITE_SOURCE_DIR "" CACHE PATH "Directory holding sqlite3.c and sqlite3.h")
if(NOT EXISTS "${SLC_SQLITE_SOURCE_DIR}/sqlite3.c" OR NOT EXISTS "${SLC_SQLITE_SOURCE_DIR}/sqlite3.h")
  message(FATAL_ERROR "SLC_SQLITE_SOURCE_DIR (\"${SLC_SQLITE_SOURCE_DIR}\") must name a "
    "directory with sqlite3.c and sqlite3.h; cmake/debian-sqlite-source.sh DIR makes one")
endif()
if(NOT TARGET slc_sqlite3)
  # Third-party code: built with its own defaults and without the project's warnings.
  add_library(slc_sqlite3 STATIC ${SLC_SQLITE_SOURCE_DIR}/sqlite3.c)
  target_include_directories(slc_sqlite3 SYSTEM PUBLIC ${SLC_SQLITE_SOURCE_DIR})
endif()
