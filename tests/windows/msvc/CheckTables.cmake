# Compiles TableProbe.cpp as an MSVC-built host compiles the public headers (COMPILE: the
# clang-cl command for the target) with the compiler's dump of its virtual tables, and
# compares the tables of the classes that EXPECTED lists with it, entry for entry. Writes
# STAMP when they agree; fails, showing both, when not.
#
#   cmake -DCOMPILE=<clang-cl command> -DPROBE=<cpp> -DOBJECT=<obj> -DEXPECTED=<txt>
#         -DSTAMP=<file> -P CheckTables.cmake
#
# EXPECTED holds one block per class: a line "table CLASS N", then its N entries in table
# order, "index | signature" as clang prints them.

execute_process(COMMAND ${COMPILE} -Xclang -fdump-vtable-layouts /c /Fo${OBJECT} -- ${PROBE}
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "compiling ${PROBE} failed:\n${errors}${dump}")
endif()
string(REPLACE "\r" "" dump "${dump}")
file(READ ${EXPECTED} expected_text)

# rest_of(TEXT OUT): TEXT without its first line.
function(rest_of text out)
  string(FIND "${text}" "\n" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" ${end} -1 rest)
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

# The table of a class as the compiler dumps it: the block headed "VFTable for 'C' (N
# entries)." or, for a class whose table begins with its base's, "VFTable for 'B' in 'C'
# (N entries).", and no further " in '...'" (those are tables of the probe's classes).
function(dumped_table class out)
  set(heading "VFTable for '[A-Za-z]+'( in '${class}')? \\([0-9]+ entries\\)\\.\n")
  string(REGEX MATCHALL "${heading}(   *[0-9]+ \\| [^\n]+\n)+" blocks "${dump}")
  foreach(block IN LISTS blocks)
    if(block MATCHES "^VFTable for '${class}' " OR block MATCHES "^VFTable for '[A-Za-z]+' in '${class}' ")
      rest_of("${block}" entries)
      string(REGEX REPLACE " \\[pure\\]" "" entries "${entries}")
      string(REGEX REPLACE "(^|\n) +" "\\1" entries "${entries}")
      set(${out} "${entries}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(failures "")
string(REGEX MATCHALL "table [A-Za-z]+ [0-9]+\n([0-9]+ \\| [^\n]+\n)+" expected_blocks "${expected_text}")
if(NOT expected_blocks)
  message(FATAL_ERROR "${EXPECTED} lists no table")
endif()
foreach(block IN LISTS expected_blocks)
  string(REGEX MATCH "^table ([A-Za-z]+) ([0-9]+)\n" heading "${block}")
  set(class ${CMAKE_MATCH_1})
  set(count ${CMAKE_MATCH_2})
  rest_of("${block}" entries)
  string(REGEX MATCHALL "[^\n]+\n" lines "${entries}")
  list(LENGTH lines listed)
  if(NOT listed EQUAL count)
    message(FATAL_ERROR "${EXPECTED}: ${class} says ${count} entries but lists ${listed}")
  endif()
  dumped_table(${class} dumped)
  if(NOT dumped STREQUAL entries)
    string(APPEND failures "\n${class}: expected\n${entries}compiled\n${dumped}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "the tables differ from ${EXPECTED}:${failures}")
endif()
file(WRITE ${STAMP} "${expected_text}")
