# Where each library from outside the project comes from, found once for the whole build
# (this file is included from the top directory, so what it finds is seen everywhere):
#   slc_sqlite    SQLite: the system's (pkg-config sqlite3), or compiled from its
#                 single-file source (SLC_SQLITE_SOURCE_DIR) where the target has none
#   slc_libpq     libpq (pkg-config), where the database component has its PostgreSQL
#                 backend (SLC_CORVATH_POSTGRESQL); slc_libpq_headers: only its headers
#   slc_odbc      ODBC as a program links it: the system's odbc32 on Windows, unixODBC's
#                 driver manager elsewhere, where the database component has its ODBC
#                 backend (SLC_CORVATH_ODBC); slc_odbc_headers: only unixODBC's headers
#   Iconv::Iconv  the system's iconv (Windows has none; the database component brings its own)
#   CLI11::CLI11, nlohmann_json::nlohmann_json   for the host tool and its tests
#   Boost::headers, Threads::Threads   for the service (tools/service) and its benchmark
#   PkgConfig::HIREDIS   hiredis, the service's client of Redis (pkg-config hiredis)
#   GTest::gtest, GTest::gtest_main   for the tests and the benchmarks (the MinGW-w64
#                 cross build makes its own from the sources: cmake/WindowsTests.cmake)
# The benchmark libraries belong to bench/ alone.

# The MinGW-w64 cross build has no libpq, so there the component has no PostgreSQL backend.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(slc_postgresql_default OFF)
else()
  set(slc_postgresql_default ON)
endif()
option(SLC_CORVATH_POSTGRESQL "Give the database component its PostgreSQL backend (libpq)"
  ${slc_postgresql_default})

if(SLC_BUILD_CORVATH OR SLC_BUILD_TOOLS)
  add_library(slc_sqlite INTERFACE)
  if(SLC_SQLITE_SOURCE_DIR)
    include(SQLiteFromSource)
    target_link_libraries(slc_sqlite INTERFACE slc_sqlite3)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
    target_link_libraries(slc_sqlite INTERFACE PkgConfig::SQLITE3)
  endif()
endif()

if(SLC_BUILD_CORVATH AND SLC_CORVATH_POSTGRESQL)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
  add_library(slc_libpq INTERFACE)
  target_link_libraries(slc_libpq INTERFACE PkgConfig::LIBPQ)
  add_library(slc_libpq_headers INTERFACE)
  target_include_directories(slc_libpq_headers SYSTEM INTERFACE ${LIBPQ_INCLUDE_DIRS})
endif()

option(SLC_CORVATH_ODBC "Give the database component its ODBC backend" ON)
if(SLC_BUILD_CORVATH AND SLC_CORVATH_ODBC)
  add_library(slc_odbc INTERFACE)
  add_library(slc_odbc_headers INTERFACE)
  if(WIN32)
    target_link_libraries(slc_odbc INTERFACE odbc32)
  else()
    find_path(SLC_ODBC_INCLUDE_DIR sql.h PATH_SUFFIXES odbc)
    find_library(SLC_ODBC_LIBRARY NAMES odbc)
    if(NOT SLC_ODBC_INCLUDE_DIR OR NOT SLC_ODBC_LIBRARY)
      message(FATAL_ERROR "unixODBC (sql.h, libodbc) not found: install unixodbc-dev")
    endif()
    target_include_directories(slc_odbc_headers SYSTEM INTERFACE ${SLC_ODBC_INCLUDE_DIR})
    target_link_libraries(slc_odbc INTERFACE slc_odbc_headers ${SLC_ODBC_LIBRARY})
  endif()
endif()

if(NOT WIN32 AND (SLC_BUILD_CORVATH OR SLC_BUILD_TOOLS))
  find_package(Iconv REQUIRED)
endif()

if(SLC_BUILD_TESTS AND NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  find_package(GTest REQUIRED)
endif()

if(SLC_BUILD_TOOLS)
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json 3 CONFIG REQUIRED)
  # Boost.Beast and Boost.Asio, header-only, and the system's threads, for the service.
  find_package(Boost 1.74 REQUIRED)
  find_package(Threads REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
endif()
