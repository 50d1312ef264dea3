# 64-bit Windows with Debian's mingw-w64 (the posix-threads compilers, for std::thread), linked
# fully static so the programs need no DLLs beside them. Programs built here run under Wine.
# NORVANE_WINDOWS_LIBS names the folder of the desktop program's libraries
# (scripts/windows-libs.sh builds it); without it only the core and norvane-cli build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVANE_WINDOWS_LIBS)
set(CMAKE_FIND_ROOT_PATH ${NORVANE_WINDOWS_LIBS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's static zlib, not its import library (libz.dll.a, found first otherwise), which would
# make the programs need zlib1.dll beside them.
set(ZLIB_ROOT /usr/x86_64-w64-mingw32)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")  # shipped without symbols
set(OPENSSL_USE_STATIC_LIBS ON)  # only static libraries in the folder
