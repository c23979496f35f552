# The Debian package (make package -> build/quorvel_<version>_amd64.deb): the
# three programs under /usr/bin, their desktop entry, icons, the PGN file type,
# AppStream metadata, manual pages, and default.pgn with the help page in
# /usr/share/quorvel. Library dependencies are computed (dpkg-shlibdeps).

if(NOT QUORVEL_APP)
  return()
endif()
find_program(QUORVEL_RSVG rsvg-convert)
find_program(QUORVEL_SCDOC scdoc)
find_program(QUORVEL_GZIP gzip)
if(NOT QUORVEL_RSVG OR NOT QUORVEL_SCDOC OR NOT QUORVEL_GZIP)
  message(STATUS "No package: it needs rsvg-convert (librsvg2-bin), scdoc and gzip")
  return()
endif()

block(SCOPE_FOR VARIABLES PROPAGATE QUORVEL_PACKAGE)
set(QUORVEL_MAINTAINER "VYR Projects <packages@vyrprojects.org>")
set(pkg ${CMAKE_BINARY_DIR}/package)
set(id ${QUORVEL_APP_ID})
configure_file(data/quorvel.desktop.in ${pkg}/${id}.desktop @ONLY)
configure_file(data/quorvel.metainfo.xml.in ${pkg}/${id}.metainfo.xml @ONLY)
configure_file(data/changelog.in ${pkg}/changelog @ONLY)

# Made at build time: every icon size from the one drawing, the manual pages
# from their scdoc sources, and the compressed changelog.
set(icon_sizes 48 128 256)
set(made)
foreach(size IN LISTS icon_sizes)
  set(png ${pkg}/icons/${size}/${id}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}/icons/${size}
    COMMAND ${QUORVEL_RSVG} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/data/quorvel.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/data/quorvel.svg
    VERBATIM)
  list(APPEND made ${png})
endforeach()
set(commands quorvel quorvel-convert quorvel-publish)
foreach(command IN LISTS commands)
  configure_file(doc/${command}.1.scd ${pkg}/man/${command}.1.scd @ONLY)
  add_custom_command(OUTPUT ${pkg}/man/${command}.1.gz
    COMMAND sh -c "'${QUORVEL_SCDOC}' < ${command}.1.scd > ${command}.1"
    COMMAND ${QUORVEL_GZIP} -9nf ${command}.1
    DEPENDS ${pkg}/man/${command}.1.scd
    WORKING_DIRECTORY ${pkg}/man
    VERBATIM)
  list(APPEND made ${pkg}/man/${command}.1.gz)
endforeach()
add_custom_command(OUTPUT ${pkg}/changelog.gz
  COMMAND ${QUORVEL_GZIP} -9nkf changelog
  DEPENDS ${pkg}/changelog
  WORKING_DIRECTORY ${pkg}
  VERBATIM)
list(APPEND made ${pkg}/changelog.gz)
add_custom_target(quorvel_package_files ALL DEPENDS ${made})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(share ${CMAKE_INSTALL_DATADIR})
install(TARGETS ${commands} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${pkg}/${id}.desktop DESTINATION ${share}/applications)
install(FILES ${pkg}/${id}.metainfo.xml DESTINATION ${share}/metainfo)
install(FILES data/quorvel-mime.xml DESTINATION ${share}/mime/packages RENAME ${id}.xml)
install(FILES data/quorvel.svg DESTINATION ${share}/icons/hicolor/scalable/apps RENAME ${id}.svg)
foreach(size IN LISTS icon_sizes)
  install(FILES ${pkg}/icons/${size}/${id}.png
    DESTINATION ${share}/icons/hicolor/${size}x${size}/apps)
endforeach()
list(TRANSFORM commands APPEND .1.gz OUTPUT_VARIABLE manuals)
list(TRANSFORM manuals PREPEND ${pkg}/man/)
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES default.pgn ${QUORVEL_BIN_DIR}/Quorvel100.html DESTINATION ${QUORVEL_SHARED_DIR})
install(FILES data/copyright ${pkg}/changelog.gz DESTINATION ${share}/doc/quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "VYR Projects")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVEL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opens the help page and the published site in the user's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "chess game viewer and web publisher for PGN files
Quorvel opens a file of chess games in Portable Game Notation, groups the
games by event and round, and shows them in a viewer with a board, the
moves, variations and comments. It uploads the viewer with the games to
your own web site over FTP or FTPS.
.
The commands quorvel-convert and quorvel-publish do the same from a
terminal.")
include(CPack)
set(QUORVEL_PACKAGE ON)
endblock()
