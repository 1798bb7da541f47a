# SPDX-License-Identifier: MIT
# The engine's subsystems as object libraries, and the check that keeps their
# includes pointing one way.
#
# velmo_add_layer(<name> [<lower>...])
#   Builds src/<name>/*.cpp as the object library velmo_<name>. The layers it
#   may include are the ones listed, each of which must already exist, so the
#   layers form no cycle.
# velmo_check_layers()
#   Reads every source and header under every layer's folder and stops the
#   configuration at an include of a layer that is not listed. Only the api
#   layer includes the public header "velmo/velmo.h".
# velmo_check_client(<target> <folder>)
#   A client of the public library (plug-in, tools) includes no subsystem
#   header, only <velmo/velmo.h> and files of its own folder.
#
# An include counts by the file it reaches, not by how it is spelt: "x/y.h"
# and <x/y.h> are looked up as the compiler looks them up (a quoted one first
# beside the including file, then under src/ and include/), so that
# "../machine/machine.h" and <machine/machine.h> count as the machine layer
# too. Includes that reach no file there (the system's and other libraries'
# headers) are not the layers' business.
#
# The layers and what each may include are kept as global properties, so that
# the check also runs in script mode (tests/layers) on trees made up for it.

# The files whose includes are read: C and C++ sources, headers and the
# fragments they include.
set(VELMO_SOURCE_PATTERNS *.c *.cc *.cpp *.h *.hpp *.inc *.ipp)

# Declares a layer and the layers below it that it may include.
function(velmo_declare_layer name)
  get_property(layers GLOBAL PROPERTY VELMO_LAYERS)
  foreach(lower ${ARGN})
    if(NOT lower IN_LIST layers)
      message(FATAL_ERROR "layer ${name}: ${lower} is not a layer below it")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELMO_LAYERS ${name})
  set_property(GLOBAL PROPERTY VELMO_LAYER_${name} ${ARGN})
endfunction()

function(velmo_add_layer name)
  velmo_declare_layer(${name} ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(velmo_${name} OBJECT ${sources})
  target_include_directories(velmo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
endfunction()

# Splits an entry "<a>|<b>|<c>" of the lists below into the variables named.
macro(_velmo_fields entry a b c)
  string(REPLACE "|" ";" _velmo_parts "${entry}")
  list(GET _velmo_parts 0 ${a})
  list(GET _velmo_parts 1 ${b})
  list(GET _velmo_parts 2 ${c})
endmacro()

# What an included file belongs to: the first folder under src/ (a layer or
# a client), "velmo" for the public header's folder, or nothing.
function(_velmo_owner root path out)
  file(RELATIVE_PATH rel ${root} ${path})
  set(owner "")
  if(rel MATCHES "^src/([^/]+)/")
    set(owner ${CMAKE_MATCH_1})
  elseif(rel MATCHES "^include/velmo/")
    set(owner velmo)
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

# Every include of the files under <folder>, as entries "<file>|<spelling>|<owner>":
# the including file relative to <root>, the include as written, and the
# owner of the file it reaches. Includes that reach no file of the tree are
# left out.
function(_velmo_includes_under root folder out)
  file(REAL_PATH ${root} root)
  set(patterns "")
  foreach(p ${VELMO_SOURCE_PATTERNS})
    list(APPEND patterns ${folder}/${p})
  endforeach()
  file(GLOB_RECURSE files ${patterns})
  list(SORT files)
  set(found "")
  foreach(f ${files})
    get_filename_component(dir ${f} DIRECTORY)
    file(RELATIVE_PATH fname ${root} ${f})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(quote ${CMAKE_MATCH_1})
      set(spelt ${CMAKE_MATCH_2})
      set(bases ${root}/src ${root}/include)
      if(quote STREQUAL "\"")
        list(PREPEND bases ${dir})
      endif()
      set(reached "")
      foreach(base ${bases})
        if(EXISTS ${base}/${spelt} AND NOT IS_DIRECTORY ${base}/${spelt})
          file(REAL_PATH ${base}/${spelt} reached)
          break()
        endif()
      endforeach()
      if(reached STREQUAL "")
        continue()
      endif()
      _velmo_owner(${root} ${reached} owner)
      list(APPEND found "${fname}|${spelt}|${owner}")
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The includes under <root>/src that point the wrong way, as entries
# "<file>|<spelling>|<message>", in file order.
function(velmo_layer_problems root out)
  file(REAL_PATH ${root} root)
  get_property(layers GLOBAL PROPERTY VELMO_LAYERS)
  set(problems "")
  foreach(name ${layers})
    get_property(allowed GLOBAL PROPERTY VELMO_LAYER_${name})
    if(allowed)
      string(REPLACE ";" ", " allowedText "${allowed}")
    else()
      set(allowedText "no other layer")
    endif()
    _velmo_includes_under(${root} ${root}/src/${name} uses)
    foreach(use ${uses})
      _velmo_fields("${use}" file spelt owner)
      if(owner STREQUAL name OR owner IN_LIST allowed)
        continue()
      endif()
      if(owner STREQUAL "velmo")
        if(name STREQUAL "api")
          continue()
        endif()
        set(why "only the api layer includes the public header")
      elseif(owner STREQUAL "")
        set(why "it is outside the layers")
      else()
        set(why "${name} may include only ${allowedText}")
      endif()
      list(APPEND problems "${file}|${spelt}|${why}")
    endforeach()
  endforeach()
  set(${out} ${problems} PARENT_SCOPE)
endfunction()

# The includes of a client's folder that reach a subsystem, in the same form.
function(velmo_client_problems root folder out)
  file(REAL_PATH ${folder} folder)
  file(REAL_PATH ${root} root)
  _velmo_owner(${root} ${folder}/x own)
  _velmo_includes_under(${root} ${folder} uses)
  set(problems "")
  foreach(use ${uses})
    _velmo_fields("${use}" file spelt owner)
    if(owner STREQUAL "velmo" OR owner STREQUAL "" OR (NOT own STREQUAL "" AND owner STREQUAL own))
      continue()
    endif()
    list(APPEND problems "${file}|${spelt}|a client of the library includes only <velmo/velmo.h>")
  endforeach()
  set(${out} ${problems} PARENT_SCOPE)
endfunction()

function(_velmo_stop_at problems what)
  if(NOT problems)
    return()
  endif()
  set(text "")
  foreach(p ${problems})
    _velmo_fields("${p}" file spelt why)
    string(APPEND text "\n  ${file} includes ${spelt}: ${why}")
  endforeach()
  message(FATAL_ERROR "${what}:${text}")
endfunction()

function(velmo_check_layers)
  velmo_layer_problems(${PROJECT_SOURCE_DIR} problems)
  _velmo_stop_at("${problems}" "includes that point the wrong way between the engine's layers")
endfunction()

function(velmo_check_client target folder)
  velmo_client_problems(${PROJECT_SOURCE_DIR} ${folder} problems)
  _velmo_stop_at("${problems}" "${target} includes subsystem headers")
endfunction()
