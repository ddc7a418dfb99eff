# Test programs of the Windows cross build (MinGW-w64): GoogleTest is built from its
# sources with the cross compiler, and every test program runs under wine.

set(SLC_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources built for the target (Debian's googletest package)")
if(NOT EXISTS ${SLC_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${SLC_GOOGLETEST_SOURCE_DIR}")
endif()
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${SLC_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its targets carry the names that find_package(GTest) gives native builds (GTest::gtest,
# GTest::gtest_main, GTest::gmock, GTest::gmock_main).

# 32-bit programs run in a 32-bit prefix under wine's 32-bit loader (Debian's wine32),
# 64-bit ones in a 64-bit prefix under wine64.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(SLC_WINE_ARCH win32)
  find_program(SLC_WINE NAMES wine HINTS /usr/lib/wine REQUIRED)
  find_program(SLC_WINESERVER NAMES wineserver32 wineserver HINTS /usr/lib/wine REQUIRED)
else()
  set(SLC_WINE_ARCH win64)
  find_program(SLC_WINE NAMES wine64 wine HINTS /usr/lib/wine REQUIRED)
  find_program(SLC_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine REQUIRED)
endif()
set(SLC_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# List a program's tests when ctest starts rather than after every link: each listing is
# a wine start.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Paths built into test programs are host paths; wine shows the host's root as drive Z:.
set(SLC_TEST_PATH_PREFIX "Z:")
