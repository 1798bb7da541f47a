# SPDX-License-Identifier: MIT
# Fails unless the dynamic symbol table of LIBRARY defines exactly kmp_GetTestModule.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "kmp_GetTestModule")
  message(FATAL_ERROR "exported symbols: '${names}', expected only kmp_GetTestModule")
endif()
message(STATUS "only kmp_GetTestModule is exported")
