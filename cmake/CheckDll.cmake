# Checks a Windows DLL as a host meets it: it exports exactly the given names, undecorated,
# and nothing else (no other name, no export by ordinal only), so that GetProcAddress finds
# each by its plain name; and the only MinGW runtime DLLs (libstdc++, libgcc, winpthread)
# that it needs, itself or through them, are the RUNTIME ones, each of which lies beside
# it. A build that links the runtime in gives no RUNTIME, and then the DLL may need none.
# Run as a test:
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll> -DEXPORTS=<name;name...> [-DRUNTIME=<dll;dll...>]
#         -P CheckDll.cmake

cmake_minimum_required(VERSION 3.20)

foreach(required OBJDUMP LIBRARY EXPORTS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckDll: ${required} is not set")
  endif()
endforeach()

# dump_of(FILE OUT): the text of `objdump -p FILE`.
function(dump_of file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file}
    OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed (${result}): ${dump_error}")
  endif()
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()

dump_of(${LIBRARY} dump)

# Exports. The export address table counts every export, named or not.
if(NOT dump MATCHES "Export Address Table[ \t]+([0-9a-fA-F]+)\n")
  message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
math(EXPR address_count "0x${CMAKE_MATCH_1}")

# The names, one a line, under the [Ordinal/Name Pointer] heading up to the blank line.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" name_table "${dump}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" name_lines "${name_table}")
set(names "")
foreach(line IN LISTS name_lines)
  string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()

list(SORT names)
set(expected ${EXPORTS})
list(SORT expected)
list(LENGTH expected expected_count)
if(NOT names STREQUAL expected OR NOT address_count EQUAL expected_count)
  message(FATAL_ERROR "${LIBRARY}: expected exactly the exports [${expected}], found the "
    "names [${names}] and ${address_count} export(s) in all")
endif()

# Imports, of the DLL and then of every runtime DLL it needs, found beside it.
get_filename_component(directory ${LIBRARY} DIRECTORY)
set(pending ${LIBRARY})
set(checked "")
set(imports "")
while(pending)
  list(POP_FRONT pending file)
  list(APPEND checked ${file})
  dump_of(${file} file_dump)
  string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${file_dump}")
  foreach(line IN LISTS import_lines)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    if(file STREQUAL LIBRARY)
      list(APPEND imports "${name}")
    endif()
    if(NOT name MATCHES "^lib(stdc\\+\\+|gcc|winpthread)")
      continue()
    endif()
    if(NOT name IN_LIST RUNTIME)
      message(FATAL_ERROR "${file} needs the runtime DLL ${name}, which the build does not "
        "ship (it ships [${RUNTIME}])")
    endif()
    if(NOT EXISTS ${directory}/${name})
      message(FATAL_ERROR "${file} needs the runtime DLL ${name}, which is not beside ${LIBRARY}")
    endif()
    if(NOT ${directory}/${name} IN_LIST checked AND NOT ${directory}/${name} IN_LIST pending)
      list(APPEND pending ${directory}/${name})
    endif()
  endforeach()
endwhile()

message(STATUS "${LIBRARY} exports exactly [${names}] and imports only [${imports}]")
