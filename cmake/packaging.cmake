# make install and make deb: the program and its image worker, its systemd unit, the unit's flag
# file and the documentation, installed under CMAKE_INSTALL_PREFIX (and DESTDIR) or packed as a Debian package.
include(GNUInstallDirs)

set(RVL_BIN_DIR ${CMAKE_INSTALL_FULL_BINDIR})
set(RVL_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(RVL_ENV_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/rvl)
configure_file(${PROJECT_SOURCE_DIR}/packaging/rvl.service.in ${PROJECT_BINARY_DIR}/rvl.service @ONLY)

install(TARGETS rvl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The image worker is no command of its own: it goes where helper programs go, where rvl looks
# for it when it is not beside it (imaging/image_worker.h).
install(TARGETS rvl-worker RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/rvl)
install(FILES ${PROJECT_BINARY_DIR}/rvl.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/rvl.default DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default
        RENAME rvl)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/src/ui/rvl.html DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The program carries Readability (the reader view); its licence goes with it.
install(FILES ${RVL_READABILITY_DIR}/LICENSE.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME Readability-LICENSE.md)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rvl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "RVL developers <rvl@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rendering proxy that lets old web browsers use today's web")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The shared libraries the program links come from dpkg-shlibdeps; the browser it drives is
# started by name, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium, fonts-dejavu-core, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
