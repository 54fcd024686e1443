# The Debian package: `cpack -G DEB` in the build folder writes kavolsek_VERSION_ARCH.deb with
# the console server, the desktop program (when built), the GTFS importer, the systemd unit and
# what the service's working folder starts from (settings, operator page, the sample timetable),
# copied into /var/lib/kavolsek by the postinst script.

# What the service starts from, in /usr/share/kavolsek: the sample's settings (port 8080 and
# Kavolsek.xml beside it), the operator page and the sample timetable, so that a fresh install
# serves something at once; the operator replaces the copies in /var/lib/kavolsek.
install(FILES ${PROJECT_SOURCE_DIR}/sample/Kavolsek.ini
              ${PROJECT_SOURCE_DIR}/resources/Kavolsek.html
              ${PROJECT_SOURCE_DIR}/sample/Kavolsek.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kavolsek)
# For programs: the answers' JSON Schema and the OpenAPI description that points to it (the server
# serves both from its own copy, at /kavolsek-answer.schema.json and /openapi.json).
install(FILES ${PROJECT_SOURCE_DIR}/resources/kavolsek-answer.schema.json
              ${PROJECT_SOURCE_DIR}/resources/openapi.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kavolsek)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kavolsek.service
        DESTINATION lib/systemd/system)
# The examples of the manual: the daily timetable timer and the nginx front.
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kavolsek-timetable.service
              ${PROJECT_SOURCE_DIR}/deploy/systemd/kavolsek-timetable.timer
              ${PROJECT_SOURCE_DIR}/deploy/nginx/kavolsek.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavolsek/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavolsek)

set(CPACK_PACKAGE_NAME kavolsek)
set(CPACK_PACKAGE_VENDOR "Kavolsek")
set(CPACK_PACKAGE_CONTACT "Kavolsek developers <kavolsek@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "timetable query server with a desktop and a console front end")
set(CPACK_PACKAGE_DESCRIPTION [[Loads a public-transport timetable into memory and answers journey
queries over HTTP in XML, with an operator page for the browser.
The console server runs as the systemd service kavolsek.service;
kavolsek is the Qt desktop program, kavolsek-gtfs the GTFS importer.]])
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (libc, libstdc++, libzip, Qt) come from dpkg-shlibdeps; the
# maintainer scripts need useradd/groupadd (passwd) and deb-systemd-helper (init-system-helpers).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/deploy/debian/postinst
    ${PROJECT_SOURCE_DIR}/deploy/debian/prerm
    ${PROJECT_SOURCE_DIR}/deploy/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
