# Compiler settings shared by every target of the project.

if(SLC_SANITIZE)
  add_compile_options(-fsanitize=${SLC_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SLC_SANITIZE})
  # Sanitizer builds check the containers' invariants too, whatever the build type.
  add_compile_definitions(SLC_CHECK_INVARIANTS)
endif()

# Warnings for the project's own targets (not for third-party code built alongside).
function(slc_target_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${SLC_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${SLC_WERROR}>:-Werror>)
  endif()
endfunction()

# A component library exports its factory by its plain name and nothing else.
function(slc_component_library target)
  if(WIN32)
    # Hosts load a component by name and link nothing of it, so its import library is a
    # by-product; each gets a directory of its own, since test doubles share a DLL name.
    set_target_properties(${target} PROPERTIES PREFIX ""
      ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/${target})
  elseif(NOT APPLE)
    # Versioned file names: libNAME.so.MAJOR (its SONAME, the name it is loaded by) for
    # libNAME.so.VERSION, with libNAME.so beside them for builds (cmake/Install.cmake).
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${SLC_SOVERSION})
    target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
    # Sanitizer runtimes live in the executable, so only plain builds can insist that a
    # library resolves every symbol itself.
    if(NOT SLC_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  endif()
endfunction()
