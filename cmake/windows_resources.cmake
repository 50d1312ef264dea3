# Gives a Windows program its icon, version information and application manifest
# (packaging/windows/): norvane_windows_resources(<target> <manifest> <description>).
function(norvane_windows_resources target manifest description)
  set(dir ${CMAKE_BINARY_DIR}/windows-resources)
  set(NORVANE_RC_VERSION "${PROJECT_VERSION}.0")
  string(REPLACE "." "," NORVANE_RC_VERSION_COMMAS "${NORVANE_RC_VERSION}")
  set(NORVANE_RC_NAME ${target})
  set(NORVANE_RC_DESCRIPTION "${description}")
  set(NORVANE_RC_ICON ${CMAKE_SOURCE_DIR}/packaging/windows/norvane.ico)
  set(NORVANE_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/${manifest} ${NORVANE_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
endfunction()
