# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model),
# tests run under Wine through scripts/wine-run.sh.
#   cmake -S . -B build/x -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TALLOWEN_MINGW_TRIPLE i686-w64-mingw32)
# The -posix compilers by name: the plain names follow an alternative that the
# win32 thread model (no std::thread, no std::mutex) may have taken over.
set(CMAKE_C_COMPILER ${TALLOWEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLOWEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLOWEN_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP /usr/bin/${TALLOWEN_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TALLOWEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: otherwise the programs need libstdc++-6.dll,
# libgcc_s_*.dll and libwinpthread-1.dll, which Wine cannot find.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -static")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -static")
# Exports named in a .def file without their @n stdcall decoration.
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")

# Test programs run under Wine in a Japanese locale (ANSI code page 932) and
# a Wine prefix of this build tree (or $TALLOWEN_WINEPREFIX).
get_filename_component(TALLOWEN_TOOLCHAIN_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${TALLOWEN_TOOLCHAIN_ROOT}/scripts/wine-run.sh;--loader;/usr/lib/wine/wine;--default-prefix;${CMAKE_BINARY_DIR}/wineprefix")
# Listing a program's tests under Wine at build time costs seconds per
# program; list them when CTest runs instead.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
