# Checks that a Windows DLL or program needs no MinGW runtime DLL (libstdc++, libgcc,
# winpthread) beside it: the build links that runtime in. Run as a test:
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll or exe> -P CheckDllImports.cmake

foreach(required OBJDUMP LIBRARY)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckDllImports: ${required} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed (${result}): ${dump_error}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  list(APPEND imports "${name}")
endforeach()
if(NOT imports)
  message(FATAL_ERROR "${LIBRARY} imports nothing: not a program or DLL that objdump reads")
endif()

set(runtime "")
foreach(name IN LISTS imports)
  if(name MATCHES "^lib(stdc\\+\\+|gcc|winpthread)")
    list(APPEND runtime "${name}")
  endif()
endforeach()
if(runtime)
  message(FATAL_ERROR "${LIBRARY} needs the runtime DLL(s) [${runtime}] beside it")
endif()
message(STATUS "${LIBRARY} imports only [${imports}]")
