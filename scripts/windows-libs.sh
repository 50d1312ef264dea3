#!/usr/bin/env bash
# Builds the libraries the Windows desktop program links statically, from Debian's own source
# packages, with Debian's mingw-w64: Qt (Core, Gui, Widgets, PrintSupport, Test and the windows
# platform plugin) with Debian's Qt host tools, QCustomPlot, libcurl with Schannel (Windows' own
# TLS and certificate store), libpng, libharu, OpenSSL (the SSL audit and the metrics endpoint's
# TLS), net-snmp's client library, libyaml (web-config files) and libxcrypt's bcrypt alone
# (their passwords). zlib is Debian's mingw build.
#
# The result goes into ${XDG_CACHE_HOME:-~/.cache}/norvane/mingw-deps-<key>, where <key> covers
# the build options, the compiler and the source versions, so a folder is built once and reused
# by every checkout. OpenSSL, net-snmp, libyaml and bcrypt are each stamped with a key of their
# own (their options, source version and the compiler): changing one rebuilds only that one into
# the folder. Prints the folder on its last line (with --folder, only prints it). The first build
# takes about 55 minutes on two cores (Qt is most of it); compilation goes through ccache.
# A step that fails stops the script naming it; nothing of it is left in the folder, and the
# next run builds it again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/norvane
jobs=$(nproc)
sudo_=()
[ "$(id -u)" -eq 0 ] || sudo_=(sudo)

packages=(qt6-base qcustomplot curl libharu libpng1.6)
stamped_packages=(openssl net-snmp libyaml libxcrypt)

# Source packages need a deb-src entry for the archive the machine installs from.
source_version() { apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1; }
if [ -z "$(source_version qt6-base)" ]; then
  echo "windows-libs: adding Debian's source index (deb-src)" >&2
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    "${sudo_[@]}" tee /etc/apt/sources.list.d/norvane-deb-src.sources >/dev/null
  "${sudo_[@]}" apt-get -o DPkg::Lock::Timeout=600 -q update >&2
fi
declare -A version
for p in "${packages[@]}" "${stamped_packages[@]}"; do
  version[$p]=$(source_version "$p")
  [ -n "${version[$p]}" ] || { echo "windows-libs: Debian has no source package $p" >&2; exit 1; }
done

# What each library is built with. The cache key covers these, the compiler and the source
# versions, so changing anything else in this script reuses a folder already built.
png_options=(-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  -Dld-version-script=OFF)
# Only what the window needs. Debian's source leaves out the Wintab header (no tablet events),
# and with OpenGL off the dynamic-GL loader must go too.
qt_options=(-DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake"
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF
  -DFEATURE_system_zlib=ON -DFEATURE_system_png=ON -DFEATURE_widgets=ON
  -DFEATURE_printsupport=ON -DFEATURE_testlib=ON)
# Programs that use this Qt find the host tools (moc, uic, rcc) in Debian's own Qt.
qt_user_options=(-DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake")
# Mail over SMTP (with STARTTLS or TLS) through Schannel; file names as UTF-8; nothing else
# curl could link.
curl_options=(-DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DENABLE_UNICODE=ON -DCURL_DISABLE_LDAP=ON
  -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNIX_SOCKETS=OFF
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)
# libharu copies the zlib it links beside itself: the static one, not the import library.
haru_options=(-DLIBHPDF_SHARED=OFF -DLIBHPDF_STATIC=ON -DLIBHPDF_EXAMPLES=OFF
  -DZLIB_USE_STATIC_LIBS=ON)

# OpenSSL for the SSL audit: libssl and libcrypto only. Its data folder (openssl.cnf) is the one
# only administrators may write, never a folder made from the build's prefix on drive C:.
openssl_options=(mingw64 no-shared no-engine no-module no-tests)
openssl_folders=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "MODULESDIR=C:/Program Files/Common Files/SSL/modules"
  "ENGINESDIR=C:/Program Files/Common Files/SSL/engines")
# net-snmp's client library: no agent, no programs, no Perl, no MIB files (numeric OIDs only),
# SNMP v1/v2c without OpenSSL.
netsnmp_options=(--disable-agent --disable-applications --disable-manuals --disable-scripts
  --disable-mibs --disable-mib-loading --disable-embedded-perl --without-perl-modules
  --disable-shared --enable-static --without-openssl --with-defaults --without-rpm --without-pcre
  --without-nl)
# libyaml: the static library alone.
yaml_options=(-DBUILD_TESTING=OFF -DINSTALL_CMAKE_DIR=lib/cmake/yaml)
# libxcrypt's bcrypt ($2a$, $2b$, $2y$) alone, built with what it takes from the rest of the
# library (scripts/windows-libs/crypt-port.h); the rest of libxcrypt is neither needed nor built
# for Windows.
bcrypt_files=(crypt-bcrypt.c byteorder.h)

