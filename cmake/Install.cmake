# Installation as a C++ user expects it: under a prefix, the public headers, both
# component libraries, the host tool, the SQL files, and a CMake package so that a
# host's own CMakeLists can say find_package(ServerListCenter) and use the interface
# target ServerListCenter::headers. Hosts load the libraries at run time by name, so the
# package gives their location (ServerListCenter_LIBRARY, ServerListCenter_LIBRARY_DIR)
# and no target to link.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where the SQL files go, relative to the prefix; the host tool finds them there.
set(SLC_INSTALL_SQLDIR ${CMAKE_INSTALL_DATADIR}/ServerListCenter/db)
set(SLC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ServerListCenter)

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
    set(SLC_LIBRARY_FILE libServerListCenter${CMAKE_SHARED_LIBRARY_SUFFIX})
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
endfunction()
