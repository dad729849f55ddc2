# `make package`: a Debian package of both programs with everything they
# install (coefficient file, desktop entry, icons, MIME type, AppStream
# metadata, documentation), made by CPack from the install rules. The
# libraries it depends on are found by dpkg-shlibdeps from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nax2wav)
set(CPACK_PACKAGE_VENDOR "NAX2WAV team")
set(CPACK_PACKAGE_CONTACT "NAX2WAV team <nax2wav@users.noreply.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter between NAX digital-audio tracks and WAVE files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "NAX tracks are track descriptions (.TRK) listing runs of coded
 frames in fragment files (.MPP) and runs of silence. This package converts
 them to RIFF/WAVE files and WAVE files to new tracks, with the command-line
 tool naxconv and the desktop program nax2wav.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The package's documentation: copyright and changelog, as Debian keeps them.
set(NAX_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${NAX_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(nax_changelog ALL DEPENDS ${NAX_CHANGELOG_GZ})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${NAX_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nax2wav)
# Manual pages are kept compressed. This file is included last, so its rule
# runs after those that install the pages.
install(CODE [[
  file(GLOB _nax_pages "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/man/man*/*.[1-9]")
  foreach(_nax_page IN LISTS _nax_pages)
    execute_process(COMMAND gzip -9nf "${_nax_page}")
  endforeach()
]])
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