# QCustomPlot as a static library whose CMake package brings its Qt libraries along, so they
# come after it on a link line.
qcustomplot_cmake=$(cat <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(QCustomPlot LANGUAGES CXX)
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
set(CMAKE_AUTOMOC ON)
add_library(QCustomPlotQt6 STATIC qcustomplot.cpp)
target_link_libraries(QCustomPlotQt6 PUBLIC Qt6::Widgets Qt6::PrintSupport)
target_include_directories(QCustomPlotQt6 INTERFACE $<INSTALL_INTERFACE:include>)
install(TARGETS QCustomPlotQt6 EXPORT QCustomPlotQt6Targets ARCHIVE DESTINATION lib)
install(FILES qcustomplot.h DESTINATION include)
install(EXPORT QCustomPlotQt6Targets NAMESPACE QCustomPlotQt6::
        DESTINATION lib/cmake/QCustomPlotQt6)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/QCustomPlotQt6Config.cmake [[
include(CMakeFindDependencyMacro)
find_dependency(Qt6 COMPONENTS Widgets PrintSupport)
include(${CMAKE_CURRENT_LIST_DIR}/QCustomPlotQt6Targets.cmake)
]])
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QCustomPlotQt6Config.cmake
        DESTINATION lib/cmake/QCustomPlotQt6)
EOF
)

