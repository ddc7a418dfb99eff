# Installation as a C++ user expects it: under a prefix, the public headers, both
# component libraries, the host tool, the SQL files, a CMake package so that a host's own
# CMakeLists can say find_package(ServerListCenter) and use the interface target
# ServerListCenter::headers, and a pkg-config file (serverlistcenter) for other builds.
# Hosts load the libraries at run time by name, so the package gives their location
# (ServerListCenter_LIBRARY, ServerListCenter_LIBRARY_DIR; pkg-config's variables library
# and libdir) and no library to link. `cpack` makes a Debian package of the same files.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where the SQL files go, relative to the prefix; the host tool finds them there.
set(SLC_INSTALL_SQLDIR ${CMAKE_INSTALL_DATADIR}/ServerListCenter/db)
set(SLC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ServerListCenter)
set(SLC_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The libraries' SONAME version: libServerListCenter.so.1 and libCorvath.so.1, the names
# they are loaded by, with the full version in the file names behind them. The interface
# versions (VER_IServerListCenter) are what a host checks; the SONAME changes with the
# product version. Code that loads a library by name takes it from here.
set(SLC_SOVERSION ${PROJECT_VERSION_MAJOR})
add_compile_definitions(SLC_SOVERSION="${SLC_SOVERSION}")

# The same name for the headers target in the build tree as in an installation.
set_target_properties(slc_headers PROPERTIES EXPORT_NAME headers)
add_library(ServerListCenter::headers ALIAS slc_headers)

# Declares the install rules; called once every target exists.
function(slc_install_rules)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ServerListCenter
    FILES_MATCHING PATTERN "*.h")
  install(TARGETS slc_headers EXPORT ServerListCenterTargets)
  install(EXPORT ServerListCenterTargets NAMESPACE ServerListCenter:: DESTINATION ${SLC_INSTALL_CMAKEDIR})

  # The database component is found beside the list center, so both go to one directory
  # (on Windows both DLLs go beside the programs).
  foreach(component ServerListCenter Corvath)
    if(TARGET ${component})
      install(TARGETS ${component}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
  if(TARGET serverlist)
    install(TARGETS serverlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/db/ DESTINATION ${SLC_INSTALL_SQLDIR})

  if(WIN32)
    set(SLC_INSTALL_COMPONENTDIR ${CMAKE_INSTALL_BINDIR})
    set(SLC_LIBRARY_FILE ServerListCenter.dll)
  else()
    set(SLC_INSTALL_COMPONENTDIR ${CMAKE_INSTALL_LIBDIR})
    set(SLC_LIBRARY_FILE libServerListCenter${CMAKE_SHARED_LIBRARY_SUFFIX}.${SLC_SOVERSION})
  endif()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ServerListCenterConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ServerListCenterConfig.cmake
    INSTALL_DESTINATION ${SLC_INSTALL_CMAKEDIR}
    PATH_VARS SLC_INSTALL_COMPONENTDIR SLC_INSTALL_SQLDIR)
  # The interface version is product.main.sub: a host built for one main version works
  # with any later sub version of it.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/ServerListCenterConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/ServerListCenterConfig.cmake
    ${PROJECT_BINARY_DIR}/ServerListCenterConfigVersion.cmake DESTINATION ${SLC_INSTALL_CMAKEDIR})

  # pkg-config: its prefix is found from where the file lies, so that an installation
  # moved elsewhere (a package unpacked into another root) still names its own files.
  if(UNIX)
    file(RELATIVE_PATH SLC_PKGCONFIG_TO_PREFIX /${SLC_INSTALL_PKGCONFIGDIR} /)
    string(REGEX REPLACE "/$" "" SLC_PKGCONFIG_TO_PREFIX "${SLC_PKGCONFIG_TO_PREFIX}")
    set(SLC_PKGCONFIG_LIBS "")
    foreach(library ${CMAKE_DL_LIBS})
      string(APPEND SLC_PKGCONFIG_LIBS " -l${library}")
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/serverlistcenter.pc.in
      ${PROJECT_BINARY_DIR}/serverlistcenter.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/serverlistcenter.pc DESTINATION ${SLC_INSTALL_PKGCONFIGDIR})
  endif()
endfunction()

# `cpack -G DEB` (in the build directory): one Debian package, serverlistcenter, of what
# the install rules lay out, under /usr. Its dependencies are found from the libraries and
# the tool (dpkg-shlibdeps): SQLite and the C++ runtime. libpq and unixODBC are loaded only
# when a connection needs them, so they are suggested, not required.
set(SLC_PACKAGE_CONTACT "ServerListCenter maintainers <maintainers@serverlistcenter.invalid>"
  CACHE STRING "The maintainer named by the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME serverlistcenter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SLC_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "game catalogue component for platform servers, its database component and host tool")
set(CPACK_PACKAGE_DESCRIPTION
  "libServerListCenter holds a game platform's catalogue in memory for the server that loads it; libCorvath reads the catalogue from SQLite, PostgreSQL or ODBC. With the headers, the CMake and pkg-config files a host builds against, the serverlist tool and the catalogue's SQL files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libpq5, unixodbc, odbc-postgresql")
include(CPack)
