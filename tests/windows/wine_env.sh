# What every Wine run of the project's shares, sourced by scripts/test-windows.sh,
# scripts/wine-run.sh and the installer's smoke test: no messages from Wine (unless WINEDEBUG
# asks for some); no prompt to install Mono or Gecko; and no menu builder, which would otherwise
# write a menu entry, icon and file association into the user's home
# (~/.local/share/applications, ~/.config/menus) for every shortcut a test's installer makes,
# each pointing into a prefix deleted afterwards. File names in UTF-8 whatever the caller's
# locale (unset, or C, on a fresh machine): Wine names its files by the locale's character set,
# and the tests make files whose names no single-byte code page holds.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8