# The toolchain the libraries are built with, kept beside them.
compiler=x86_64-w64-mingw32-g++-posix
toolchain=$(cat <<EOF
# mingw-w64 for the libraries in this folder; static libraries only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER $compiler)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH "\${CMAKE_CURRENT_LIST_DIR}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
EOF
)
key=$({
  declare -p png_options qt_options qt_user_options curl_options haru_options
  echo "$qcustomplot_cmake"
  echo "$toolchain"
  cat "$here"/windows-libs/*.patch
  $compiler --version | head -1
  for p in "${packages[@]}"; do echo "$p ${version[$p]}"; done
} | sha256sum | cut -c1-12)
prefix=$cache/mingw-deps-$key
# The key of a library built with a key of its own: what it is built from and with.
stamp() {
  printf "%s\n" "$@" "$compiler $($compiler --version | head -1)" | sha256sum | cut -c1-12
}
openssl_stamp=.done-openssl-$(stamp "${version[openssl]}" "${openssl_options[@]}" \
  "${openssl_folders[@]}")
netsnmp_stamp=.done-net-snmp-$(stamp "${version[net-snmp]}" "${netsnmp_options[@]}")
yaml_stamp=.done-libyaml-$(stamp "${version[libyaml]}" "${yaml_options[@]}")
bcrypt_stamp=.done-bcrypt-$(stamp "${version[libxcrypt]}" "${bcrypt_files[@]}" \
  "$(cat "$here/windows-libs/crypt-port.h")")
if [ "${1:-}" = --folder ]; then  # only say which folder, built or not
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ] && [ -f "$prefix/$openssl_stamp" ] &&
  [ -f "$prefix/$netsnmp_stamp" ] && [ -f "$prefix/$yaml_stamp" ] &&
  [ -f "$prefix/$bcrypt_stamp" ]; then
  echo "$prefix"
  exit 0
fi
work=$cache/work-$key
mkdir -p "$prefix" "$work" "$cache/src"
# Qt compiles with precompiled headers, which ccache caches only with this sloppiness.
export CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros

printf "%s\n" "$toolchain" >"$prefix/toolchain.cmake"

# Unpacks a source package into $work/<name>, with Debian's patches applied. apt checks what it
# fetches against Debian's signed index; dpkg-source's own signature check needs keys this
# machine does not have, hence --no-check.
unpack() {
  local p=$1 v=${version[$1]} dir=$work/$1 log=$work/fetch.log
  local upstream=${v#*:} file=$cache/src/${1}_${v#*:}
  upstream=${upstream%-*}
  rm -rf "$dir"
  # Debian's mirror may lack a package's Debian part (its patches); the original is enough then.
  if ! (cd "$cache/src" && apt-get -q source --download-only "$p=$v") >>"$log" 2>&1; then
    echo "windows-libs: $p $v: Debian's part is missing; building the original source" >&2
    (cd "$cache/src" && apt-get -q source --download-only --tar-only "$p=$v") >>"$log" 2>&1 ||
      { tail -5 "$log" >&2; echo "windows-libs: cannot fetch the source of $p $v" >&2; exit 1; }
  fi
  if [ -f "$file.dsc" ] && [ -f "$file.debian.tar.xz" ]; then
    dpkg-source --no-check -x "$file.dsc" "$dir" >>"$log" 2>&1
  else
    mkdir -p "$dir"
    tar -C "$dir" --strip-components=1 -xf "$(ls "$cache/src/${p}_${upstream}".orig.tar.?z | head -1)"
  fi
}

# Configures, builds and installs one CMake project into $prefix; its log goes to $work.
cmake_build() {
  local name=$1 src=$2
  shift 2
  local log=$work/$name.log
  echo "windows-libs: building $name (log: $log)" >&2
  if ! {
    cmake -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER_LAUNCHER=ccache \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DBUILD_SHARED_LIBS=OFF "$@" &&
      cmake --build "$work/build-$name" -j "$jobs" &&
      cmake --install "$work/build-$name"
  } >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "windows-libs: building $name failed; the whole log is $log" >&2
    exit 1
  fi
  rm -rf "$work/build-$name"
  touch "$prefix/.done-$name"
}

step() { [ -f "$prefix/.done-$1" ]; }

# Runs the function `build` (its commands joined by &&) with its log in $work; it installs into
# $work/stage-<name> (through DESTDIR), which is copied into $prefix only once all of it went
# well, then stamped.
staged_build() {
  local name=$1 stamp=$2 build=$3 log=$work/$1.log stage=$work/stage-$1
  echo "windows-libs: building $name (log: $log)" >&2
  rm -rf "$stage"
  if ! (export DESTDIR=$stage && "$build") >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "windows-libs: building $name failed; the whole log is $log" >&2
    exit 1
  fi
  rm -f "$prefix"/.done-"$name"-*
  cp -a "$stage$prefix/." "$prefix/"
  rm -rf "$stage"
  touch "$prefix/$stamp"
}

if ! step libpng; then
  unpack libpng1.6
  cmake_build libpng "$work/libpng1.6" "${png_options[@]}"
fi

if ! step qt; then
  unpack qt6-base
  # Norvane's own fixes to Qt, each named for what it mends (scripts/windows-libs/).
  for fix in "$here"/windows-libs/qt-*.patch; do
    patch -d "$work/qt6-base" -p1 --quiet <"$fix"
  done
  cmake_build qt "$work/qt6-base" "${qt_options[@]}"
fi

if ! step qcustomplot; then
  unpack qcustomplot  # with Debian's patch that lets its header build with Qt 6
  printf "%s\n" "$qcustomplot_cmake" >"$work/qcustomplot/CMakeLists.txt"
  cmake_build qcustomplot "$work/qcustomplot" "${qt_user_options[@]}"
fi

if ! step curl; then
  unpack curl
  cmake_build curl "$work/curl" "${curl_options[@]}"
fi

if ! step libharu; then
  unpack libharu
  cmake_build libharu "$work/libharu" "${haru_options[@]}"
fi

touch "$prefix/.complete"

build_openssl() {
  cd "$work/openssl" &&
    ./Configure "${openssl_options[@]}" --prefix="$prefix" --libdir=lib \
      CC="ccache x86_64-w64-mingw32-gcc-posix" AR=x86_64-w64-mingw32-ar \
      RANLIB=x86_64-w64-mingw32-ranlib RC=x86_64-w64-mingw32-windres &&
    make -j "$jobs" build_libs "${openssl_folders[@]}" &&
    make install_dev DESTDIR="$DESTDIR" "${openssl_folders[@]}"
}
if [ ! -f "$prefix/$openssl_stamp" ]; then
  unpack openssl
  staged_build openssl "$openssl_stamp" build_openssl
fi

build_netsnmp() {
  cd "$work/net-snmp" &&
    ./configure --host=x86_64-w64-mingw32 --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
      CC="ccache x86_64-w64-mingw32-gcc-posix" --prefix="$prefix" "${netsnmp_options[@]}" &&
    make -j "$jobs" -C snmplib &&
    make -C snmplib install DESTDIR="$DESTDIR" &&
    make installheaders DESTDIR="$DESTDIR"
}
if [ ! -f "$prefix/$netsnmp_stamp" ]; then
  unpack net-snmp
  staged_build net-snmp "$netsnmp_stamp" build_netsnmp
fi

build_yaml() {
  cmake -S "$work/libyaml" -B "$work/build-libyaml" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DBUILD_SHARED_LIBS=OFF "${yaml_options[@]}" &&
    cmake --build "$work/build-libyaml" -j "$jobs" &&
    cmake --install "$work/build-libyaml"
}
if [ ! -f "$prefix/$yaml_stamp" ]; then
  unpack libyaml
  staged_build libyaml "$yaml_stamp" build_yaml
fi

# The bcrypt functions (crypt_bcrypt_rn and its $2a$/$2y$ siblings) as libxcrypt_bcrypt.a.
build_bcrypt() {
  local dir=$work/build-bcrypt
  mkdir -p "$dir" "$DESTDIR$prefix/lib" &&
    (cd "$work/libxcrypt/lib" && cp "${bcrypt_files[@]}" "$dir/") &&
    cp "$here/windows-libs/crypt-port.h" "$dir/" &&
    ccache x86_64-w64-mingw32-gcc-posix -O2 -std=gnu11 -c "$dir/crypt-bcrypt.c" \
      -o "$dir/crypt-bcrypt.o" &&
    x86_64-w64-mingw32-ar rcs "$DESTDIR$prefix/lib/libxcrypt_bcrypt.a" "$dir/crypt-bcrypt.o"
}
if [ ! -f "$prefix/$bcrypt_stamp" ]; then
  unpack libxcrypt
  staged_build bcrypt "$bcrypt_stamp" build_bcrypt
fi

rm -rf "$work"
echo "$prefix"
