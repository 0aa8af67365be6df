# Debian packages, built by scripts/package.sh with CPack:
#   pinwall       the door, pinwall-note, the sample board, the man pages
#                 and the hosting guide;
#   marigold-dev  the kit's headers, library, CMake package and pkg-config
#                 file, the kit guide and the example door (in
#                 share/doc/marigold/, under the kit's own name; the
#                 package's copyright and changelog are in its own doc
#                 directory, share/doc/marigold-dev/).
# The whole install is staged once under /usr; each package then takes its
# own directories of that tree (package_dirs_* below), so a file added to
# the install lands in its package by where it is installed.
include(GNUInstallDirs)

# Installed with the rest, for `cmake --install` as for the packages.
install(TARGETS pinwall-note RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(PINWALL_MAN_PAGES pinwall.1 pinwall-note.1)
set(man_outputs "")
foreach(page ${PINWALL_MAN_PAGES})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/${page} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND man_outputs ${out})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/HOSTING.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pinwall)
install(FILES docs/KIT.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/marigold)
install(DIRECTORY examples/oneliners/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/marigold/examples/oneliners
        PATTERN build EXCLUDE PATTERN __pycache__ EXCLUDE)

# Each package's directories of the staged /usr tree.
set(package_dirs_pinwall ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATAROOTDIR}/pinwall
    ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_DATAROOTDIR}/doc/pinwall)
set(package_dirs_marigold-dev ${CMAKE_INSTALL_INCLUDEDIR} ${CMAKE_INSTALL_LIBDIR}
    ${CMAKE_INSTALL_DATAROOTDIR}/doc/marigold)

set(PINWALL_PACKAGE_MAINTAINER "Pinwall developers <pinwall@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")

set(package_summary_pinwall "BBS door with one shared ANSI note")
set(package_description_pinwall
    "Pinwall is a door for a bulletin board system: callers read one shared\nANSI note and replace it with their own, in Big5 Chinese. Every replaced\nnote is kept in a history that pinwall-note lists, shows, exports as a\nweb page and restores from.")
set(package_section_pinwall misc)
set(package_summary_marigold-dev "Marigold, a kit for BBS door programs")
set(package_description_marigold-dev
    "Marigold does what every BBS door needs besides its purpose: door files,\nthe caller's line, the sysop's local screen, carrier, idle and time\nguards, the status line, hotkeys, chat, shell and the activity log. This\npackage holds its headers, static library, CMake package and pkg-config\nfile, the guide for door authors and an example door.")
set(package_section_marigold-dev devel)
# The kit links these; a door built on it needs their headers too.
set(package_depends_marigold-dev "libncurses-dev, libtelnet-dev, pkgconf | pkg-config")

foreach(package pinwall marigold-dev)
  set(config ${CMAKE_BINARY_DIR}/CPackConfig-${package}.cmake)
  set(root ${CMAKE_BINARY_DIR}/packages/root/${package})
  string(REPLACE ";" " " dirs "${package_dirs_${package}}")
  file(WRITE ${CMAKE_BINARY_DIR}/packages/${package}.dirs "${dirs}\n")
  file(WRITE ${config} "# One Debian package over its staged tree (written by cmake/packaging.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${package})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${package})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_INSTALL_CMAKE_PROJECTS \"\")
set(CPACK_INSTALLED_DIRECTORIES \"${root};/\")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGE_CONTACT \"${PINWALL_PACKAGE_MAINTAINER}\")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"${PINWALL_PACKAGE_MAINTAINER}\")
set(CPACK_DEBIAN_PACKAGE_SECTION ${package_section_${package}})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"${package_summary_${package}}\")
set(CPACK_PACKAGE_DESCRIPTION \"${package_description_${package}}\")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION \"${package_description_${package}}\")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS \"${package_depends_${package}}\")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
")
endforeach()
