# The MinGW runtime DLLs that the toolchain file names in SLC_MINGW_RUNTIME_DLLS (the
# 32-bit build's one unwinder for every module, see cmake/mingw-w64-i686.cmake): found
# beside the cross compiler, installed beside ServerListCenter.dll and Corvath.dll, and
# copied beside every program and DLL of the build, so that the build's programs find them
# as an installed host finds them. A build that links the runtime in names none.

set(slc_runtime_files "")
foreach(name IN LISTS SLC_MINGW_RUNTIME_DLLS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}")
    message(FATAL_ERROR "the runtime DLL ${name} of ${CMAKE_CXX_COMPILER} is not installed")
  endif()
  file(REAL_PATH ${file} file)
  list(APPEND slc_runtime_files ${file})
endforeach()

if(slc_runtime_files)
  include(GNUInstallDirs)
  install(FILES ${slc_runtime_files} DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL PROPERTY SLC_MINGW_RUNTIME_FILES ${slc_runtime_files})
  # Once every target exists: the directories of the build's programs and DLLs.
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL slc_mingw_runtime_beside_binaries)
endif()

function(slc_mingw_runtime_beside_binaries)
  get_property(files GLOBAL PROPERTY SLC_MINGW_RUNTIME_FILES)
  set(directories "")
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
        get_target_property(output ${target} RUNTIME_OUTPUT_DIRECTORY)
      elseif(type STREQUAL "MODULE_LIBRARY")
        get_target_property(output ${target} LIBRARY_OUTPUT_DIRECTORY)
      else()
        continue()
      endif()
      if(NOT output)
        set(output ${CMAKE_BINARY_DIR})
      endif()
      list(APPEND directories ${output})
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES directories)
  set(commands "")
  foreach(directory IN LISTS directories)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} ${directory})
  endforeach()
  add_custom_target(mingw_runtime ALL ${commands}
    COMMENT "The MinGW runtime DLLs beside every binary" VERBATIM)
endfunction()
