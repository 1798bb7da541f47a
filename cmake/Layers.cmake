# The engine's subsystems as object libraries, and the check that keeps their
# includes pointing one way.
#
# velmo_add_layer(<name> [<lower>...])
#   Builds src/<name>/*.cpp as the object library velmo_<name>. The layers it
#   may include are the ones listed, each of which must already exist, so the
#   layers form no cycle.
# velmo_check_layers()
#   Reads every source and header of every layer and stops the configuration at
#   an #include "<subsystem>/..." of a layer that is not listed. Only the api
#   layer includes the public header "velmo/velmo.h".
# velmo_check_client(<target> <folder>)
#   A client of the public library (plug-in, tools) includes no subsystem
#   header, only <velmo/velmo.h> and files of its own folder.
set(VELMO_LAYERS "")

function(velmo_add_layer name)
  foreach(lower ${ARGN})
    if(NOT lower IN_LIST VELMO_LAYERS)
      message(FATAL_ERROR "layer ${name}: ${lower} is not a layer below it")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(velmo_${name} OBJECT ${sources})
  target_include_directories(velmo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  set(VELMO_LAYERS ${VELMO_LAYERS} ${name} PARENT_SCOPE)
  set(VELMO_LAYER_${name} ${ARGN} PARENT_SCOPE)
endfunction()

function(_velmo_includes_of folder out)
  file(GLOB files ${folder}/*.cpp ${folder}/*.h)
  set(found "")
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" sub "${line}")
      get_filename_component(fname ${f} NAME)
      list(APPEND found "${sub}:${fname}")
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(velmo_check_layers)
  foreach(name ${VELMO_LAYERS})
    _velmo_includes_of(${PROJECT_SOURCE_DIR}/src/${name} uses)
    foreach(use ${uses})
      string(REPLACE ":" ";" parts ${use})
      list(GET parts 0 sub)
      list(GET parts 1 file)
      if(sub STREQUAL "velmo" AND name STREQUAL "api")
        continue()
      endif()
      if(NOT sub STREQUAL name AND NOT sub IN_LIST VELMO_LAYER_${name})
        message(FATAL_ERROR "src/${name}/${file} includes ${sub}/: ${name} may include only ${VELMO_LAYER_${name}}")
      endif()
    endforeach()
  endforeach()
endfunction()

function(velmo_check_client target folder)
  get_filename_component(own ${folder} NAME)
  _velmo_includes_of(${folder} uses)
  foreach(use ${uses})
    string(REPLACE ":" ";" parts ${use})
    list(GET parts 0 sub)
    list(GET parts 1 file)
    if(NOT sub STREQUAL own AND NOT sub STREQUAL "velmo")
      message(FATAL_ERROR "${target}: ${file} includes ${sub}/: a client of the library includes only <velmo/velmo.h>")
    endif()
  endforeach()
endfunction()
