# SPDX-License-Identifier: MIT
# What `cmake --install` puts beside the library (cmake/Install.cmake), and the
# Debian packages CPack cuts from it.
#
# Install components:
#   lib        libvelmo.so.1 (cmake/Install.cmake)
#   dev        header, libvelmo.a, libvelmo.so, pkg-config and CMake files (Install.cmake)
#   tool       bin/velmo, its manual page and bash completion, LICENSE and NEWS
#   hosts      the GStreamer and Audacious plug-ins (hosts/), in their hosts' folders
#   gstreamer, audacious, vlc
#              each host plug-in alone, for its own package; left out of a
#              plain `cmake --install`, which has them through `hosts`
#
# With VELMO_DEBIAN=ON (scripts/package.sh sets it, with the prefix /usr) the
# documents are laid out as Debian wants them: every package has its own
# /usr/share/doc/PACKAGE with the copyright file and a compressed changelog,
# and the manual page is compressed.
#
# scripts/package.sh runs `cpack -G DEB` in such a build; the packages are
#   libvelmo1  libvelmo-dev  velmo  gstreamer1.0-velmo  audacious-plugin-velmo
#   vlc-plugin-velmo (when the VLC module velmo_vlc is built)
include(GNUInstallDirs)

option(VELMO_DEBIAN "Lay out the documents for Debian packages (scripts/package.sh sets it)" OFF)
set(VELMO_DEB_MAINTAINER "The Velmo developers <velmo@example.org>" CACHE STRING
  "Maintainer field of the Debian packages")

