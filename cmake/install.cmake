# cmake --install: the door in bin/, its sample board in share/pinwall/, and
# the kit for other doors: headers, static library, a CMake package
# (find_package(Marigold)) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS pinwall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The board writes the door files for each call, so none is shipped.
install(DIRECTORY examples/board/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pinwall/board
        REGEX "/(DORINFO[0-9]*\\.DEF|DOOR32\\.SYS|DOOR\\.SYS|EXITINFO\\.BBS)$" EXCLUDE)

# The headers a door includes, and those they include in turn; the install
# test compiles each of them on its own against the installed tree.
set(MARIGOLD_PUBLIC_HEADERS
  door/marigold_version.h door/door_control.h door/startup.h door/guards.h
  term/output.h term/screen_file.h term/local_screen.h
  input/keys.h input/key_codes.h input/line_edit.h input/big5_text.h
  sysop/status.h sysop/chat.h sysop/shell.h sysop/log.h
  platform/session.h platform/text.h platform/dos_file.h platform/clock.h platform/screen_cell.h)
set(MARIGOLD_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/marigold)
foreach(header ${MARIGOLD_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${MARIGOLD_INCLUDEDIR}/${dir})
endforeach()

target_include_directories(marigold PUBLIC $<INSTALL_INTERFACE:${MARIGOLD_INCLUDEDIR}>)
install(TARGETS marigold EXPORT MarigoldTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(MARIGOLD_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Marigold)
install(EXPORT MarigoldTargets NAMESPACE Marigold:: DESTINATION ${MARIGOLD_CMAKEDIR})
configure_package_config_file(cmake/MarigoldConfig.cmake.in
  ${CMAKE_BINARY_DIR}/MarigoldConfig.cmake INSTALL_DESTINATION ${MARIGOLD_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/MarigoldConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/MarigoldConfig.cmake ${CMAKE_BINARY_DIR}/MarigoldConfigVersion.cmake
        DESTINATION ${MARIGOLD_CMAKEDIR})

# marigold.pc finds the prefix from its own place, so the tree can be
# installed anywhere (cmake --install --prefix).
file(RELATIVE_PATH MARIGOLD_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" MARIGOLD_PC_TO_PREFIX "${MARIGOLD_PC_TO_PREFIX}")
# The libraries the kit links, as the build found them: a door links them
# too, but takes none of their compile flags.
list(REMOVE_DUPLICATES MARIGOLD_DEP_LIBS)
string(REPLACE ";" " " MARIGOLD_DEP_LIBS_PC "${MARIGOLD_DEP_LIBS}")
configure_file(cmake/marigold.pc.in ${CMAKE_BINARY_DIR}/marigold.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/marigold.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
