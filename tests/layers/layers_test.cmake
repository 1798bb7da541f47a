# SPDX-License-Identifier: MIT
# A tree with the engine's layers and one client, each file holding one
# include; the check must name exactly the files marked "refused".
cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

file(REMOVE_RECURSE ${WORK})
velmo_declare_layer(tune)
velmo_declare_layer(cpu)
velmo_declare_layer(pokey)
velmo_declare_layer(machine tune cpu pokey)
velmo_declare_layer(player machine tune cpu pokey)
velmo_declare_layer(api player machine tune cpu pokey)

# The headers the includes reach.
foreach(header src/tune/tune.h src/cpu/cpu.h src/pokey/pokey.h src/machine/machine.h src/machine/snapshot.h
               src/player/player.h src/player/timeline.h src/api/api.h src/plugin/plugin.h include/velmo/velmo.h)
  file(WRITE ${WORK}/${header} "#pragma once\n")
endforeach()

# file | its one line | passed or refused
set(cases
  "src/cpu/bus.h|#include \"cpu/cpu.h\"|passed"
  "src/cpu/modes.h|#include <cstdint>|passed"
  "src/cpu/alu.h|#include \"machine/machine.h\"|refused"
  "src/cpu/ops.h|#include <machine/machine.h>|refused"
  "src/cpu/table.h|#include \"../machine/machine.h\"|refused"
  "src/cpu/status.cpp|  #  include \"pokey/pokey.h\"|refused"
  "src/cpu/note.h|// #include \"machine/machine.h\"|passed"
  "src/cpu/sibling.h|#include \"cpu.h\"|passed"
  "src/machine/machine.cpp|#include \"cpu/cpu.h\"|passed"
  "src/machine/state.h|#include \"tune/tune.h\"|passed"
  "src/machine/snapshot.cpp|#include \"player/timeline.h\"|refused"
  "src/machine/deep/fingerprint.h|#include \"player/player.h\"|refused"
  "src/machine/list.inc|#include \"player/player.h\"|refused"
  "src/machine/public.h|#include <velmo/velmo.h>|refused"
  "src/machine/plugin.cpp|#include \"plugin/plugin.h\"|refused"
  "src/player/timeline.cpp|#include \"machine/snapshot.h\"|passed"
  "src/player/detect.cpp|#include \"api/api.h\"|refused"
  "src/api/velmo.cpp|#include \"velmo/velmo.h\"|passed"
  "src/api/resample/soxr.cpp|#include \"player/player.h\"|passed"
  "src/tune/parse.cpp|#include \"cpu/cpu.h\"|refused"
  "src/pokey/run.cpp|#include <tune/tune.h>|refused"
)
set(expected "")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 verdict)
  file(WRITE ${WORK}/${file} "${line}\n")
  if(verdict STREQUAL "refused")
    list(APPEND expected ${file})
  endif()
endforeach()

# One field of every problem (0 the file, 1 the include as written), sorted.
function(field_of problems index out)
  set(values "")
  foreach(p ${problems})
    string(REPLACE "|" ";" parts "${p}")
    list(GET parts ${index} value)
    list(APPEND values ${value})
  endforeach()
  list(SORT values)
  set(${out} ${values} PARENT_SCOPE)
endfunction()

set(failed FALSE)
velmo_layer_problems(${WORK} problems)
field_of("${problems}" 0 got)
list(SORT expected)
if(NOT got STREQUAL expected)
  message(SEND_ERROR "layers: refused\n  ${got}\nexpected\n  ${expected}")
  set(failed TRUE)
endif()

# A client: its own files and the public header, nothing of the engine.
file(WRITE ${WORK}/src/plugin/module.cpp "#include \"plugin/plugin.h\"\n#include <velmo/velmo.h>\n#include <cstring>\n")
file(WRITE ${WORK}/src/plugin/handle.cpp "#include \"plugin.h\"\n#include \"velmo/velmo.h\"\n")
file(WRITE ${WORK}/src/plugin/engine.cpp "#include \"player/player.h\"\n")
file(WRITE ${WORK}/src/plugin/more/deep.cpp "#include <../src/machine/machine.h>\n#include \"../../tune/tune.h\"\n")
velmo_client_problems(${WORK} ${WORK}/src/plugin problems)
field_of("${problems}" 1 spellings)
set(want "../../tune/tune.h;../src/machine/machine.h;player/player.h")
if(NOT spellings STREQUAL want)
  message(SEND_ERROR "client: refused\n  ${spellings}\nexpected\n  ${want}")
  set(failed TRUE)
endif()

if(failed)
  message(FATAL_ERROR "the include check let a wrong-way include through or refused a right one")
endif()
