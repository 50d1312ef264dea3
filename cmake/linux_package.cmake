# The Debian package, through CPack's DEB generator (`cpack -G DEB` in the build folder, run by
# scripts/package.sh): norvane_<version>_amd64.deb with /usr/bin/norvane and norvane-cli, the
# desktop entry, the icon (SVG and PNG sizes), the AppStream metainfo, norvane-cli's manual page
# made from its own --help, the agent's systemd unit (installed, not enabled), and the
# dependencies dpkg-shlibdeps computes from the programs.
include(GNUInstallDirs)
find_program(HELP2MAN help2man REQUIRED)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(NORVANE_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/linux)
set(NORVANE_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)

# The manual page, from the help and version the program prints (so they never drift apart).
add_custom_command(
  OUTPUT ${NORVANE_PACKAGE_FILES}/norvane-cli.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVANE_PACKAGE_FILES}
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
          "--name=Norvane's network discovery, metrics and remote agent, headless"
          --output=${NORVANE_PACKAGE_FILES}/norvane-cli.1 $<TARGET_FILE:norvane-cli>
  COMMAND ${GZIP} -9nf ${NORVANE_PACKAGE_FILES}/norvane-cli.1
  DEPENDS norvane-cli
  VERBATIM)
# The icon as PNG for the sizes desktops look up first.
set(NORVANE_ICON_SIZES 16 24 32 48 64 128 256)
set(icon_outputs "")
foreach(size ${NORVANE_ICON_SIZES})
  set(png ${NORVANE_PACKAGE_FILES}/icons/${size}/norvane.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVANE_PACKAGE_FILES}/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${NORVANE_PACKAGING}/norvane.svg -o ${png}
    DEPENDS ${NORVANE_PACKAGING}/norvane.svg
    VERBATIM)
  list(APPEND icon_outputs ${png})
endforeach()
add_custom_command(
  OUTPUT ${NORVANE_PACKAGE_FILES}/norvane.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVANE_PACKAGE_FILES}
  COMMAND ${GZIP} -9nc ${NORVANE_PACKAGING}/norvane.1 > ${NORVANE_PACKAGE_FILES}/norvane.1.gz
  DEPENDS ${NORVANE_PACKAGING}/norvane.1)
add_custom_command(
  OUTPUT ${NORVANE_PACKAGE_FILES}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVANE_PACKAGE_FILES}
  COMMAND ${GZIP} -9nc ${NORVANE_PACKAGING}/changelog > ${NORVANE_PACKAGE_FILES}/changelog.gz
  DEPENDS ${NORVANE_PACKAGING}/changelog)
add_custom_target(norvane_package_files ALL
  DEPENDS ${NORVANE_PACKAGE_FILES}/norvane-cli.1.gz ${NORVANE_PACKAGE_FILES}/norvane.1.gz
          ${NORVANE_PACKAGE_FILES}/changelog.gz
          ${icon_outputs})

install(TARGETS norvane norvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's: CPACK_STRIP_FILES below) strips as dh_strip does, the
# compiler's .comment section too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program norvane norvane-cli)
      execute_process(COMMAND ${NORVANE_PACKAGING}/strip-for-debian
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${NORVANE_PACKAGING}/org.norvane.Norvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${NORVANE_PACKAGING}/org.norvane.Norvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${NORVANE_PACKAGING}/norvane.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
foreach(size ${NORVANE_ICON_SIZES})
  install(FILES ${NORVANE_PACKAGE_FILES}/icons/${size}/norvane.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${NORVANE_PACKAGE_FILES}/norvane-cli.1.gz ${NORVANE_PACKAGE_FILES}/norvane.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${NORVANE_PACKAGING}/copyright ${NORVANE_PACKAGE_FILES}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/norvane)
# The alert rules with their tests and the Grafana dashboard, for the Prometheus server.
install(FILES ${CMAKE_SOURCE_DIR}/monitoring/norvane-rules.yml
              ${CMAKE_SOURCE_DIR}/monitoring/norvane-rules.test.yml
              ${CMAKE_SOURCE_DIR}/monitoring/grafana-dashboard.json
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/norvane/monitoring)
install(FILES ${NORVANE_PACKAGING}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME norvane)
# Debian 12 keeps packaged units in /lib/systemd/system.
install(FILES ${NORVANE_PACKAGING}/norvane-agent.service DESTINATION /lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VENDOR Norvane)
set(CPACK_PACKAGE_CONTACT "Norvane developers <dev@norvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network diagnostics, share profiles and discovery")
# The synopsis is the summary above; this is the long description, paragraphs apart.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Norvane is a toolkit for network technicians: one window with a
diagnostics console and a live throughput graph, a vault of network-share
profiles with their passwords in the Secret Service, and network discovery
with port, ARP, mDNS and SNMP probes, topology, CSV and PDF reports and
scheduled scans mailed over SMTP.

norvane-cli runs the discovery and a small remote agent headless and
serves their metrics to Prometheus.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME "norvane_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs Qt's platform plugins (X11, Wayland), which no library links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The drive tab mounts SMB shares through GVfs; its FUSE daemon gives them a folder.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ieee-data, gvfs-backends, gvfs-fuse")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus")
# The agent's unit handled as dh_installsystemd handles one (--no-enable --no-start).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${NORVANE_PACKAGING}/postinst;${NORVANE_PACKAGING}/prerm;${NORVANE_PACKAGING}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
