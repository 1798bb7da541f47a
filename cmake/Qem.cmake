# SPDX-License-Identifier: MIT
# Assembling QEM tunes from 6502 sources with ca65/ld65 (Debian package cc65).
#
# velmo_add_qem(<target> SOURCE <file.s> OUTPUT <file.qem> [CONFIG <file.cfg>] [DEPENDS ...])
#   Builds OUTPUT from SOURCE at build time. The default linker configuration
#   (cmake/qem.cfg) lays out a text header segment followed by one code segment
#   loaded at $2000; see that file for the segment names.
find_program(VELMO_CA65 ca65)
find_program(VELMO_LD65 ld65)
set(VELMO_QEM_DEFAULT_CONFIG ${CMAKE_CURRENT_LIST_DIR}/qem.cfg)

function(velmo_add_qem target)
  cmake_parse_arguments(Q "" "SOURCE;OUTPUT;CONFIG" "DEPENDS" ${ARGN})
  if(NOT Q_CONFIG)
    set(Q_CONFIG ${VELMO_QEM_DEFAULT_CONFIG})
  endif()
  if(NOT VELMO_CA65 OR NOT VELMO_LD65)
    message(FATAL_ERROR "ca65/ld65 not found: install the Debian package cc65")
  endif()
  get_filename_component(obj_name ${Q_OUTPUT} NAME_WE)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${obj_name}.o)
  get_filename_component(src_dir ${Q_SOURCE} DIRECTORY)
  add_custom_command(
    OUTPUT ${Q_OUTPUT}
    COMMAND ${VELMO_CA65} -I ${src_dir} -o ${obj} ${Q_SOURCE}
    COMMAND ${VELMO_LD65} -C ${Q_CONFIG} -o ${Q_OUTPUT} ${obj}
    DEPENDS ${Q_SOURCE} ${Q_CONFIG} ${Q_DEPENDS}
    COMMENT "Assembling ${Q_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${Q_OUTPUT})
endfunction()
