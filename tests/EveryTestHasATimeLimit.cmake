# Fails, naming them, when any test of the build at BUILD has no time limit (the CTest
# property TIMEOUT): a test without one that hangs would stall the whole run.
#   cmake -DCTEST=ctest -DBUILD=build/gcc -P EveryTestHasATimeLimit.cmake

execute_process(COMMAND ${CTEST} --show-only=json-v1 --test-dir ${BUILD}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ctest cannot list the tests of ${BUILD}")
endif()

string(JSON count LENGTH "${listing}" tests)
set(unlimited "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(test RANGE ${last})
    string(JSON name GET "${listing}" tests ${test} name)
    set(limit 0)
    string(JSON properties ERROR_VARIABLE none LENGTH "${listing}" tests ${test} properties)
    if(NOT none AND properties GREATER 0)
      math(EXPR lastProperty "${properties} - 1")
      foreach(property RANGE ${lastProperty})
        string(JSON key GET "${listing}" tests ${test} properties ${property} name)
        if(key STREQUAL "TIMEOUT")
          string(JSON limit GET "${listing}" tests ${test} properties ${property} value)
        endif()
      endforeach()
    endif()
    if(NOT limit GREATER 0)
      list(APPEND unlimited "${name}")
    endif()
  endforeach()
endif()

if(unlimited)
  list(LENGTH unlimited missing)
  list(JOIN unlimited "\n  " names)
  message(FATAL_ERROR "${missing} of ${count} tests have no time limit "
                      "(give them one with slc_test_timeout in tests/CMakeLists.txt):\n  ${names}")
endif()
message(STATUS "each of the ${count} tests has a time limit")
