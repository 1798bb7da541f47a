# SPDX-License-Identifier: MIT
# Installation of the public library: the header, libvelmo.so (with its soname
# links) and libvelmo.a, a pkg-config file and a CMake package, so that
#   pkg-config --cflags --libs velmo
# and
#   find_package(velmo)  ->  velmo::velmo (shared), velmo::velmo_static
# both work from any prefix the files are installed to.
if(NOT TARGET velmo_shared OR NOT TARGET velmo_static)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmo)

# Components, so that packages can be cut from the install (cmake/Packaging.cmake):
#   lib  libvelmo.so.MAJOR and libvelmo.so.VERSION, what programs need at run time
#   dev  the header, libvelmo.a, the libvelmo.so link, pkg-config and CMake files
install(FILES ${PROJECT_SOURCE_DIR}/include/velmo/velmo.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmo COMPONENT dev)

install(TARGETS velmo_shared velmo_static EXPORT velmoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib)

# The targets file computes its prefix from its own location, so the package
# can be installed anywhere (cmake --install --prefix DIR).
install(EXPORT velmoTargets
  NAMESPACE velmo::
  DESTINATION ${VELMO_INSTALL_CMAKEDIR} COMPONENT dev)

# libvelmo.a is C++ inside. A program written in C is linked by the C driver,
# which leaves out the C++ runtime; these are the libraries the C++ driver
# adds beyond the C driver's own (stdc++ and m on a typical Linux system),
# for the package and the pkg-config file to hand to such programs.
set(VELMO_CXX_RUNTIME "")
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib IN_LIST VELMO_CXX_RUNTIME)
    list(APPEND VELMO_CXX_RUNTIME ${lib})
  endif()
endforeach()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velmoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/velmoConfig.cmake
  INSTALL_DESTINATION ${VELMO_INSTALL_CMAKEDIR})
# 1.x clients build against any 1.y with y >= x: the C interface only grows
# within a major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmoConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velmoConfig.cmake ${PROJECT_BINARY_DIR}/velmoConfigVersion.cmake
  DESTINATION ${VELMO_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: the prefix is found from the .pc file's own folder for the same
# reason. An absolute CMAKE_INSTALL_LIBDIR or INCLUDEDIR is written as it is.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(VELMO_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(VELMO_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _velmo_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" _velmo_up "${_velmo_up}")
  set(VELMO_PC_PREFIX "\${pcfiledir}/${_velmo_up}")
  set(VELMO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(VELMO_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(VELMO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(VELMO_PC_LIBS_PRIVATE "")
foreach(lib IN LISTS VELMO_CXX_RUNTIME)
  if(IS_ABSOLUTE ${lib} OR lib MATCHES "^-")
    string(APPEND VELMO_PC_LIBS_PRIVATE "${lib} ")
  else()
    string(APPEND VELMO_PC_LIBS_PRIVATE "-l${lib} ")
  endif()
endforeach()
# libsoxr comes in through Requires.private (its own soxr.pc), not as a flag.
string(APPEND VELMO_PC_LIBS_PRIVATE "-pthread")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmo.pc.in ${PROJECT_BINARY_DIR}/velmo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
