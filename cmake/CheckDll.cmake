# Checks a Windows DLL as a host meets it: it exports exactly the given names, undecorated,
# and nothing else (no other name, no export by ordinal only), so that GetProcAddress finds
# each by its plain name; and it needs no MinGW runtime DLL (libstdc++, libgcc,
# winpthread) beside it, since the build links that runtime in. Run as a test:
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll> -DEXPORTS=<name;name...> -P CheckDll.cmake

foreach(required OBJDUMP LIBRARY EXPORTS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckDll: ${required} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed (${result}): ${dump_error}")
endif()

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

# Imports.
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
set(runtime "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  list(APPEND imports "${name}")
  if(name MATCHES "^lib(stdc\\+\\+|gcc|winpthread)")
    list(APPEND runtime "${name}")
  endif()
endforeach()
if(runtime)
  message(FATAL_ERROR "${LIBRARY} needs the runtime DLL(s) [${runtime}] beside it")
endif()

message(STATUS "${LIBRARY} exports exactly [${names}] and imports only [${imports}]")
