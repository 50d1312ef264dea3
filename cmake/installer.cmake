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
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/packaging/windows/norvane.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/packaging/windows/norvane.ico)
# The values below reach the NSIS script exactly as written (backslashes, quotes, $).
set(CPACK_VERBATIM_VARIABLES ON)

# A running Norvane (the window, often started at logon, or norvane-cli) holds its program
# file: the install or uninstall would fail halfway. Every running copy has a hidden window of
# class NorvaneSessionEnd (src/common/session_end.h) in the user's session. Asked to close it
# (Retry/Cancel); Cancel, or a silent run, ends it at once with status 3, having changed nothing.
set(norvane_running_check [=[
  norvane_running_@where@:
  FindWindow $0 "NorvaneSessionEnd"
  StrCmp $0 0 norvane_not_running_@where@
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Norvane is running (it may have been started at logon, or norvane-cli runs in a console). Close it, then choose Retry." /SD IDCANCEL IDRETRY norvane_running_@where@
  SetErrorLevel 3
  Quit
  norvane_not_running_@where@:
]=])
string(REPLACE "@where@" "install" CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "${norvane_running_check}")
string(REPLACE "@where@" "uninstall" norvane_uninstall_check "${norvane_running_check}")

set(norvane_uninstall_key [=[Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvane]=])
# Apps & features: a silent removal for management tools, and the installed size.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  WriteRegStr SHCTX \"${norvane_uninstall_key}\" \"QuietUninstallString\" '\"$INSTDIR\\Uninstall.exe\" /S'
  SectionGetSize 0 $0
  WriteRegDWORD SHCTX \"${norvane_uninstall_key}\" \"EstimatedSize\" $0
")
# Removing the program also removes the uninstalling user's logon start of it (the Run value
# that names this folder's norvane.exe; other users' values are theirs to keep and point at
# nothing: Windows skips them) and the firewall rules Windows made for the programs when a user
# allowed their listening.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${norvane_uninstall_check}
  ReadRegStr $0 HKCU \"Software\\Microsoft\\Windows\\CurrentVersion\\Run\" \"Norvane\"
  StrLen $2 '\"$INSTDIR\\norvane.exe\"'
  StrCpy $1 $0 $2
  StrCmp $1 '\"$INSTDIR\\norvane.exe\"' 0 norvane_run_value_kept
  DeleteRegValue HKCU \"Software\\Microsoft\\Windows\\CurrentVersion\\Run\" \"Norvane\"
  norvane_run_value_kept:
  nsExec::Exec 'netsh advfirewall firewall delete rule name=all program=\"$INSTDIR\\norvane.exe\"'
  Pop $0
  nsExec::Exec 'netsh advfirewall firewall delete rule name=all program=\"$INSTDIR\\norvane-cli.exe\"'
  Pop $0
")
include(CPack)