set(VELMO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The tool.
if(TARGET velmo)
  install(TARGETS velmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES ${VELMO_PACKAGING_DIR}/velmo.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velmo COMPONENT tool)
endif()

# The host plug-ins one by one, each where its host looks (the folders
# hosts/ works out), for a package each.
set(VELMO_HOST_COMPONENTS "")
if(TARGET velmo_gst)
  install(TARGETS velmo_gst LIBRARY DESTINATION ${VELMO_GST_INSTALL_DIR} COMPONENT gstreamer EXCLUDE_FROM_ALL)
  list(APPEND VELMO_HOST_COMPONENTS gstreamer)
endif()
if(TARGET velmo_audacious)
  install(TARGETS velmo_audacious LIBRARY DESTINATION ${VELMO_AUDACIOUS_INSTALL_DIR}
    COMPONENT audacious EXCLUDE_FROM_ALL)
  list(APPEND VELMO_HOST_COMPONENTS audacious)
endif()
if(TARGET velmo_vlc)
  # VLC's demuxers live in PLUGINSDIR/demux (pkg-config vlc-plugin), taken
  # relative to VLC's prefix as hosts/ does for the other two.
  if(NOT DEFINED VELMO_VLC_INSTALL_DIR)
    velmo_host_install_dir(VELMO_VLC_INSTALL_DIR vlc-plugin pluginsdir /demux)
  endif()
  install(TARGETS velmo_vlc LIBRARY DESTINATION ${VELMO_VLC_INSTALL_DIR} COMPONENT vlc EXCLUDE_FROM_ALL)
  list(APPEND VELMO_HOST_COMPONENTS vlc)
endif()

# velmo_gzip(<target> <input> <output>): <output> is <input> compressed as
# Debian wants it (gzip -9n: best compression, no name or time stamp).
function(velmo_gzip target input output)
  find_program(VELMO_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9nc \"$1\" >\"$2\"" ${VELMO_GZIP} ${input} ${output}
    DEPENDS ${input} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

set(VELMO_DOC_DIR ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${VELMO_DOC_DIR})
if(NOT VELMO_DEBIAN)
  install(FILES ${VELMO_PACKAGING_DIR}/velmo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${VELMO_PACKAGING_DIR}/NEWS
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
else()
  velmo_gzip(velmo_man_gz ${VELMO_PACKAGING_DIR}/velmo.1 ${VELMO_DOC_DIR}/velmo.1.gz)
  velmo_gzip(velmo_news_gz ${VELMO_PACKAGING_DIR}/NEWS ${VELMO_DOC_DIR}/NEWS.gz)
  install(FILES ${VELMO_DOC_DIR}/velmo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${VELMO_DOC_DIR}/NEWS.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmo COMPONENT tool)

  # The copyright file in Debian's machine-readable form, the licence text
  # taken from LICENSE (each line indented, empty lines as " .").
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
  set(licence_text "")
  foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
      string(APPEND licence_text " .\n")
    else()
      string(APPEND licence_text " ${line}\n")
    endif()
  endforeach()
  file(WRITE ${VELMO_DOC_DIR}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: velmo\n\n"
    "Files: *\n"
    "Copyright: 2026 the Velmo developers\n"
    "License: Expat\n"
    "${licence_text}")
  # One changelog entry for this release; the releases' notes are NEWS.
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${VELMO_DOC_DIR}/changelog
    "velmo (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}; the notes of every release are in\n"
    "    /usr/share/doc/velmo/NEWS.gz.\n\n"
    " -- ${VELMO_DEB_MAINTAINER}  ${changelog_date}\n")
  velmo_gzip(velmo_changelog_gz ${VELMO_DOC_DIR}/changelog ${VELMO_DOC_DIR}/changelog.gz)
endif()

# Every target that `cmake --install` installs, so that a build of only some
# targets (scripts/demo.sh) can still be installed: build velmo_installable.
set(installed velmo_shared velmo_static velmo velmo_gst velmo_audacious velmo_vlc
  velmo_man_gz velmo_news_gz velmo_changelog_gz)
set(present "")
foreach(t IN LISTS installed)
  if(TARGET ${t})
    list(APPEND present ${t})
  endif()
endforeach()
add_custom_target(velmo_installable DEPENDS ${present})

# ---- Debian packages ------------------------------------------------------
# Package name, section, synopsis and description of each component.
set(VELMO_DEB_COMPONENTS lib dev)
if(TARGET velmo)
  list(APPEND VELMO_DEB_COMPONENTS tool)
endif()
list(APPEND VELMO_DEB_COMPONENTS ${VELMO_HOST_COMPONENTS})

set(deb_name_lib libvelmo${PROJECT_VERSION_MAJOR})
set(deb_name_dev libvelmo-dev)
set(deb_name_tool velmo)
set(deb_name_gstreamer gstreamer1.0-velmo)
set(deb_name_audacious audacious-plugin-velmo)
set(deb_name_vlc vlc-plugin-velmo)
set(deb_section_lib libs)
set(deb_section_dev libdevel)
foreach(c tool gstreamer audacious vlc)
  set(deb_section_${c} sound)
endforeach()
set(about "Velmo runs the 6502 code of each Atari 8-bit QEM tune on an emulated\nprocessor and sound chip")
set(deb_description_lib "player library for Atari 8-bit QEM tunes\n${about}, giving 44100 Hz 16-bit stereo PCM.\nThis package holds the shared library.")
set(deb_description_dev "player library for Atari 8-bit QEM tunes - development files\n${about}.\nThis package holds the C header, the static library, the pkg-config\nfile and the CMake package (find_package(velmo)).")
set(deb_description_tool "command-line player and converter for Atari 8-bit QEM tunes\n${about}.\nThe velmo command plays tunes through the sound card, renders them to\nWAV, FLAC, Ogg or raw PCM, shows what their headers say and times them.")
set(deb_description_gstreamer "GStreamer plug-in for Atari 8-bit QEM tunes\n${about}.\nThis package holds the element velmodec with a type finder, so that\nevery GStreamer player plays QEM files.")
set(deb_description_audacious "Audacious input plug-in for Atari 8-bit QEM tunes\n${about}.\nAudacious lists each song of a tune with its title, author and length.")
set(deb_description_vlc "VLC plug-in for Atari 8-bit QEM tunes\n${about}.\nThis package lets VLC open and play QEM files.")

set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VENDOR "the Velmo developers")
set(CPACK_PACKAGE_CONTACT ${VELMO_DEB_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL ${VELMO_DEB_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE velmo)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
foreach(c IN LISTS VELMO_DEB_COMPONENTS)
  string(TOUPPER ${c} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${deb_name_${c}})
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION ${deb_section_${c}})
  set(CPACK_COMPONENT_${C}_DESCRIPTION ${deb_description_${c}})
  if(VELMO_DEBIAN)
    install(FILES ${VELMO_DOC_DIR}/copyright ${VELMO_DOC_DIR}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${deb_name_${c}} COMPONENT ${c} EXCLUDE_FROM_ALL)
  endif()
endforeach()
# The shared library: a shlibs file (programs built against it depend on
# libvelmo1 >= this version; the plug-in modules have no soname and get none)
# and the ldconfig trigger. CPack would otherwise write maintainer scripts
# that call ldconfig themselves; its own postinst and postrm take their place.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${VELMO_PACKAGING_DIR}/debian/triggers
  ${VELMO_PACKAGING_DIR}/debian/postinst ${VELMO_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIB_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${deb_name_lib} (= ${PROJECT_VERSION}), libsoxr-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_ENHANCES "gstreamer1.0-plugins-base")
set(CPACK_DEBIAN_AUDACIOUS_PACKAGE_DEPENDS "audacious")
set(CPACK_DEBIAN_VLC_PACKAGE_ENHANCES "vlc")
include(CPack)
