# The Windows installer, NSIS through CPack (`cpack -G NSIS` in the build folder, run by
# scripts/build-windows.sh): Norvane-<version>-win64.exe installs norvane.exe and
# norvane-cli.exe for all users under Program Files, with a Start-menu shortcut and an
# uninstaller registered in Apps & features; /S installs and uninstalls silently.
install(TARGETS norvane norvane-cli RUNTIME DESTINATION .)
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Norvane)
set(CPACK_PACKAGE_VENDOR Norvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Norvane: network diagnostics, share profiles and discovery")
set(NORVANE_INSTALLER_NAME "Norvane-${PROJECT_VERSION}-win64")  # the tests install it too
set(CPACK_PACKAGE_FILE_NAME ${NORVANE_INSTALLER_NAME})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Norvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Norvane)
set(CPACK_PACKAGE_EXECUTABLES norvane Norvane)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME Norvane)
set(CPACK_NSIS_PACKAGE_NAME Norvane)
set(CPACK_NSIS_INSTALLED_ICON_NAME norvane.exe)
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# A 64-bit installer for the 64-bit programs (NSIS's default stub is 32-bit, which a 64-bit-only
# Windows or Wine cannot start).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
include(CPack)
