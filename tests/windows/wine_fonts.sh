#!/usr/bin/env bash
# Gives a Wine prefix the fonts a Windows machine has, by their free equivalents, and nothing of
# the build machine's own: Tahoma (Wine's), Arial, Times New Roman and Courier New (Liberation),
# Consolas (Liberation Mono), Segoe UI (Liberation Sans), Segoe UI Emoji and Segoe UI Symbol
# (Symbola, outlines only). Without it Wine offers every font of the build machine, among them a
# colour emoji font of bitmaps only, which Windows' GDI never offers.
# Sourced once WINEPREFIX is set, before the prefix is made (wineboot lists the fonts it finds):
# exports FONTCONFIG_FILE, so Wine sees no font folder of the build machine. Once the prefix is
# made, wine_fonts_install puts the fonts in.
mkdir -p "$WINEPREFIX"
# fontconfig without a font folder (Wine asks it for the build machine's fonts).
cat >"$WINEPREFIX/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><cachedir>$WINEPREFIX/fontconfig-cache</cachedir></fontconfig>
CONF
export FONTCONFIG_FILE=$WINEPREFIX/fonts.conf

wine_fonts_install() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
    /usr/share/fonts/truetype/liberation2/Liberation*.ttf \
    /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf "$fonts/"
  cat >"$WINEPREFIX/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
"Segoe UI"="Liberation Sans"
"Times New Roman"="Liberation Serif"
"Courier New"="Liberation Mono"
"Consolas"="Liberation Mono"
"Segoe UI Emoji"="Symbola"
"Segoe UI Symbol"="Symbola"
REG
  wine regedit /S "$WINEPREFIX/fonts.reg"
}
